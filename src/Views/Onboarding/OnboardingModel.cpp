/*
 * Drives the two-screen onboarding flow on top of APIKeyEntry: forward and back move a screen
 * index, and on the set-up screen forward hands the trimmed key to the keyring through storeKey.
 * Completion happens only in markComplete, reached when storing succeeds, when the key is empty,
 * or through continueWithoutKey after a failure. markComplete clears the error, records whether
 * the key was stored, sets the onboarding preference and shows the alert; finish then hides the
 * alert and emits finished.
 */
#include "Views/Onboarding/OnboardingModel.h"

#include "Models/Preferences.h"

OnboardingModel::OnboardingModel(QObject* parent) : APIKeyEntry(parent) {
    // canGoForward reads the inherited key and keyring-wait state, so their change signals are
    // forwarded to keep the bound Start Focusing button current.
    connect(this, &APIKeyEntry::apiKeyChanged, this, &OnboardingModel::canGoForwardChanged);
    connect(this, &APIKeyEntry::isWaitingForKeyringChanged, this,
            &OnboardingModel::canGoForwardChanged);
}

void OnboardingModel::setCurrentScreen(int screen) {
    m_currentScreen = screen;
    Q_EMIT currentScreenChanged();
    // canGoForward also depends on the screen index, so it is re-announced with every move.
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
    if (m_currentScreen != 1)
        return true;
    // On the set-up screen forward is refused while a keyring request is pending or while the key
    // is blank after trimming; for example, a key of "  " gives false.
    return !isWaitingForKeyring() && !m_apiKey.trimmed().isEmpty();
}

QString OnboardingModel::alertMessage() const {
    if (m_keyStored)
        return tr("Your API key has been saved and ORVNE is ready to help you focus!");
    return tr("ORVNE is ready to help you focus! Your API key was not stored; you can add it "
              "in Settings once a keyring is available.");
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
    if (key.isEmpty()) {
        markComplete(false);
        return;
    }
    // Set-up completes only once the keyring has really stored the key; when it cannot,
    // the screen says why and the user may try again or go on without a stored key.
    storeKey(key, [this](const KeychainManager::Result& result) {
        // A failure leaves the user on the set-up screen, and the non-empty error text turns
        // canContinueWithoutKey on.
        if (!result.ok()) {
            setErrorText(failureText(result) + QLatin1Char(' ') +
                         tr("You can try again, or continue without a stored key and add it "
                            "later in Settings."));
            return;
        }
        markComplete(true);
    });
}

void OnboardingModel::continueWithoutKey() {
    // This works only after a failed store has left an error, and never while a keyring request is
    // still running.
    if (!canContinueWithoutKey() || isWaitingForKeyring())
        return;
    markComplete(false);
}

void OnboardingModel::markComplete(bool keyStored) {
    // Clearing the error first also turns canContinueWithoutKey off.
    setErrorText(QString());
    // This is set before the alert shows, so alertMessage, which is notified by
    // showingAPIKeyAlertChanged, reads the right outcome.
    m_keyStored = keyStored;
    Preferences::standard().change([](UserPreferences& p) { p.hasCompletedOnboarding = true; });
    setShowingAPIKeyAlert(true);
}

void OnboardingModel::finish() {
    setShowingAPIKeyAlert(false);
    Q_EMIT finished();
}
