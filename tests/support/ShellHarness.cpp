#include "support/ShellHarness.h"

#include "Models/UserPreferences.h"
#include "Platform/Accessibility.h"

ShellHarness::ShellHarness(bool onboardingDone, double defaultDuration) {
    if (onboardingDone) {
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.defaultDuration = defaultDuration;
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
    const bool shown = ui.loadMainWindow(&app);
    window = ui.window;
    return shown;
}

QObject* ShellHarness::find(const QString& name) const {
    // Searches the window's own objects first, then its content item, where the visual tree hangs.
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

QString textOf(QObject* object) {
    return object ? object->property("text").toString() : QStringLiteral("<missing>");
}

QList<QQuickItem*> itemsInheriting(QQuickItem* root, const char* className) {
    QList<QQuickItem*> found;
    // A hidden item's whole subtree is skipped.
    if (!root || !root->isVisible())
        return found;
    if (root->inherits(className))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += itemsInheriting(child, className);
    return found;
}
