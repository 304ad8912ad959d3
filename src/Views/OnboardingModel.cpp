/*
 * Holds the onboarding flow's state for QML: the screen index, the typed key, its visibility and
 * the completion alert, with each setter emitting its change signal. On the set-up screen, forward
 * saves the trimmed key synchronously through the optional ServerControl. If saving fails or no
 * server is set, an error shows and onboarding stays unfinished; otherwise the onboarding
 * preference is written and the alert shown. finish hides the alert and emits finished.
 */
#include "Views/OnboardingModel.h"

#include "Models/UserPreferences.h"
#include "Views/KeyPage.h"
#include "Views/ServerControl.h"

OnboardingModel::OnboardingModel(QObject* parent) : QObject(parent) {}

void OnboardingModel::setServer(ServerControl* server) {
    m_server = server;
    Q_EMIT serverChanged();
}

void OnboardingModel::setCurrentScreen(int screen) {
    m_currentScreen = screen;
    Q_EMIT currentScreenChanged();
    Q_EMIT canGoForwardChanged();
}

void OnboardingModel::setApiKey(const QString& key) {
    m_apiKey = key;
    Q_EMIT apiKeyChanged();
    // canGoForward reads the key on the set-up screen, so it must be re-evaluated with each edit.
    Q_EMIT canGoForwardChanged();
}

void OnboardingModel::setIsAPIKeyVisible(bool visible) {
    m_isAPIKeyVisible = visible;
    Q_EMIT isAPIKeyVisibleChanged();
}

void OnboardingModel::setShowingAPIKeyAlert(bool showing) {
    m_showingAPIKeyAlert = showing;
    Q_EMIT showingAPIKeyAlertChanged();
}

void OnboardingModel::setErrorText(const QString& text) {
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

QString OnboardingModel::forwardTitle() const {
    return m_currentScreen == 1 ? tr("Start Focusing") : tr("Next");
}

bool OnboardingModel::canGoForward() const {
    // This is true on every screen but the set-up one; there, a key of only spaces counts as
    // empty.
    return m_currentScreen != 1 || !m_apiKey.trimmed().isEmpty();
}

QString OnboardingModel::eyeIcon() const {
    return m_isAPIKeyVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye");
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

void OnboardingModel::toggleKeyVisibility() {
    setIsAPIKeyVisible(!m_isAPIKeyVisible);
}

void OnboardingModel::openKeyPage() {
    KeyPage::open();
}

void OnboardingModel::completeOnboarding() {
    const QString key = m_apiKey.trimmed();
    // m_server is a QPointer, so a destroyed ServerControl reads as null and leads to the error
    // message rather than a call on a dead object.
    if (!key.isEmpty()) {
        // A key that could not be stored must not be reported as saved: stay on this
        // screen, say so, and leave onboarding unfinished.
        if (!m_server || !m_server->updateAPIKey(key)) {
            setErrorText(tr("Your API key could not be saved in the system keyring. Make sure "
                            "the keyring is unlocked, then try again."));
            return;
        }
    }
    // Any earlier failure message is cleared before the alert appears.
    setErrorText(QString());
    // The preferences are loaded, changed and saved, so the other stored preferences are written
    // back as they were loaded.
    UserPreferences preferences = UserPreferences::load();
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    // Onboarding is already recorded as complete here; finish only closes the alert and signals
    // the root view.
    setShowingAPIKeyAlert(true);
}

void OnboardingModel::finish() {
    setShowingAPIKeyAlert(false);
    Q_EMIT finished();
}
