#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QQmlComponent;
class QQuickItem;
class QQuickView;
class QQuickWindow;

// The application's QML as a test shows it: one engine that sees the application's QML
// module, with the objects the test hands over as context properties, and a window that is
// exposed before a load returns. Loading again replaces what was loaded before.
class QmlWindow {
public:
    QmlWindow();
    ~QmlWindow();
    QmlWindow(const QmlWindow&) = delete;
    QmlWindow& operator=(const QmlWindow&) = delete;

    QQmlApplicationEngine engine;
    // The loaded window; nothing until a load succeeds.
    QQuickWindow* window = nullptr;

    void setContextProperty(const QString& name, QObject* object);
    // The application's window (Main.qml) over `app`, as the application shows it.
    bool loadMainWindow(QObject* app);
    // A file of the module whose root is a Window, such as "Views/Shell/Main.qml".
    bool load(const QString& file);
    // QML text, which imports what it uses, whose root is a Window.
    bool loadData(const QByteArray& qml);
    // A file of the module whose root is an Item, created with these initial properties and
    // shown in a window it fills, as a presenter shows a screen; resized to `size` when it is
    // valid, else the window keeps its size.
    bool loadItem(const QString& file, const QVariantMap& initialProperties = {},
                  QSize size = QSize());
    // The view loadItem shows its item in.
    QQuickView& itemView();
    // The loaded Window, or the item loadItem shows.
    QObject* root() const;
    // Closes what was loaded.
    void unload();

private:
    bool create(QQmlComponent& component);

    QPointer<QObject> m_root;
    std::unique_ptr<QQuickView> m_view;
};

// A real mouse click in the middle of a visible, enabled item. An item in scrolling content
// that can bring it into view (a `reveal(item)` function on an object above it) is scrolled
// into view first.
bool clickItem(QQuickWindow* window, QQuickItem* item);
// The same click on a visible item that is disabled, to show that pressing it does nothing.
bool clickDisabledItem(QQuickWindow* window, QQuickItem* item);

// The first object named `name` below `root`, searching both QObject children and the
// visual children of Qt Quick items; nothing when there is none.
QObject* findIn(QObject* root, const QString& name);

// The texts of the visible text items (QML Text, not editors) below `root`, in item order:
// what is laid out for the eye.
QStringList laidOutTexts(QQuickItem* root);
