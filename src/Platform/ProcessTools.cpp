/*
 * Linux helpers built on /proc, raw sockets and pidfds. Lookups by name and by group both scan
 * /proc through processesWhere and test each numeric entry by reading its status or stat file.
 * Matching by name leaves out this process and its parent chain, found by walking PPid fields.
 * ProcessHandle wraps a pidfd, so its signals reach only the process it was opened on.
 */
#include "Platform/ProcessTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessTools {

bool isPortAvailable(qint64 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // As servers bind: a port whose last connection is still in TIME_WAIT counts as free,
    // so a restarted server gets its port back.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The probe socket is closed at once, so true only says the port was free at that moment;
    // another process can take it before the caller binds.
    const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return result == 0;
}

qint64 findAvailablePort(qint64 start) {
    // At most 101 ports are tried, start included; when all are taken the caller gets start back
    // unchecked.
    for (qint64 port = start; port <= start + 100; ++port) {
        if (isPortAvailable(port))
            return port;
    }
    return start;
}

std::optional<QByteArray> runForOutput(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Standard error goes to this process's own and standard input is inherited, so only standard
    // output is captured.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return std::nullopt;
    // No time limit: the call returns only once the program exits, and the output comes back
    // whatever its exit status.
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

std::optional<QList<pid_t>> processesUsingPort(qint64 port) {
    const auto output = runForOutput(QStringLiteral("/usr/bin/lsof"),
                                     {QStringLiteral("-ti"), QStringLiteral(":%1").arg(port)});
    if (!output)
        return std::nullopt;
    QList<pid_t> pids;
    // lsof -t prints one id per line and nothing when no process holds the port, which gives an
    // empty list rather than nothing.
    const QString text = QString::fromUtf8(*output).trimmed();
    if (text.isEmpty())
        return pids;
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        bool ok = false;
        const int pid = piece.trimmed().toInt(&ok);
        if (ok && pid > 0)
            pids.append(static_cast<pid_t>(pid));
    }
    return pids;
}

namespace {

QString procPath(pid_t pid, const char* entry) {
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// The value of one "Name:\t..." line of /proc/<pid>/status.
QByteArray statusField(const QByteArray& status, const QByteArray& name) {
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

QSet<pid_t> selfAndAncestors() {
    QSet<pid_t> pids;
    pid_t pid = ::getpid();
    // The seen-set ends the walk on a repeat; a missing status file fails toInt and ends it, and
    // so does a parent id of 0.
    while (pid > 0 && !pids.contains(pid)) {
        pids.insert(pid);
        const QByteArray status = readSmallFile(procPath(pid, "status"));
        bool ok = false;
        pid = static_cast<pid_t>(statusField(status, "PPid").toInt(&ok));
        if (!ok)
            break;
    }
    return pids;
}

// Whether a process in `state` (its /proc state letter) is still running: zombies and dying
// processes have nothing left to end.
bool isLive(char state) {
    return state != 'Z' && state != 'X' && state != 'x';
}

bool matches(pid_t pid, const QString& name, const QSet<pid_t>& excluded) {
    if (pid <= 0 || excluded.contains(pid))
        return false;
    const QByteArray status = readSmallFile(procPath(pid, "status"));
    if (status.isEmpty())
        return false;
    const QByteArray state = statusField(status, "State");
    // A missing State line does not reject the process; only a zombie or dead state letter does.
    if (!state.isEmpty() && !isLive(state.at(0)))
        return false;
    const QList<QByteArray> uids = statusField(status, "Uid").split('\t');
    bool ok = false;
    // The first Uid field is the real user id, compared with this process's real user id.
    if (uids.isEmpty() || uids.first().trimmed().toUInt(&ok) != ::getuid() || !ok)
        return false;

    // comm is the kernel's short command name; failing that, the basename of the exe link is
    // compared, with the kernel's " (deleted)" suffix dropped.
    const QString comm = QString::fromUtf8(readSmallFile(procPath(pid, "comm"))).trimmed();
    if (comm == name)
        return true;
    QString executable = QFile::symLinkTarget(procPath(pid, "exe"));
    const QString deleted = QStringLiteral(" (deleted)");
    if (executable.endsWith(deleted))
        executable.chop(deleted.size());
    return !executable.isEmpty() && QFileInfo(executable).fileName() == name;
}

// The state letter and the process group of `pid`, from /proc/<pid>/stat; nothing when
// the process is gone.
std::optional<std::pair<char, pid_t>> stateAndGroup(pid_t pid) {
    const QByteArray line = readSmallFile(procPath(pid, "stat"));
    // "pid (name) state ppid pgrp ...": the name may hold anything, so read after its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Example: "42 (a) b) S 1 42 ..." — the last ')' ends the name, leaving S, 1, 42, so fields[0]
    // is the state and fields[2] the group.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const int group = fields.value(2).toInt(&ok);
    if (fields.size() < 3 || fields.first().size() != 1 || !ok)
        return std::nullopt;
    return std::pair<char, pid_t>(fields.first().at(0), pid_t(group));
}

// Every process of /proc for which `take` holds, in ascending id order.
QList<pid_t> processesWhere(const std::function<bool(pid_t)>& take) {
    QList<pid_t> found;
    // entryList sorts names as text ("10" before "9"), so ids are sorted as numbers at the end;
    // names such as "self" fail toInt and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (ok && pid > 0 && take(static_cast<pid_t>(pid)))
            found.append(static_cast<pid_t>(pid));
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

QList<pid_t> liveProcessesInGroup(pid_t group) {
    return processesWhere([group](pid_t pid) { return isLiveProcessInGroup(pid, group); });
}

bool isLiveProcessInGroup(pid_t pid, pid_t group) {
    const auto found = stateAndGroup(pid);
    return found && isLive(found->first) && found->second == group;
}

bool isOwnProcessNamed(pid_t pid, const QString& name) {
    return matches(pid, name, selfAndAncestors());
}

QList<pid_t> ownProcessesNamed(const QString& name) {
    const QSet<pid_t> excluded = selfAndAncestors();
    return processesWhere([&](pid_t pid) { return matches(pid, name, excluded); });
}

ProcessHandle::ProcessHandle(pid_t pid) {
    // A pid of 0 or less, or a failing pidfd_open, leaves m_fd at -1 and isValid() false.
    if (pid > 0)
        m_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ProcessHandle::~ProcessHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcessHandle::sendSignal(int signalNumber) const {
    // Null info and zero flags send a plain signal, as kill() would, but only to the pidfd's
    // process.
    return m_fd >= 0 && ::syscall(SYS_pidfd_send_signal, m_fd, signalNumber, nullptr, 0) == 0;
}

} // namespace ProcessTools
