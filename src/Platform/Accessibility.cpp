#include "Platform/Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

// ---- Items as assistive technology sees them ----

// The object behind an item's `Accessible` attached properties; none until something
// set one of them (or a control turned its own on).
QObject* attachedOf(const QQuickItem* item) {
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

bool isAccessible(QQuickItem* item) {
    return QAccessible::queryAccessibleInterface(item) != nullptr;
}

// The accessible items below `item`: its accessible children, and in place of each child
// that is not accessible, that child's accessible items, in the children's order.
void collectAccessible(QQuickItem* item, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
        if (isAccessible(child))
            found.append(child);
        else
            collectAccessible(child, found);
    }
}

QList<QQuickItem*> accessibleChildren(QQuickItem* item) {
    QList<QQuickItem*> found;
    collectAccessible(item, found);
    return found;
}

// The nearest ancestor in the accessibility tree; the window above the scene's root item.
QAccessibleInterface* accessibleParent(const QQuickItem* item) {
    QQuickWindow* window = item->window();
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (window && up == window->contentItem())
            return QAccessible::queryAccessibleInterface(window);
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(up))
            return accessible;
    }
    return nullptr;
}

bool shownOnScreen(const QQuickItem* item) {
    return item->isVisible() && item->window() && item->window()->isVisible() &&
           !qFuzzyIsNull(item->opacity());
}

QRect screenRect(const QQuickItem* item) {
    if (!item->window() || !item->isVisible())
        return {};
    const QPointF topLeft = item->mapToScene(QPointF(0, 0));
    return QRect(item->window()->mapToGlobal(topLeft.toPoint()),
                 QSize(int(item->width()), int(item->height())));
}

int indexIn(const QList<QQuickItem*>& items, const QAccessibleInterface* child) {
    return child ? int(items.indexOf(qobject_cast<QQuickItem*>(child->object()))) : -1;
}

QAccessibleInterface* interfaceAt(const QList<QQuickItem*>& items, int index) {
    return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items[index])
                                              : nullptr;
}

// ---- The window's layers ----

QQuickItem* overlayOf(const QQuickWindow* window) {
    if (!window || !window->contentItem())
        return nullptr;
    for (QQuickItem* child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            return child;
    return nullptr;
}

// The popups the window shows over its content, as the items that draw them, lowest
// first: the overlay stacks them by z, and among equal z in the order they were opened.
// A popup item's object parent is its popup.
QList<QQuickItem*> shownPopupItems(const QQuickWindow* window) {
    QList<QQuickItem*> items;
    if (QQuickItem* overlay = overlayOf(window))
        for (QQuickItem* child : overlay->childItems())
            if (child->isVisible() && child->parent() && child->parent()->inherits("QQuickPopup"))
                items.append(child);
    std::stable_sort(items.begin(), items.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    return items;
}

// While a modal popup is open, all that assistive technology may reach: the topmost modal
// popup and whatever popup stands over it. Empty while no modal popup is open.
QList<QQuickItem*> reachableLayers(const QQuickWindow* window) {
    const QList<QQuickItem*> items = shownPopupItems(window);
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (items.at(i)->parent()->property("modal").toBool())
            return items.mid(i);
    return {};
}

// ---- The window ----

// The window's children are those of Qt's own accessible window, unless a modal popup is
// open: then only the topmost modal popup and what stands over it.
class SceneWindow : public QAccessibleObject {
public:
    explicit SceneWindow(QQuickWindow* window) : QAccessibleObject(window) {}

    QWindow* window() const override { return quickWindow(); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(qApp);
    }
    QAccessibleInterface* child(int index) const override { return interfaceAt(roots(), index); }
    int childCount() const override { return int(roots().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return indexIn(roots(), child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QList<QQuickItem*> items = roots();
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            QAccessibleInterface* child = QAccessible::queryAccessibleInterface(items[i]);
            if (!child || child->state().invisible)
                continue;
            if (QAccessibleInterface* inner = child->childAt(x, y))
                return inner;
            if (child->rect().contains(x, y))
                return child;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QObject* focused = quickWindow()->focusObject();
        QAccessibleInterface* accessible =
            focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
        if (!accessible || accessible == this || !accessible->focusChild())
            return accessible;
        return accessible->focusChild();
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? quickWindow()->title() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.active = quickWindow() == QGuiApplication::focusWindow();
        state.invisible = !quickWindow()->isVisible();
        return state;
    }
    QRect rect() const override { return quickWindow()->geometry(); }

private:
    QQuickWindow* quickWindow() const { return static_cast<QQuickWindow*>(object()); }
    QList<QQuickItem*> roots() const {
        const QList<QQuickItem*> layers = reachableLayers(quickWindow());
        if (layers.isEmpty())
            return quickWindow()->contentItem() ? accessibleChildren(quickWindow()->contentItem())
                                                : QList<QQuickItem*>();
        QList<QQuickItem*> items;
        for (QQuickItem* layer : layers) {
            if (isAccessible(layer))
                items.append(layer);
            else
                collectAccessible(layer, items);
        }
        return items;
    }
};

// ---- Buttons ----

bool isButton(QQuickItem* item) {
    if (!item->inherits("QQuickAbstractButton"))
        return false;
    const QObject* attached = attachedOf(item);
    return attached && !attached->property("ignored").toBool();
}

// A button as Qt would serve it, with its enabled state told, and pressed or focused only
// while it is enabled and no sheet covers it. Pressing runs its `Accessible.onPressAction`.
class Button : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit Button(QQuickItem* button) : QAccessibleObject(button) {}

    QWindow* window() const override { return item()->window(); }
    QAccessibleInterface* parent() const override { return accessibleParent(item()); }
    QAccessibleInterface* child(int index) const override {
        return interfaceAt(accessibleChildren(item()), index);
    }
    int childCount() const override { return int(accessibleChildren(item()).size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return indexIn(accessibleChildren(item()), child);
    }

    QString text(QAccessible::Text kind) const override {
        const QObject* attached = attachedOf(item());
        switch (kind) {
        case QAccessible::Name: {
            const QString name = attached ? attached->property("name").toString() : QString();
            return name.isEmpty() ? item()->property("text").toString() : name;
        }
        case QAccessible::Description:
            return attached ? attached->property("description").toString() : QString();
        default:
            return {};
        }
    }
    QAccessible::Role role() const override {
        const QObject* attached = attachedOf(item());
        const int role = attached ? attached->property("role").toInt() : 0;
        return role == QAccessible::NoRole ? QAccessible::Button : QAccessible::Role(role);
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (const QObject* attached = attachedOf(item())) {
            state.checkable = attached->property("checkable").toBool();
            state.checked = attached->property("checked").toBool();
            state.pressed = attached->property("pressed").toBool();
            state.defaultButton = attached->property("defaultButton").toBool();
            state.focusable = attached->property("focusable").toBool();
        }
        state.invisible = !shownOnScreen(item()) || !Accessibility::isReachable(item());
        state.disabled = !item()->isEnabled();
        state.focusable = (state.focusable || item()->activeFocusOnTab()) && !state.disabled;
        state.focused = item()->hasActiveFocus();
        return state;
    }
    QRect rect() const override { return screenRect(item()); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (state().focusable)
            names.append(setFocusAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (!item()->isEnabled() || !Accessibility::isReachable(item()))
            return;
        if (name == pressAction()) {
            if (QObject* attached = attachedOf(item()))
                QMetaObject::invokeMethod(attached, "pressAction");
        } else if (name == setFocusAction()) {
            item()->forceActiveFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
};

// ---- Editors ----

// A SecretField: a single-line text field that declares `accessibleName`.
bool isSecretField(const QObject* object) {
    return object && object->inherits("QQuickTextInput") &&
           object->metaObject()->indexOfProperty("accessibleName") >= 0;
}

// A field or an editor that assistive technology is told about.
bool isEditor(QQuickItem* item) {
    if (isSecretField(item))
        return true;
    if (!item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit"))
        return false;
    const QObject* attached = attachedOf(item);
    return attached && !attached->property("ignored").toBool();
}

// Password, no-echo and echo-on-edit modes all hide the secret. Only a single-line field
// has an echo mode.
bool conceals(const QObject* field) {
    return field->property("echoMode").toInt() != 0; // TextInput.Normal
}

// A single-line field or a multi-line editor, focused, its caret moved or its text selected
// only while it is enabled and no sheet covers it. A SecretField's name comes from its
// `accessibleName`, and its text is what it shows (dots while the secret is hidden), never
// the secret itself.
class Editor : public QAccessibleObject,
               public QAccessibleTextInterface,
               public QAccessibleActionInterface {
public:
    explicit Editor(QQuickItem* field) : QAccessibleObject(field) {}

    QWindow* window() const override { return field()->window(); }
    QAccessibleInterface* parent() const override { return accessibleParent(field()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        const QObject* attached = attachedOf(field());
        switch (kind) {
        case QAccessible::Name:
            if (isSecretField(field()))
                return field()->property("accessibleName").toString();
            return attached ? attached->property("name").toString() : QString();
        case QAccessible::Description: {
            const QString description = attached && !isSecretField(field())
                                            ? attached->property("description").toString()
                                            : QString();
            return description.isEmpty() ? field()->property("placeholderText").toString()
                                         : description;
        }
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
        state.invisible = !shownOnScreen(item) || !Accessibility::isReachable(item);
        state.disabled = !item->isEnabled();
        state.focusable = item->isEnabled();
        state.focused = item->hasActiveFocus();
        state.editable = !item->property("readOnly").toBool();
        state.readOnly = !state.editable;
        state.multiLine = item->inherits("QQuickTextEdit");
        state.passwordEdit = conceals(item);
        state.selectableText = !conceals(item);
        return state;
    }
    QRect rect() const override { return screenRect(field()); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // The text interface: what the field shows, never a hidden secret.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && !conceals(field())) {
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
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0 && acceptsChanges())
            QMetaObject::invokeMethod(field(), "deselect");
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0 && acceptsChanges() && !conceals(field()))
            QMetaObject::invokeMethod(field(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override {
        if (acceptsChanges())
            field()->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override {
        QRectF place;
        if (!QMetaObject::invokeMethod(field(), "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                                       Q_ARG(int, offset)) ||
            !field()->window())
            return {};
        const QPointF topLeft = field()->mapToScene(place.topLeft());
        return QRect(field()->window()->mapToGlobal(topLeft.toPoint()), place.size().toSize());
    }
    int offsetAtPoint(const QPoint& point) const override {
        // A single-line field's positionAt() takes its arguments from a script only.
        if (!field()->inherits("QQuickTextEdit") || !field()->window())
            return -1;
        const QPointF at = field()->mapFromScene(field()->window()->mapFromGlobal(point));
        int position = -1;
        QMetaObject::invokeMethod(field(), "positionAt", Q_RETURN_ARG(int, position),
                                  Q_ARG(qreal, at.x()), Q_ARG(qreal, at.y()));
        return position;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // The action interface: an assistive technology can move the keyboard focus here.
    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override {
        if (name == setFocusAction() && acceptsChanges())
            field()->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QQuickItem* field() const { return static_cast<QQuickItem*>(object()); }
    bool acceptsChanges() const {
        return field()->isEnabled() && Accessibility::isReachable(field());
    }
    QString shown() const {
        return field()->property(conceals(field()) ? "displayText" : "text").toString();
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* window = qobject_cast<QQuickWindow*>(object))
        return new SceneWindow(window);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return nullptr;
    if (isEditor(item))
        return new Editor(item);
    if (isButton(item))
        return new Button(item);
    return nullptr;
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
        QAccessible::installFactory(factory);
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

bool isReachable(const QQuickItem* item) {
    const QList<QQuickItem*> layers = reachableLayers(item ? item->window() : nullptr);
    if (layers.isEmpty())
        return true;
    return std::any_of(layers.cbegin(), layers.cend(), [item](const QQuickItem* layer) {
        return layer == item || layer->isAncestorOf(item);
    });
}

} // namespace Accessibility
