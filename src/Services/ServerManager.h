#pragma once

#include "Platform/TrustedExecutable.h"
#include "Services/KeychainManager.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <thread>

class ChildProcess;
class DelayScheduler;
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
// The found file is opened once, when it is found, and only launched when TrustedExecutable
// accepts it; what runs is that file, whatever happens to the path meanwhile (a script is
// run by its real path, so that it can find its own files, once the child has made sure
// that the path still leads to it).
//
// The server and its whole process group are bound to this process: when the application
// ends in any way, also by a crash or SIGKILL, the kernel kills the server and the group's
// watchdog kills the rest of the group, so nothing it started runs on unsupervised. The
// launch therefore happens on the main thread.
//
// Nothing here blocks the main thread. Starting, stopping, restarting and the clean-up run
// one at a time, in the order they were asked for, as steps: the clean-up's tool runs and
// waits on a worker thread, the 2-second pause before a launch, the 1-second pause of a
// restart and the 3-second grace of a stop are delays, and the keychain answers through the
// event loop. So at most one server child exists, and a second restart waits for the first.
//
// The server leads its own process group: a stop sends SIGTERM to the whole group and
// SIGKILL as soon as nothing of the group but its watchdog is left, or after the grace
// period; a server that ends by itself has what it left behind ended the same way. A quit is
// over once every group has ended.
class ServerManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    // A null QString when there is no problem to show.
    Q_PROPERTY(QString serverError READ serverError NOTIFY serverErrorChanged)

public:
    struct Options {
        QString bundleResourcePath;       // where a bundled server would be (used when it exists)
        QString bundlePath;               // where the search through parent folders begins
        QString workingDirectory;         // empty: the process's current directory at each start
        DelayScheduler* delays = nullptr; // the pauses; nullptr: DelayScheduler::system()
    };

    // The application's one supervisor, created on first use (on the main thread).
    static ServerManager& shared();
    // The options shared() uses: the real locations of this installation.
    static Options applicationOptions();

    explicit ServerManager(const Options& options, QObject* parent = nullptr);
    // Ends every child and its group at once (SIGKILL) and waits for a running clean-up.
    ~ServerManager() override;

    bool isRunning() const { return m_isRunning; }
    QString serverError() const { return m_serverError; }
    // True while an operation runs or waits its turn.
    bool isBusy() const { return m_busy || !m_queue.isEmpty(); }

    Q_INVOKABLE void startServer();
    Q_INVOKABLE void stopServer();
    Q_INVOKABLE void restartServer();
    Q_INVOKABLE void forceCleanup();
    // Stores the key in the keychain (restarting a running server so that it gets the key);
    // `done` gets the keychain's answer, never once `context` is gone.
    void updateAPIKey(const QString& key, QObject* context, KeychainManager::Completion done);
    // Reads the stored key; `done` as above.
    void getAPIKey(QObject* context, KeychainManager::Completion done);
    // The quit path: drops what waits its turn, abandons a start under way, stops the server
    // and ends every child launched and its group (SIGTERM, then SIGKILL after the grace
    // period); then `done` runs (never once `context` is gone). Nothing starts afterwards.
    void stopForQuit(QObject* context, std::function<void()> done);

Q_SIGNALS:
    void isRunningChanged();
    void serverErrorChanged();

private Q_SLOTS:
    // Run by the 30-second timer and once 2 seconds after each launch.
    void performHealthCheck();

private:
    enum class Operation { Start, Stop, Restart, ForceCleanup, RestartIfRunning };
    struct Child {
        bool finished = false;      // its exit has been reported
        bool groupEnded = false;    // its group has ended (its watchdog with it)
        bool stopRequested = false; // ended because it was asked to stop
    };

    void setIsRunning(bool value);
    void setServerError(const QString& value);
    void setupHealthCheck();
    DelayScheduler& delays() const;

    void enqueue(Operation operation);
    void runNext();
    void finishOperation();
    // A continuation that only runs while the operation that made it is still current.
    std::function<void()> current(std::function<void()> step);

    void beginStart();
    void afterPause();
    void launch(const QString& key);
    void beginStop(std::function<void()> then);
    void completeStop();
    void endGroup(ChildProcess* child);
    void graceOver(ChildProcess* child);
    void groupEnded(ChildProcess* child);
    void childFinished(ChildProcess* child, int status);
    void maybeRelease(ChildProcess* child);
    void continueQuit();
    // Runs `work` on the clean-up thread, then `then` on the main thread.
    void runCleanup(std::function<void()> work, std::function<void()> then);

    QString findExecutable() const;
    void handleStandardOutput(const QByteArray& chunk);
    void handleStandardError(const QByteArray& chunk);

    qint64 findAvailablePort(qint64 start) const;
    bool isPortAvailable(qint64 port) const;
    // These two run on the clean-up thread.
    void killProcessOnPort(qint64 port);
    void killProcessByName(const QString& name);

    Options m_options;
    bool m_isRunning = false;
    QString m_serverError;
    ChildProcess* m_serverProcess = nullptr;
    QTimer* m_healthCheckTimer = nullptr;
    qint64 m_serverPort = 3000;
    QNetworkAccessManager* m_network = nullptr;

    QList<Operation> m_queue;
    bool m_busy = false;
    quint64 m_generation = 0;               // changes when an operation is abandoned
    QHash<ChildProcess*, Child> m_children; // every child launched and not yet released
    // The start under way: the executable as found and opened, or why it was refused.
    QString m_executablePath;
    std::optional<TrustedExecutable> m_executable;
    TrustedExecutable::Refusal m_refusal;
    // The stop under way waits for this child's exit or its grace period.
    ChildProcess* m_stopping = nullptr;
    std::function<void()> m_afterStop;

    std::thread m_cleanupThread;
    bool m_cleanupRunning = false;
    QSet<pid_t> m_signalled; // processes the running clean-up has signalled (its thread only)

    bool m_quitting = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_afterQuit;
};
