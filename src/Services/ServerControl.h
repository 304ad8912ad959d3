#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the shell's screens and the delegate use of the classification-server supervisor:
// its published state and the operations the menus and buttons call. The application
// gives them the process's one supervisor (SupervisorControl); tests give a stand-in.
class ServerControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the application")
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString serverError READ serverError NOTIFY serverErrorChanged)

public:
    using QObject::QObject;

    virtual bool isRunning() const = 0;
    // A null string when there is no error.
    virtual QString serverError() const = 0;

    Q_INVOKABLE virtual void startServer() = 0;
    Q_INVOKABLE virtual void stopServer() = 0;
    Q_INVOKABLE virtual void restartServer() = 0;
    // Stores the key in the keychain (restarting a running server); whether it was stored.
    virtual bool updateAPIKey(const QString& key) = 0;
    // The stored key, or an empty string when none can be read.
    virtual QString getAPIKey() const = 0;

Q_SIGNALS:
    void isRunningChanged();
    void serverErrorChanged();
};
