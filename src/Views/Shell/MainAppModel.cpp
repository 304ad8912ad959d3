#include "Views/Shell/MainAppModel.h"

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
    m_isOnboardingComplete = UserPreferences::load().hasCompletedOnboarding;
    Q_EMIT isOnboardingCompleteChanged();
}
