#include "Views/Onboarding/OnboardingModel.h"

#include "Models/UserPreferences.h"
#include "Services/ServerControl.h"

OnboardingModel::OnboardingModel(QObject* parent) : APIKeyEntry(parent) {
    connect(this, &APIKeyEntry::apiKeyChanged, this, &OnboardingModel::canGoForwardChanged);
}

void OnboardingModel::setCurrentScreen(int screen) {
    m_currentScreen = screen;
    Q_EMIT currentScreenChanged();
    Q_EMIT canGoForwardChanged();
}

void OnboardingModel::setErrorText(const QString& text) {
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

QString OnboardingModel::forwardTitle() const {
    return m_currentScreen == 1 ? tr("Start Focusing") : tr("Next");
}

bool OnboardingModel::canGoForward() const {
    return m_currentScreen != 1 || !m_apiKey.trimmed().isEmpty();
}

void OnboardingModel::back() {
    setCurrentScreen(m_currentScreen - 1);
}

void OnboardingModel::forward() {
    if (m_currentScreen == 1) {
        if (canGoForward())
            completeOnboarding();
        return;
    }
    setCurrentScreen(m_currentScreen + 1);
}

void OnboardingModel::completeOnboarding() {
    const QString key = m_apiKey.trimmed();
    if (!key.isEmpty()) {
        // A key that could not be stored must not be reported as saved: stay on this
        // screen, say so, and leave onboarding unfinished.
        QString error;
        if (!storeKey(key, &error)) {
            setErrorText(error);
            return;
        }
    }
    setErrorText(QString());
    UserPreferences preferences = UserPreferences::load();
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    setShowingAPIKeyAlert(true);
}

void OnboardingModel::finish() {
    setShowingAPIKeyAlert(false);
    Q_EMIT finished();
}
