#include "Platform/Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// A SecretField: a single-line text field that declares `accessibleName`.
bool isSecretField(const QObject* object) {
    return object && object->inherits("QQuickTextInput") &&
           object->metaObject()->indexOfProperty("accessibleName") >= 0;
}

// Password, no-echo and echo-on-edit modes all hide the secret.
bool conceals(const QObject* field) {
    return field->property("echoMode").toInt() != 0; // TextInput.Normal
}

class SecretField : public QAccessibleObject,
                    public QAccessibleTextInterface,
                    public QAccessibleActionInterface {
public:
    explicit SecretField(QQuickItem* field) : QAccessibleObject(field) {}

    QWindow* window() const override { return field()->window(); }

    // The nearest ancestor that is in the accessibility tree; the window above the scene's
    // root item.
    QAccessibleInterface* parent() const override {
        QQuickWindow* window = field()->window();
        for (QQuickItem* up = field()->parentItem(); up; up = up->parentItem()) {
            if (window && up == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(up))
                return accessible;
        }
        return nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return field()->property("accessibleName").toString();
        case QAccessible::Description:
            return field()->property("placeholderText").toString();
        case QAccessible::Value:
            return shown();
        default:
            return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        QQuickItem* item = field();
        const bool shownOnScreen = item->isVisible() && item->window() &&
                                   item->window()->isVisible() && !qFuzzyIsNull(item->opacity());
        state.invisible = !shownOnScreen;
        state.disabled = !item->isEnabled();
        state.focusable = item->isEnabled();
        state.focused = item->hasActiveFocus();
        state.editable = !item->property("readOnly").toBool();
        state.readOnly = !state.editable;
        state.passwordEdit = concealed();
        state.selectableText = !concealed();
        return state;
    }
    QRect rect() const override {
        QQuickItem* item = field();
        if (!item->window() || !item->isVisible())
            return {};
        const QPointF topLeft = item->mapToScene(QPointF(0, 0));
        return QRect(item->window()->mapToGlobal(topLeft.toPoint()),
                     QSize(int(item->width()), int(item->height())));
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // The text interface: what the field shows, never the hidden secret.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && !concealed()) {
            *start = field()->property("selectionStart").toInt();
            *end = field()->property("selectionEnd").toInt();
        }
    }
    int selectionCount() const override {
        int start = 0;
        int end = 0;
        selection(0, &start, &end);
        return start != end ? 1 : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override {
        field()->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // The action interface: an assistive technology can move the keyboard focus here.
    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override {
        if (name == setFocusAction() && field()->isEnabled())
            field()->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QQuickItem* field() const { return static_cast<QQuickItem*>(object()); }
    bool concealed() const { return conceals(field()); }
    QString shown() const {
        return field()->property(concealed() ? "displayText" : "text").toString();
    }
};

QAccessibleInterface* secretFieldFactory(const QString&, QObject* object) {
    if (!isSecretField(object))
        return nullptr;
    return new SecretField(static_cast<QQuickItem*>(object));
}

// ---- Events ----

bool silenced = false;

void filterEvent(QAccessibleEvent* event);

// Qt hands an event to the platform's bridge (the AT-SPI bus) only while no update
// handler is installed.
void deliver(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterEvent);
}

// A hidden secret's text as the field draws it: one mask character for each character.
QString masked(const QObject* field, const QString& text) {
    const QString mask = field->property("passwordCharacter").toString();
    return QString(text.size(), mask.isEmpty() ? QChar(0x2022) : mask.at(0));
}

void filterEvent(QAccessibleEvent* event) {
    if (silenced)
        return;
    QObject* object = event->object();
    if (isSecretField(object) && conceals(object)) {
        // Qt's text field puts its whole text into the events of a change; a hidden
        // secret's go out as the dots the field shows.
        switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
            QAccessibleTextInsertEvent dots(object, inserted->changePosition(),
                                            masked(object, inserted->textInserted()));
            deliver(&dots);
            return;
        }
        case QAccessible::TextRemoved: {
            const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent dots(object, removed->changePosition(),
                                            masked(object, removed->textRemoved()));
            deliver(&dots);
            return;
        }
        case QAccessible::TextUpdated: {
            const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent dots(object, updated->changePosition(),
                                            masked(object, updated->textRemoved()),
                                            masked(object, updated->textInserted()));
            deliver(&dots);
            return;
        }
        case QAccessible::ValueChanged:
            return;
        default:
            break;
        }
    }
    deliver(event);
}

} // namespace

namespace Accessibility {

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(secretFieldFactory);
        QAccessible::installUpdateHandler(filterEvent);
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                             [] { setSilenced(true); });
        return true;
    }();
    Q_UNUSED(installed);
}

void setSilenced(bool silence) {
    silenced = silence;
    QAccessible::installUpdateHandler(filterEvent);
}

} // namespace Accessibility
