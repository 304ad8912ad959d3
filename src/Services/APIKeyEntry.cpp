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

QString APIKeyEntry::eyeIcon() const {
    return m_isAPIKeyVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye");
}

void APIKeyEntry::toggleKeyVisibility() {
    setIsAPIKeyVisible(!m_isAPIKeyVisible);
}

void APIKeyEntry::openKeyPage() {
    KeyPage::open();
}

bool APIKeyEntry::storeKey(const QString& key, QString* error) const {
    if (m_server && m_server->updateAPIKey(key))
        return true;
    *error = tr("Your API key could not be saved in the system keyring. Make sure the keyring "
                "is unlocked, then try again.");
    return false;
}
