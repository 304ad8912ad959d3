#pragma once

#include "Services/APIKeyEntry.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// State and actions of the Settings tab. The server's state is the supervisor's; the
// model holds only the key being edited and what the screen shows of it.
class SettingsModel : public APIKeyEntry {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString saveError READ saveError WRITE setSaveError NOTIFY saveErrorChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY serverStateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY serverStateChanged)
    Q_PROPERTY(QString serverError READ serverError NOTIFY serverStateChanged)
    Q_PROPERTY(bool hasServerError READ hasServerError NOTIFY serverStateChanged)

public:
    explicit SettingsModel(QObject* parent = nullptr);

    void setServer(ServerControl* server) override;

    QString saveError() const { return m_saveError; }
    void setSaveError(const QString& text);

    bool canSave() const { return !isWaitingForKeyring() && !m_apiKey.trimmed().isEmpty(); }
    bool isRunning() const;
    QString statusText() const;
    QString serverError() const;
    bool hasServerError() const { return !serverError().isNull(); }

    // Each time the tab is shown: the field is refilled from the stored key.
    Q_INVOKABLE void loadAPIKey();
    Q_INVOKABLE void saveAPIKey();
    Q_INVOKABLE void start();
    Q_INVOKABLE void restart();

Q_SIGNALS:
    void saveErrorChanged();
    void serverStateChanged();
    void canSaveChanged();

private:
    QString m_saveError;
};
