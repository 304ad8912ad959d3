#include "Views/Shell/MainAppModel.h"

#include "Platform/Defaults.h"

MainAppModel::MainAppModel(QObject* parent)
    : QObject(parent), m_userPreferences(UserPreferences::load()),
      m_isOnboardingComplete(UserPreferences::load().hasCompletedOnboarding) {}

void MainAppModel::setIsOnboardingComplete(bool complete) {
    const bool changed = complete != m_isOnboardingComplete;
    m_isOnboardingComplete = complete;
    if (changed && complete) {
        m_userPreferences.hasCompletedOnboarding = true;
        m_userPreferences.save();
    }
    Q_EMIT isOnboardingCompleteChanged();
}

void MainAppModel::refresh() {
    // A store that cannot be read right now says nothing about the flag: keep it.
    if (const auto stored = UserPreferences::loadIfReadable(Defaults::standard()))
        m_isOnboardingComplete = stored->hasCompletedOnboarding;
    Q_EMIT isOnboardingCompleteChanged();
}
