/*
 * Declares the Settings tab's QML model, with writable properties for the server, key field,
 * visibility and alert, and read-only ones derived from them or from the server. Each derived
 * property shares its source's notify signal: canSave follows apiKeyChanged, eyeIcon follows
 * isAPIKeyVisibleChanged, and the four server-facing ones follow serverStateChanged. The actions
 * are invocable from QML.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The type is forward-declared because this header only stores a pointer to it.
class ServerControl;

// State and actions of the Settings tab. The server's state is the supervisor's; the
// model holds only the key being edited and what the screen shows of it.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ServerControl* server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool isAPIKeyVisible READ isAPIKeyVisible WRITE setIsAPIKeyVisible NOTIFY
                   isAPIKeyVisibleChanged)
    Q_PROPERTY(bool showingAPIKeyAlert READ showingAPIKeyAlert WRITE setShowingAPIKeyAlert NOTIFY
                   showingAPIKeyAlertChanged)
    Q_PROPERTY(QString saveError READ saveError WRITE setSaveError NOTIFY saveErrorChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY apiKeyChanged)
    Q_PROPERTY(QString eyeIcon READ eyeIcon NOTIFY isAPIKeyVisibleChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY serverStateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY serverStateChanged)
    Q_PROPERTY(QString serverError READ serverError NOTIFY serverStateChanged)
    Q_PROPERTY(bool hasServerError READ hasServerError NOTIFY serverStateChanged)

public:
    explicit SettingsModel(QObject* parent = nullptr);

    // This is null until QML assigns a server, and it becomes null again once that object is
    // destroyed.
    ServerControl* server() const { return m_server; }
    void setServer(ServerControl* server);

    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key);
    bool isAPIKeyVisible() const { return m_isAPIKeyVisible; }
    void setIsAPIKeyVisible(bool visible);
    bool showingAPIKeyAlert() const { return m_showingAPIKeyAlert; }
    void setShowingAPIKeyAlert(bool showing);
    QString saveError() const { return m_saveError; }
    void setSaveError(const QString& text);

    // A key of only spaces cannot be saved, which matches saveAPIKey trimming the key before
    // storing it.
    bool canSave() const { return !m_apiKey.trimmed().isEmpty(); }
    QString eyeIcon() const;
    bool isRunning() const;
    QString statusText() const;
    QString serverError() const;
    // This tests for null, not empty: only a null string counts as no error, which is what
    // serverError returns without a server.
    bool hasServerError() const { return !serverError().isNull(); }

    // Each time the tab is shown: the field is refilled from the stored key.
    Q_INVOKABLE void loadAPIKey();
    Q_INVOKABLE void saveAPIKey();
    Q_INVOKABLE void start();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void toggleKeyVisibility();
    Q_INVOKABLE void openKeyPage();

Q_SIGNALS:
    void serverChanged();
    void apiKeyChanged();
    void isAPIKeyVisibleChanged();
    void showingAPIKeyAlertChanged();
    void saveErrorChanged();
    // Emitted when the server is replaced or reports a running or error change; this one signal
    // refreshes all four status properties.
    void serverStateChanged();

private:
    // A QPointer, so a destroyed ServerControl reads as null instead of a dangling pointer.
    QPointer<ServerControl> m_server;
    QString m_apiKey;
    bool m_isAPIKeyVisible = false;
    bool m_showingAPIKeyAlert = false;
    QString m_saveError;
};
