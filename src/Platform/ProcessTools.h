#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

// Small process and socket helpers for the classification-server supervisor: the free-port
// probe, running a tool for its output, finding processes by executable name and signalling
// them without ever reaching a recycled process id.
namespace ProcessTools {

// True when an IPv4 TCP socket with SO_REUSEADDR (as servers set it) can be bound to
// 127.0.0.1 on `port`.
// The port is taken as 16 bits, as the socket address holds it.
bool isPortAvailable(qint64 port);
// The first port from `start` to `start` + 100 that isPortAvailable() accepts, else `start`.
qint64 findAvailablePort(qint64 start);

// Runs `program` with `arguments` (standard error and input inherited), waits for it to exit
// and returns its whole standard output; nothing when it cannot be started.
std::optional<QByteArray> runForOutput(const QString& program, const QStringList& arguments);

// Process ids that `/usr/bin/lsof -ti :port` lists, in its order; nothing when lsof cannot
// be started. Pieces that are not positive 32-bit integers are skipped.
std::optional<QList<pid_t>> processesUsingPort(qint64 port);

// True when `pid` is a live (not zombie) process of the current user whose executable name
// (the basename of the executed file, or the kernel's command name) is exactly `name`, and
// it is neither this process nor one of its ancestors.
bool isOwnProcessNamed(pid_t pid, const QString& name);
// Every process for which isOwnProcessNamed() holds, in ascending id order.
QList<pid_t> ownProcessesNamed(const QString& name);

// Every live (not zombie) process whose process group is `group`, in ascending id order.
QList<pid_t> liveProcessesInGroup(pid_t group);
// True when `pid` is a live (not zombie) process whose process group is `group`.
bool isLiveProcessInGroup(pid_t pid, pid_t group);

// A handle on one process (a pidfd): signals sent through it reach that process only, and
// fail once it has ended, even when its id has been given to another process since.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The pidfd: readable once the process has ended.
    int fd() const { return m_fd; }
    bool sendSignal(int signalNumber) const;

private:
    int m_fd = -1;
};

} // namespace ProcessTools
