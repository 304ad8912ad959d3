#pragma once

#include "Services/KeychainManager.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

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
    using KeyCompletion = KeychainManager::Completion;
    using QObject::QObject;

    virtual bool isRunning() const = 0;
    // A null string when there is no error.
    virtual QString serverError() const = 0;

    Q_INVOKABLE virtual void startServer() = 0;
    Q_INVOKABLE virtual void stopServer() = 0;
    Q_INVOKABLE virtual void restartServer() = 0;
    // Stores the key in the keychain (restarting a running server); `done` gets the
    // keychain's answer on the main thread, never once `context` is gone.
    virtual void updateAPIKey(const QString& key, QObject* context, KeyCompletion done) = 0;
    // Reads the stored key; `done` as above.
    virtual void getAPIKey(QObject* context, KeyCompletion done) = 0;
    // The quit path: stops the server and ends every child it launched; `done` runs once
    // none is left (never once `context` is gone).
    virtual void stopForQuit(QObject* context, std::function<void()> done) = 0;

Q_SIGNALS:
    void isRunningChanged();
    void serverErrorChanged();
};
