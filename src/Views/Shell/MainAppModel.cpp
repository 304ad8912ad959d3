/*
 * Holds the root view's onboarding flag and keeps it in step with the stored preferences. It
 * starts from a freshly reloaded store, writes back only a change to true, and reads the store
 * again on refresh().
 */
#include "Views/Shell/MainAppModel.h"

#include "Models/Preferences.h"
#include "Platform/Defaults.h"

MainAppModel::MainAppModel(QObject* parent) : QObject(parent) {
    Preferences& preferences = Preferences::standard();
    preferences.reload();
    m_isOnboardingComplete = preferences.value().hasCompletedOnboarding;
}

void MainAppModel::setIsOnboardingComplete(bool complete) {
    const bool changed = complete != m_isOnboardingComplete;
    m_isOnboardingComplete = complete;
    if (changed && complete)
        Preferences::standard().change([](UserPreferences& p) { p.hasCompletedOnboarding = true; });
    // Emitted on every call, whether or not the value changed.
    Q_EMIT isOnboardingCompleteChanged();
}

void MainAppModel::refresh() {
    // A store that cannot be read right now says nothing about the flag: keep it.
    if (const auto stored = UserPreferences::loadIfReadable(Defaults::standard()))
        m_isOnboardingComplete = stored->hasCompletedOnboarding;
    Q_EMIT isOnboardingCompleteChanged();
}
