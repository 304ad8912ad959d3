/*
 * Backs the Settings tab on top of APIKeyEntry. It reloads the stored key into the field and saves
 * the edited key through storeKey, reporting keyring failures in saveError. It also relays the
 * supervisor's running and error state as serverStateChanged. start and restart forward to
 * ServerControl and do nothing while no server is set.
 */
#include "Views/Settings/SettingsModel.h"

#include "Services/ServerControl.h"

SettingsModel::SettingsModel(QObject* parent) : APIKeyEntry(parent) {
    connect(this, &APIKeyEntry::apiKeyChanged, this, &SettingsModel::canSaveChanged);
    connect(this, &APIKeyEntry::isWaitingForKeyringChanged, this, &SettingsModel::canSaveChanged);
}

void SettingsModel::setServer(ServerControl* server) {
    // The old server's connections are dropped so that a replaced supervisor no longer drives this
    // model's status.
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    if (server) {
        connect(server, &ServerControl::isRunningChanged, this, &SettingsModel::serverStateChanged);
        connect(server, &ServerControl::serverErrorChanged, this,
                &SettingsModel::serverStateChanged);
    }
    // The connections are made before the base class stores the server, and the following
    // serverStateChanged refreshes every bound status at once.
    APIKeyEntry::setServer(server);
    Q_EMIT serverStateChanged();
}

void SettingsModel::setSaveError(const QString& text) {
    m_saveError = text;
    Q_EMIT saveErrorChanged();
}

bool SettingsModel::isRunning() const {
    return m_server && m_server->isRunning();
}

QString SettingsModel::statusText() const {
    return isRunning() ? tr("Server Running") : tr("Server Stopped");
}

QString SettingsModel::serverError() const {
    return m_server ? m_server->serverError() : QString();
}

void SettingsModel::loadAPIKey() {
    if (!m_server) {
        setApiKey(QString());
        return;
    }
    // The keyring may answer late (a prompt to unlock it): what the user types meanwhile
    // is not overwritten.
    const quint64 writesBefore = m_apiKeyWrites;
    m_server->getAPIKey(this, [this, writesBefore](const KeychainManager::Result& result) {
        if (m_apiKeyWrites != writesBefore)
            return;
        // A failed read empties the field rather than keeping an older value.
        setApiKey(result.ok() ? result.text : QString());
    });
}

void SettingsModel::saveAPIKey() {
    const QString key = m_apiKey.trimmed();
    if (key.isEmpty())
        return;
    storeKey(key, [this](const KeychainManager::Result& result) {
        if (!result.ok()) {
            setSaveError(failureText(result));
            return;
        }
        // A success clears any earlier failure before the confirmation alert shows.
        setSaveError(QString());
        setShowingAPIKeyAlert(true);
    });
}

void SettingsModel::start() {
    if (m_server)
        m_server->startServer();
}

void SettingsModel::restart() {
    if (m_server)
        m_server->restartServer();
}
