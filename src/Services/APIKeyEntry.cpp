/*
 * Keeps the API-key field's state as QML properties and stores a typed key through the server,
 * allowing one keyring request at a time. Each setter emits its change signal even when the value
 * is unchanged. eyeIcon follows isAPIKeyVisible through the same signal. storeKey turns
 * isWaitingForKeyring on before asking the server, and the server's callback turns it off before
 * passing the result on.
 */
#include "Services/APIKeyEntry.h"

#include "Services/KeyPage.h"
#include "Services/ServerControl.h"

APIKeyEntry::APIKeyEntry(QObject* parent) : QObject(parent) {}

void APIKeyEntry::setServer(ServerControl* server) {
    m_server = server;
    Q_EMIT serverChanged();
}

void APIKeyEntry::setApiKey(const QString& key) {
    m_apiKey = key;
    // Counts every write, rewrites of the same text included, so an answer that arrives later can
    // compare against the count taken when it was asked for.
    ++m_apiKeyWrites;
    Q_EMIT apiKeyChanged();
}

void APIKeyEntry::setIsAPIKeyVisible(bool visible) {
    m_isAPIKeyVisible = visible;
    Q_EMIT isAPIKeyVisibleChanged();
}

void APIKeyEntry::setShowingAPIKeyAlert(bool showing) {
    m_showingAPIKeyAlert = showing;
    Q_EMIT showingAPIKeyAlertChanged();
}

void APIKeyEntry::setWaitingForKeyring(bool waiting) {
    m_isWaitingForKeyring = waiting;
    Q_EMIT isWaitingForKeyringChanged();
}

QString APIKeyEntry::eyeIcon() const {
    return m_isAPIKeyVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye");
}

QString APIKeyEntry::waitingText() const {
    return tr("Waiting for the keyring… If it asks you to unlock or create a keyring, answer "
              "it to go on.");
}

void APIKeyEntry::toggleKeyVisibility() {
    setIsAPIKeyVisible(!m_isAPIKeyVisible);
}

void APIKeyEntry::openKeyPage() {
    KeyPage::open();
}

// Named statuses get fixed text. Any other status uses the keyring's message when there is one, so
// Failed with message "timeout" reads "…stored in the keyring: timeout".
QString APIKeyEntry::failureText(const KeychainManager::Result& result) {
    using Status = KeychainManager::Status;
    switch (result.status) {
    case Status::NoService:
        return tr("Your API key could not be stored: there is no keyring service on this "
                  "desktop.");
    case Status::Locked:
        return tr("Your API key could not be stored: the keyring is locked. Unlock it and try "
                  "again.");
    case Status::Denied:
        return tr("Your API key could not be stored: the keyring refused it.");
    default:
        if (result.message.isEmpty())
            return tr("Your API key could not be stored in the keyring.");
        return tr("Your API key could not be stored in the keyring: %1").arg(result.message);
    }
}

bool APIKeyEntry::storeKey(const QString& key,
                           std::function<void(const KeychainManager::Result&)> then) {
    if (m_isWaitingForKeyring)
        return false;
    // With no server, `then` runs at once with Failed and the waiting flag is never set. True is
    // still returned because an answer was given.
    if (!m_server) {
        then(KeychainManager::Result{KeychainManager::Status::Failed, {}, {}});
        return true;
    }
    setWaitingForKeyring(true);
    m_server->updateAPIKey(key, this,
                           [this, then = std::move(then)](const KeychainManager::Result& result) {
                               setWaitingForKeyring(false);
                               then(result);
                           });
    return true;
}
