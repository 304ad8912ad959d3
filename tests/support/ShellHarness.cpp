#include "support/ShellHarness.h"

#include "Models/UserPreferences.h"
#include "Platform/Accessibility.h"
#include "support/QuickSupport.h"

#include <QQmlContext>
#include <QtTest>

ShellHarness::ShellHarness(bool onboardingDone) {
    if (onboardingDone) {
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save();
    }
}

ShellHarness::~ShellHarness() {
    Accessibility::setSilenced(true);
}

ShellHarness::Unsilence::~Unsilence() {
    Accessibility::setSilenced(false);
}

bool ShellHarness::load() {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &app);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return false;
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    return window && QTest::qWaitForWindowExposed(window);
}

QObject* ShellHarness::find(const QString& name) const {
    if (QObject* found = findIn(window, name))
        return found;
    return findIn(window->contentItem(), name);
}

QQuickItem* ShellHarness::item(const QString& name) const {
    return qobject_cast<QQuickItem*>(find(name));
}

QObject* ShellHarness::findInside(const QString& parent, const QString& name) const {
    return findIn(find(parent), name);
}

bool clickItem(QQuickWindow* window, QQuickItem* item) {
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

QString textOf(QObject* object) {
    return object ? object->property("text").toString() : QStringLiteral("<missing>");
}

QList<QQuickItem*> itemsInheriting(QQuickItem* root, const char* className) {
    QList<QQuickItem*> found;
    if (!root || !root->isVisible())
        return found;
    if (root->inherits(className))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += itemsInheriting(child, className);
    return found;
}
