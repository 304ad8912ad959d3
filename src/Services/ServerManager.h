#pragma once

#include "Services/KeychainManager.h"

#include <QObject>
#include <QSet>

#include <QString>
#include <sys/types.h>

class ChildProcess;
class QNetworkAccessManager;
class QTimer;

// Supervises the local classification server `orvne-server`: finds the executable, ends
// stale instances, picks a free loopback port, launches the server as a child process with
// the stored API key, follows its output to learn the port it really listens on, checks its
// health every 30 seconds and stops it. `isRunning` and `serverError` are what the settings
// screen shows.
//
// Where the executable is looked for on Linux:
// - the "bundle" is the folder that holds the running executable
//   (QCoreApplication::applicationDirPath());
// - the bundled copy is `<that folder>/../share/orvne/orvne-server` (the installed layout),
//   used when anything exists there;
// - otherwise the parents of that folder are searched (at most ten, nearest first), and then
//   the working directory, whose copy wins.
// A found file is only launched when it is a regular executable file owned by the user or
// root and not writable by group or others.
//
// Starting and stopping block the calling (main) thread: the start for the clean-up, a fixed
// 2-second pause and the port probe; the stop for at most 3 seconds.
class ServerManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    // A null QString when there is no problem to show.
    Q_PROPERTY(QString serverError READ serverError NOTIFY serverErrorChanged)

public:
    struct Options {
        QString bundleResourcePath; // where a bundled server would be (used when it exists)
        QString bundlePath;         // where the search through parent folders begins
        QString workingDirectory;   // empty: the process's current directory at each start
    };

    // The application's one supervisor, created on first use (on the main thread).
    static ServerManager& shared();
    // The options shared() uses: the real locations of this installation.
    static Options applicationOptions();

    explicit ServerManager(const Options& options, QObject* parent = nullptr);
    ~ServerManager() override;

    bool isRunning() const { return m_isRunning; }
    QString serverError() const { return m_serverError; }

    Q_INVOKABLE void startServer();
    Q_INVOKABLE void stopServer();
    Q_INVOKABLE void restartServer();
    Q_INVOKABLE void forceCleanup();
    // Stores the key in the keychain (restarting a running server so that it gets the key);
    // `done` gets the keychain's answer, never once `context` is gone.
    void updateAPIKey(const QString& key, QObject* context, KeychainManager::Completion done);
    // Reads the stored key; `done` as above.
    void getAPIKey(QObject* context, KeychainManager::Completion done);

Q_SIGNALS:
    void isRunningChanged();
    void serverErrorChanged();

private Q_SLOTS:
    // Run by the 30-second timer and once 2 seconds after each launch.
    void performHealthCheck();

private:
    void setIsRunning(bool value);
    void setServerError(const QString& value);
    void setupHealthCheck();
    QString findExecutable() const;
    void handleStandardOutput(const QByteArray& chunk);
    void handleStandardError(const QByteArray& chunk);
    void releaseProcess(ChildProcess* process);
    void launch(const QString& executable, const QString& port, const QString& key);

    qint64 findAvailablePort(qint64 start) const;
    bool isPortAvailable(qint64 port) const;
    void killProcessOnPort(qint64 port);
    void killProcessByName(const QString& name);

    Options m_options;
    bool m_isRunning = false;
    bool m_starting = false;
    QString m_serverError;
    ChildProcess* m_serverProcess = nullptr;
    QTimer* m_healthCheckTimer = nullptr;
    qint64 m_serverPort = 3000;
    QNetworkAccessManager* m_network = nullptr;
    QSet<pid_t> m_signalled; // processes the running clean-up has signalled
};
