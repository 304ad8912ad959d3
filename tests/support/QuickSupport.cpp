#include "support/QuickSupport.h"

#include "support/Patience.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

namespace {

// An item's QObject children and its visual children overlap, and so do theirs: without
// remembering what was searched, a deep tree is searched over and over. A subtree searched
// once held no match, so skipping it later finds the same first match.
QObject* findOnce(QObject* object, const QString& name, QSet<QObject*>& searched) {
    if (!object || searched.contains(object))
        return nullptr;
    searched.insert(object);
    if (object->objectName() == name)
        return object;
    for (QObject* child : object->children())
        if (QObject* found = findOnce(child, name, searched))
            return found;
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findOnce(child, name, searched))
                return found;
    return nullptr;
}

// The address of a file of the application's QML module.
QUrl moduleFile(const QString& file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Orvane/") + file);
}

} // namespace

QmlWindow::QmlWindow() {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QmlWindow::~QmlWindow() {
    unload();
}

void QmlWindow::setContextProperty(const QString& name, QObject* object) {
    engine.rootContext()->setContextProperty(name, object);
}

bool QmlWindow::loadMainWindow(QObject* app) {
    setContextProperty(QStringLiteral("app"), app);
    return load(QStringLiteral("Views/Shell/Main.qml"));
}

bool QmlWindow::load(const QString& file) {
    QQmlComponent component(&engine, moduleFile(file));
    return create(component);
}

bool QmlWindow::loadData(const QByteArray& qml) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    return create(component);
}

bool QmlWindow::create(QQmlComponent& component) {
    // The new window is made before the old one goes, as when a screen is built again.
    std::unique_ptr<QObject> created(component.create());
    unload();
    if (!created) {
        qWarning().noquote() << component.errorString();
        return false;
    }
    m_root = created.release();
    window = qobject_cast<QQuickWindow*>(m_root.data());
    return window && QTest::qWaitForWindowExposed(window);
}

bool QmlWindow::loadItem(const QString& file, const QVariantMap& initialProperties, QSize size) {
    delete m_root.data();
    QQuickView& view = itemView();
    view.setSource(QUrl());
    view.setInitialProperties(initialProperties);
    view.setSource(moduleFile(file));
    if (!view.rootObject()) {
        for (const QQmlError& error : view.errors())
            qWarning().noquote() << error.toString();
        return false;
    }
    if (size.isValid())
        view.resize(size);
    view.show();
    window = &view;
    return QTest::qWaitForWindowExposed(window);
}

QQuickView& QmlWindow::itemView() {
    if (!m_view) {
        m_view = std::make_unique<QQuickView>(&engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    }
    return *m_view;
}

QObject* QmlWindow::root() const {
    if (m_view && window == m_view.get())
        return m_view->rootObject();
    return m_root;
}

void QmlWindow::unload() {
    window = nullptr;
    delete m_root.data();
    if (m_view)
        m_view->setSource(QUrl());
}

namespace {

// The object above `object`: its QObject parent, or for an item without one (such as a
// delegate) its visual parent.
QObject* above(QObject* object) {
    if (QObject* parent = object->parent())
        return parent;
    auto* item = qobject_cast<QQuickItem*>(object);
    return item ? item->parentItem() : nullptr;
}

// A user clicks what the window shows: once every pending layout is done, so that the
// item's place is the one drawn. An item that a pending layout replaces (a list's delegate
// after its model changed) is gone by then, and not clicked.
bool clickInTheMiddle(QQuickWindow* window, QQuickItem* target) {
    const QPointer<QQuickItem> item(target);
    if (!QQuickTest::qWaitForPolish(window, ORVNE_TEST_PATIENCE_MS) || !item)
        return false;
    for (QObject* object = above(item); object; object = above(object))
        if (object->metaObject()->indexOfMethod("reveal(QVariant)") >= 0) {
            QMetaObject::invokeMethod(object, "reveal",
                                      Q_ARG(QVariant, QVariant::fromValue(item.data())));
            if (!QQuickTest::qWaitForPolish(window, ORVNE_TEST_PATIENCE_MS) || !item)
                return false;
            break;
        }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

} // namespace

bool clickItem(QQuickWindow* window, QQuickItem* item) {
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    return clickInTheMiddle(window, item);
}

bool clickDisabledItem(QQuickWindow* window, QQuickItem* item) {
    if (!item || !item->isVisible() || item->isEnabled())
        return false;
    return clickInTheMiddle(window, item);
}

QObject* findIn(QObject* root, const QString& name) {
    QSet<QObject*> searched;
    return findOnce(root, name, searched);
}

QStringList laidOutTexts(QQuickItem* root) {
    QStringList texts;
    if (!root || !root->isVisible() || qFuzzyIsNull(root->opacity()))
        return texts;
    if (root->inherits("QQuickText"))
        texts.append(root->property("text").toString());
    for (QQuickItem* child : root->childItems())
        texts += laidOutTexts(child);
    return texts;
}
