#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ServerControl;

// The API-key field that onboarding and the Settings tab share: the typed key, the eye
// button, the confirmation alert, the key page, and storing the key through the server.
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

    Q_INVOKABLE void toggleKeyVisibility();
    Q_INVOKABLE void openKeyPage();

Q_SIGNALS:
    void serverChanged();
    void apiKeyChanged();
    void isAPIKeyVisibleChanged();
    void showingAPIKeyAlertChanged();

protected:
    // Hands the key to the server, which keeps it in the keyring. Returns whether it was
    // stored; when not, `error` is the text to show.
    bool storeKey(const QString& key, QString* error) const;

    QPointer<ServerControl> m_server;
    QString m_apiKey;

private:
    bool m_isAPIKeyVisible = false;
    bool m_showingAPIKeyAlert = false;
};
