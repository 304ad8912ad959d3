#pragma once

#include "Platform/ProcessTools.h"
#include "Platform/TrustedExecutable.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QSocketNotifier;

// A child process with its standard output and standard error connected to pipes. Each
// pipe has its own reader thread that hands every read to a chunk handler as it arrives (on
// that reader thread, never on the main thread); a waiter thread notices the exit and
// reports it through `finished`, delivered as a queued call on the thread that owns the
// object. Once the child has ended, the readers take what is already in the pipes and
// stop, so a descendant that keeps the pipes open is not read from for ever.
//
// The child starts with default signal handling and nothing blocked, whatever this process
// has set up for itself. It can be launched from an open file (setProgramFile), or from a
// file that passed the trust check (setCheckedProgram), so that what runs is exactly the
// file that was checked; it can lead a process group of its own (setNewProcessGroup), so
// that it and everything it starts can be signalled together; and it can be bound to this
// process (setEndsWithParent), so that it never outlives it, however this process ends -
// a group leader with its whole group.
//
// A group bound to this process gets a watchdog: a small process forked from this one (it
// runs no program) that joins the group before the child runs anything, holds nothing of
// this process open but one end of a pipe, and ignores every signal it can. When this
// process ends, however it ends, the kernel closes the pipe's other end and the watchdog
// kills its group (SIGKILL), itself included. So the group is never left running, and, as
// long as the watchdog lives, its id cannot be given to another group.
//
// The ended child is only reaped when this object goes: until then its process id (and its
// process group id) cannot be given to another process, so terminate(), kill() and
// signalGroup() never reach an unrelated process.
class ChildProcess : public QObject {
    Q_OBJECT

public:
    using ChunkHandler = std::function<void(const QByteArray& chunk)>;

    struct LaunchError {
        QString userDescription; // short, for the screens
        QString fullDescription; // with the path and the system error, for the log
    };

    explicit ChildProcess(QObject* parent = nullptr);
    // A child that still runs is killed (with its whole group when it leads one); the
    // reader and waiter threads are joined and the child is reaped.
    ~ChildProcess() override;

    // The program's path: argv[0], and what is launched unless setProgramFile() is used.
    void setProgram(const QString& program);
    // Launches this open file (an O_PATH or read-only descriptor) instead of looking up the
    // path; a script with a "#!" line works too. The descriptor is duplicated.
    void setProgramFile(int descriptor);
    // Launches the checked file: a program from its open file, a script by its real path
    // (what its interpreter is given as the script's own path) once the child has confirmed,
    // right before its exec, that the path still leads to the checked file. When it no
    // longer does, start() fails and nothing is run.
    void setCheckedProgram(TrustedExecutable program);
    void setArguments(const QStringList& arguments);
    // The child's whole environment as "NAME=value" entries.
    void setEnvironment(const QStringList& environment);
    // The child leads a new process group (its id is the child's process id).
    void setNewProcessGroup(bool enabled);
    // The child is killed (SIGKILL) as soon as this process ends, also when it crashes or is
    // killed; with setNewProcessGroup(), its whole group is, through the group's watchdog.
    // The kernel ties the child's part of this to the thread that starts it, so start() must
    // then be called on the main thread, which lives as long as the process; elsewhere it
    // fails.
    void setEndsWithParent(bool enabled);
    // Set before start(). Called with every non-empty read; reading ends at end of stream
    // or once the child has ended.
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
    // For worker threads and tests; the main thread waits for `finished` instead.
    bool waitForExit(int msecs);
    // SIGTERM / SIGKILL to the child; false when it has already ended (nothing is sent then).
    bool terminate();
    bool kill();
    bool sendSignal(int signalNumber);
    // The signal to every process of the child's group (the child may have ended, its
    // descendants not); false when the child leads no group of its own. The group's watchdog
    // lives through every signal but SIGKILL.
    bool signalGroup(int signalNumber);
    // For a group bound to this process, once it has been asked to end: as soon as the child
    // has ended and no other process of its group is left (its watchdog aside), the group
    // is killed, which ends the watchdog, and groupEnded follows. Nothing is polled: each
    // process still in the group is watched through a pidfd, and the group is looked over
    // again when they have all ended.
    void endGroupOnceEmpty();
    // The group's watchdog; -1 when the child has none.
    pid_t watchdogProcessId() const { return m_watchdogPid; }
    // True once `finished` has been emitted.
    bool hasDeliveredFinished() const { return m_finishedDelivered; }

Q_SIGNALS:
    // Emitted once, on the owning thread, after the child has ended.
    void finished(int status);
    // Emitted once, on the owning thread, when the watchdog of a group bound to this process
    // has ended: the group has had its SIGKILL (or the watchdog alone was killed).
    void groupEnded();

private:
    struct MemberWatch {
        std::shared_ptr<ProcessTools::ProcessHandle> process;
        QSocketNotifier* notifier;
    };

    void readLoop(int fd, const ChunkHandler& handler);
    void waitLoop();
    void wakeReaders();
    // Forks the watchdog into the group `group`; false with the system error in `code`.
    bool startWatchdog(pid_t group, int* code);
    void checkGroup();
    void stopWatchingMembers();

    QString m_program;
    int m_programFile = -1;
    std::optional<TrustedExecutable> m_checkedProgram;
    QStringList m_arguments;
    QStringList m_environment;
    bool m_newProcessGroup = false;
    bool m_endsWithParent = false;
    ChunkHandler m_stdoutHandler;
    ChunkHandler m_stderrHandler;

    pid_t m_pid = -1;
    int m_wakeFd = -1;
    bool m_started = false;
    bool m_finishedDelivered = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_exitCondition;
    bool m_exited = false; // guarded by m_mutex
    int m_status = 0;      // guarded by m_mutex

    std::thread m_stdoutReader;
    std::thread m_stderrReader;
    std::thread m_waiter;

    pid_t m_watchdogPid = -1;
    int m_watchdogPipe = -1; // the only writer: once it closes, the watchdog kills the group
    std::thread m_watchdogWaiter;
    bool m_endGroupOnceEmpty = false;
    bool m_groupKilled = false;
    QList<MemberWatch> m_members;
};
