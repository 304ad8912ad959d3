#pragma once

#include "Services/KeychainManager.h"
#include "Services/ServerControl.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The API-key field that onboarding and the Settings tab share: the typed key, the eye
// button, the confirmation alert, the key page, and storing the key through the server.
// Storing waits for the keyring's real answer, which can take as long as the user needs
// for a keyring prompt; `isWaitingForKeyring` is true meanwhile.
class APIKeyEntry : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(ServerControl* server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool isAPIKeyVisible READ isAPIKeyVisible WRITE setIsAPIKeyVisible NOTIFY
                   isAPIKeyVisibleChanged)
    Q_PROPERTY(bool showingAPIKeyAlert READ showingAPIKeyAlert WRITE setShowingAPIKeyAlert NOTIFY
                   showingAPIKeyAlertChanged)
    Q_PROPERTY(QString eyeIcon READ eyeIcon NOTIFY isAPIKeyVisibleChanged)
    Q_PROPERTY(bool isWaitingForKeyring READ isWaitingForKeyring NOTIFY isWaitingForKeyringChanged)
    Q_PROPERTY(QString waitingText READ waitingText CONSTANT)

public:
    explicit APIKeyEntry(QObject* parent = nullptr);

    ServerControl* server() const { return m_server; }
    virtual void setServer(ServerControl* server);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key);
    bool isAPIKeyVisible() const { return m_isAPIKeyVisible; }
    void setIsAPIKeyVisible(bool visible);
    bool showingAPIKeyAlert() const { return m_showingAPIKeyAlert; }
    void setShowingAPIKeyAlert(bool showing);
    QString eyeIcon() const;
    bool isWaitingForKeyring() const { return m_isWaitingForKeyring; }
    QString waitingText() const;

    Q_INVOKABLE void toggleKeyVisibility();
    Q_INVOKABLE void openKeyPage();

    // Why a key could not be stored, naming the keyring's answer.
    static QString failureText(const KeychainManager::Result& result);

Q_SIGNALS:
    void serverChanged();
    void apiKeyChanged();
    void isAPIKeyVisibleChanged();
    void showingAPIKeyAlertChanged();
    void isWaitingForKeyringChanged();

protected:
    // Hands the key to the server, which keeps it in the keyring; `then` gets the keyring's
    // answer. Nothing is started while an earlier store still waits (false is returned).
    bool storeKey(const QString& key, std::function<void(const KeychainManager::Result&)> then);
    void setWaitingForKeyring(bool waiting);

    QPointer<ServerControl> m_server;
    QString m_apiKey;
    // Counts every write of the key field, so an answer that arrives late can tell whether
    // the user has typed since it was asked for.
    quint64 m_apiKeyWrites = 0;

private:
    bool m_isAPIKeyVisible = false;
    bool m_showingAPIKeyAlert = false;
    bool m_isWaitingForKeyring = false;
};
