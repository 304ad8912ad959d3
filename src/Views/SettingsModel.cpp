/*
 * Backs the Settings tab with QML properties for the key field, its visibility, the save alert and
 * error, and the supervisor's state read through a ServerControl set at run time. Key reads and
 * writes go synchronously through that server: loadAPIKey fills the field, and saveAPIKey stores
 * the trimmed key and then shows either the alert or a keyring error. Without a server, the status
 * reads stopped, the field loads empty and saving fails.
 */
#include "Views/SettingsModel.h"

#include "Views/KeyPage.h"
#include "Views/ServerControl.h"

SettingsModel::SettingsModel(QObject* parent) : QObject(parent) {}

void SettingsModel::setServer(ServerControl* server) {
    // Detaching from the previous server first keeps its signals from firing serverStateChanged
    // here after a swap.
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    m_server = server;
    if (server) {
        connect(server, &ServerControl::isRunningChanged, this, &SettingsModel::serverStateChanged);
        connect(server, &ServerControl::serverErrorChanged, this,
                &SettingsModel::serverStateChanged);
    }
    Q_EMIT serverChanged();
    Q_EMIT serverStateChanged();
}

void SettingsModel::setApiKey(const QString& key) {
    m_apiKey = key;
    Q_EMIT apiKeyChanged();
}

void SettingsModel::setIsAPIKeyVisible(bool visible) {
    m_isAPIKeyVisible = visible;
    Q_EMIT isAPIKeyVisibleChanged();
}

void SettingsModel::setShowingAPIKeyAlert(bool showing) {
    m_showingAPIKeyAlert = showing;
    Q_EMIT showingAPIKeyAlertChanged();
}

void SettingsModel::setSaveError(const QString& text) {
    m_saveError = text;
    Q_EMIT saveErrorChanged();
}

QString SettingsModel::eyeIcon() const {
    return m_isAPIKeyVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye");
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
    // A null server gives an empty field, and the call replaces whatever was typed before it.
    setApiKey(m_server ? m_server->getAPIKey() : QString());
}

void SettingsModel::saveAPIKey() {
    // The key is trimmed so that stray spaces are not stored; a blank key is ignored without
    // setting any error.
    const QString key = m_apiKey.trimmed();
    if (key.isEmpty())
        return;
    if (!m_server || !m_server->updateAPIKey(key)) {
        setSaveError(tr("Your API key could not be saved in the system keyring. Make sure the "
                        "keyring is unlocked, then try again."));
        return;
    }
    // A success clears the last failure message.
    setSaveError(QString());
    setShowingAPIKeyAlert(true);
}

void SettingsModel::start() {
    if (m_server)
        m_server->startServer();
}

void SettingsModel::restart() {
    if (m_server)
        m_server->restartServer();
}

void SettingsModel::toggleKeyVisibility() {
    setIsAPIKeyVisible(!m_isAPIKeyVisible);
}

void SettingsModel::openKeyPage() {
    KeyPage::open();
}
