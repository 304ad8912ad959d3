#include "Views/Shell/MainAppModel.h"

#include "Platform/Defaults.h"

#include <cmath>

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

TimerSetup::TimerSetup(QObject* parent)
    : QObject(parent), m_duration(UserPreferences::load().defaultDuration) {}

QString TimerSetup::timeText() const {
    const qint64 seconds = std::isfinite(m_duration) && m_duration > 0 ? qint64(m_duration) : 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
