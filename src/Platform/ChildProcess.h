#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A child process launched with posix_spawn, with its standard output and standard error
// connected to pipes. Each pipe has its own reader thread that hands every read to a chunk
// handler as it arrives (on that reader thread, never on the main thread); a waiter thread
// collects the exit and reports it through `finished`, delivered as a queued call on the
// thread that owns the object.
//
// Signals go through a pidfd, and the process is only reaped while no signal can be in
// flight, so terminate() and kill() can never reach an unrelated process that was given the
// same process id after the child had ended.
class ChildProcess : public QObject {
    Q_OBJECT

public:
    using ChunkHandler = std::function<void(const QByteArray& chunk)>;

    struct LaunchError {
        QString userDescription; // short, for the screens
        QString fullDescription; // with the path and the system error, for the log
    };

    explicit ChildProcess(QObject* parent = nullptr);
    // A child that still runs is killed; the reader and waiter threads are joined.
    ~ChildProcess() override;

    void setProgram(const QString& program);
    void setArguments(const QStringList& arguments);
    // The child's whole environment as "NAME=value" entries.
    void setEnvironment(const QStringList& environment);
    // Set before start(). Called with every non-empty read; reading ends at end of stream.
    void setStandardOutputHandler(ChunkHandler handler);
    void setStandardErrorHandler(ChunkHandler handler);

    // Launches the child; standard input and the working directory are inherited.
    // Can be called once per object.
    bool start(LaunchError* error = nullptr);

    pid_t processId() const { return m_pid; }
    // True from a successful start until the child has ended.
    bool isRunning() const;
    // The exit code, or the number of the signal that ended the child; 0 until it ended.
    int terminationStatus() const;
    // Blocks the caller until the child has ended or `msecs` have passed; true when ended.
    bool waitForExit(int msecs);
    // SIGTERM / SIGKILL; false when the child has already ended (nothing is sent then).
    bool terminate();
    bool kill();
    bool sendSignal(int signalNumber);
    // True once `finished` has been emitted.
    bool hasDeliveredFinished() const { return m_finishedDelivered; }

Q_SIGNALS:
    // Emitted once, on the owning thread, after the child has ended.
    void finished(int status);

private:
    void readLoop(int fd, const ChunkHandler& handler);
    void waitLoop();

    QString m_program;
    QStringList m_arguments;
    QStringList m_environment;
    ChunkHandler m_stdoutHandler;
    ChunkHandler m_stderrHandler;

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_wakeFd = -1;
    bool m_started = false;
    bool m_finishedDelivered = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_exitCondition;
    bool m_exited = false; // guarded by m_mutex; set before the child is reaped
    int m_status = 0;      // guarded by m_mutex

    std::thread m_stdoutReader;
    std::thread m_stderrReader;
    std::thread m_waiter;
};
