#include "Platform/ChildProcess.h"

#include "Platform/ProcessTools.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns a NUL-terminated argv/envp style array built from a list of texts.
class CStringArray {
public:
    explicit CStringArray(const QStringList& texts) {
        m_storage.reserve(texts.size());
        for (const QString& text : texts)
            m_storage.push_back(QFile::encodeName(text));
        for (QByteArray& bytes : m_storage)
            m_pointers.push_back(bytes.data());
        m_pointers.push_back(nullptr);
    }
    char* const* data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char*> m_pointers;
};

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Writes all of `size` bytes, for the forked child (async-signal-safe calls only).
void writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= size_t(written);
    }
}

// What a child reports through its exec pipe when the checked script's path no longer leads
// to the checked file (errno values are positive).
constexpr int kChangedSinceCheck = -1;

} // namespace

ChildProcess::ChildProcess(QObject* parent) : QObject(parent) {}

ChildProcess::~ChildProcess() {
    stopWatchingMembers();
    if (m_started) {
        {
            std::lock_guard lock(m_mutex);
            if (m_newProcessGroup)
                ::kill(-m_pid, SIGKILL); // the watchdog too
            else if (!m_exited)
                ::kill(m_pid, SIGKILL);
        }
        closeFd(m_watchdogPipe);
        if (m_waiter.joinable())
            m_waiter.join();
        if (m_watchdogWaiter.joinable())
            m_watchdogWaiter.join();
        // The readers stop once the child has ended; make sure of it here as well.
        wakeReaders();
        if (m_stdoutReader.joinable())
            m_stdoutReader.join();
        if (m_stderrReader.joinable())
            m_stderrReader.join();
        int raw = 0;
        while (::waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(m_programFile);
    closeFd(m_wakeFd);
}

void ChildProcess::setProgram(const QString& program) {
    m_program = program;
}
void ChildProcess::setProgramFile(int descriptor) {
    closeFd(m_programFile);
    m_programFile = descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3) : -1;
}
void ChildProcess::setCheckedProgram(TrustedExecutable program) {
    setProgramFile(program.descriptor());
    m_checkedProgram = std::move(program);
}
void ChildProcess::setArguments(const QStringList& arguments) {
    m_arguments = arguments;
}
void ChildProcess::setEnvironment(const QStringList& environment) {
    m_environment = environment;
}
void ChildProcess::setNewProcessGroup(bool enabled) {
    m_newProcessGroup = enabled;
}
void ChildProcess::setEndsWithParent(bool enabled) {
    m_endsWithParent = enabled;
}
void ChildProcess::setStandardOutputHandler(ChunkHandler handler) {
    m_stdoutHandler = std::move(handler);
}
void ChildProcess::setStandardErrorHandler(ChunkHandler handler) {
    m_stderrHandler = std::move(handler);
}

bool ChildProcess::start(LaunchError* error) {
    auto fail = [&](int code, const QString& what) {
        if (error) {
            const QString reason = QString::fromLocal8Bit(std::strerror(code));
            error->userDescription = reason;
            error->fullDescription =
                QStringLiteral("%1 (%2 \"%3\", errno %4)").arg(reason, what, m_program).arg(code);
        }
        return false;
    };
    if (m_started)
        return fail(EBUSY, QStringLiteral("already started"));
    // The parent-death signal comes when the thread that forked ends, not the process: only
    // the main thread lasts as long as the process.
    if (m_endsWithParent && ::gettid() != ::getpid()) {
        if (error) {
            error->userDescription = QStringLiteral("started off the main thread");
            error->fullDescription =
                QStringLiteral("a child that ends with this process must be started on the "
                               "main thread (\"%1\")")
                    .arg(m_program);
        }
        return false;
    }

    // A group bound to this process gets its watchdog before the child runs its program.
    const bool watchdog = m_newProcessGroup && m_endsWithParent;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int execPipe[2] = {-1, -1};    // reports a failed exec back to us
    int releasePipe[2] = {-1, -1}; // a byte lets the child go on to its program
    auto closePipes = [&] {
        for (int* fds : {outPipe, errPipe, execPipe, releasePipe}) {
            closeFd(fds[0]);
            closeFd(fds[1]);
        }
    };
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        ::pipe2(execPipe, O_CLOEXEC) != 0 || (watchdog && ::pipe2(releasePipe, O_CLOEXEC) != 0)) {
        const int code = errno;
        closePipes();
        return fail(code, QStringLiteral("pipe"));
    }

    // Everything the child needs is prepared here: between fork and exec it may only make
    // async-signal-safe calls.
    const QByteArray path = QFile::encodeName(m_program);
    QStringList argv = m_arguments;
    argv.prepend(m_program);
    CStringArray argvArray(argv);
    CStringArray envArray(m_environment);
    const int programFile = m_programFile;
    const TrustedExecutable* checked = m_checkedProgram ? &*m_checkedProgram : nullptr;
    const bool script = checked && checked->isScript();
    const QByteArray scriptPath = script ? checked->realPath() : QByteArray();
    const bool newGroup = m_newProcessGroup;
    const bool endsWithParent = m_endsWithParent;
    const pid_t parent = ::getpid();
    const int outWrite = outPipe[1];
    const int errWrite = errPipe[1];
    const int execWrite = execPipe[1];
    const int releaseRead = releasePipe[0];
    const int releaseWrite = releasePipe[1];

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int code = errno;
        closePipes();
        return fail(code, QStringLiteral("fork"));
    }
    if (pid == 0) {
        if (endsWithParent) {
            // Set before anything runs, then make sure the parent did not end before it was
            // set: an orphan was adopted by another process and nobody reads its report.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
                const int code = errno;
                writeAll(execWrite, &code, sizeof code);
                ::_exit(127);
            }
            if (::getppid() != parent)
                ::_exit(127);
        }
        struct sigaction defaults;
        std::memset(&defaults, 0, sizeof defaults);
        defaults.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP)
                ::sigaction(number, &defaults, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (newGroup)
            ::setpgid(0, 0);
        if (::dup2(outWrite, STDOUT_FILENO) < 0 || ::dup2(errWrite, STDERR_FILENO) < 0) {
            const int code = errno;
            writeAll(execWrite, &code, sizeof code);
            ::_exit(127);
        }
        if (watchdog) {
            // Nothing runs until the watchdog is in the group. Should the parent end first,
            // the parent-death signal ends this process; should it give up, it closes the
            // pipe without a byte.
            ::close(releaseWrite);
            char go = 0;
            ssize_t got;
            do {
                got = ::read(releaseRead, &go, 1);
            } while (got < 0 && errno == EINTR);
            if (got != 1)
                ::_exit(127);
        }
        if (script) {
            // The interpreter opens the script by the path it is given, so it gets the real
            // path, but only while that still leads to the file that was checked. Only this
            // user or root could change it from here to the exec's own lookup.
            if (!checked->stillInPlace()) {
                const int code = kChangedSinceCheck;
                writeAll(execWrite, &code, sizeof code);
                ::_exit(127);
            }
            ::execve(scriptPath.constData(), argvArray.data(), envArray.data());
        } else if (programFile >= 0) {
            // A script's interpreter opens the file as /dev/fd/N, so it stays open across
            // the exec; a program simply keeps a descriptor of itself.
            ::fcntl(programFile, F_SETFD, 0);
            ::syscall(SYS_execveat, programFile, "", argvArray.data(), envArray.data(),
                      AT_EMPTY_PATH);
        } else {
            ::execve(path.constData(), argvArray.data(), envArray.data());
        }
        const int code = errno;
        writeAll(execWrite, &code, sizeof code);
        ::_exit(127);
    }

    if (newGroup)
        ::setpgid(pid, pid); // also here, so the group exists before we return
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closeFd(execPipe[1]);
    if (watchdog) {
        int code = 0;
        if (!startWatchdog(pid, &code)) {
            ::kill(pid, SIGKILL);
            int raw = 0;
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            closePipes();
            return fail(code, QStringLiteral("watchdog for"));
        }
        // Our read end stays open until the byte is written, so a child that has already
        // ended cannot turn the write into a SIGPIPE.
        const char go = 1;
        writeAll(releasePipe[1], &go, 1);
        closeFd(releasePipe[1]);
    }
    closeFd(releasePipe[0]);
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(execPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    closeFd(execPipe[0]);
    if (got == sizeof execError) {
        int raw = 0;
        if (m_watchdogPid > 0) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(m_watchdogPid, &raw, 0) < 0 && errno == EINTR) {
            }
            m_watchdogPid = -1;
            closeFd(m_watchdogPipe);
        }
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        closePipes();
        if (execError == kChangedSinceCheck) {
            if (error) {
                error->userDescription =
                    QStringLiteral("“%1” changed after it was checked").arg(m_program);
                error->fullDescription =
                    QStringLiteral("refused to launch \"%1\": its path no longer leads to the "
                                   "checked file \"%2\"")
                        .arg(m_program, QFile::decodeName(scriptPath));
            }
            return false;
        }
        return fail(execError, QStringLiteral("launching"));
    }

    m_pid = pid;
    m_started = true;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);

    const int outFd = outPipe[0];
    const int errFd = errPipe[0];
    m_stdoutReader = std::thread([this, outFd] { readLoop(outFd, m_stdoutHandler); });
    m_stderrReader = std::thread([this, errFd] { readLoop(errFd, m_stderrHandler); });
    m_waiter = std::thread([this] { waitLoop(); });
    if (m_watchdogPid > 0) {
        m_watchdogWaiter = std::thread([this, watchdog = m_watchdogPid] {
            // Our own child: reaped here. Its id is never signalled on its own, only as a
            // member of the group, whose id the child holds until it is reaped.
            siginfo_t info;
            while (::waitid(P_PID, static_cast<id_t>(watchdog), &info, WEXITED) != 0) {
                if (errno != EINTR)
                    break;
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    stopWatchingMembers();
                    Q_EMIT groupEnded();
                },
                Qt::QueuedConnection);
        });
    }
    return true;
}

bool ChildProcess::startWatchdog(pid_t group, int* code) {
    int watch[2] = {-1, -1};
    if (::pipe2(watch, O_CLOEXEC) != 0) {
        *code = errno;
        return false;
    }
    // Prepared here: the watchdog makes system calls only.
    long openMax = ::sysconf(_SC_OPEN_MAX);
    if (openMax < 0 || openMax > 1024 * 1024)
        openMax = 1024 * 1024;
    const int watchFd = watch[0];

    // No signal is taken until the watchdog has set its own handling: until then it would
    // run this process's handlers.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    const int forkError = errno;
    if (pid != 0)
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        *code = forkError;
        closeFd(watch[0]);
        closeFd(watch[1]);
        return false;
    }
    if (pid == 0) {
        // Nothing of this process is kept open but the pipe: not its display, its bus
        // connections, its output, nor the other end of the pipe.
        const bool closed =
            (watchFd == 0 || ::syscall(SYS_close_range, 0U, unsigned(watchFd - 1), 0U) == 0) &&
            ::syscall(SYS_close_range, unsigned(watchFd + 1), ~0U, 0U) == 0;
        if (!closed) {
            for (int fd = 0; fd < openMax; ++fd) {
                if (fd != watchFd)
                    ::close(fd);
            }
        }
        // Signals to the group (SIGTERM at a stop, the terminal's) leave it be; only SIGKILL
        // ends it.
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP)
                ::sigaction(number, &ignore, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::setpgid(0, group) != 0 || ::getpgrp() != group)
            ::_exit(1);
        // As process lists show it.
        ::prctl(PR_SET_NAME, "orvne-watchdog", 0, 0, 0);
        // Nobody writes: the read ends when every write end has closed, which is when the
        // parent has ended (or let go of its child).
        char byte;
        for (;;) {
            const ssize_t got = ::read(watchFd, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR))
                break;
        }
        ::kill(-group, SIGKILL);
        ::_exit(0);
    }
    closeFd(watch[0]);
    // Also from here, so it is in the group before the child runs anything.
    if (::setpgid(pid, group) != 0) {
        *code = errno;
        ::kill(pid, SIGKILL);
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        closeFd(watch[1]);
        return false;
    }
    m_watchdogPid = pid;
    m_watchdogPipe = watch[1];
    return true;
}

void ChildProcess::endGroupOnceEmpty() {
    m_endGroupOnceEmpty = true;
    checkGroup();
}

void ChildProcess::checkGroup() {
    stopWatchingMembers();
    if (!m_endGroupOnceEmpty || m_groupKilled || m_watchdogPid < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_exited)
            return; // looked over once the child's end has been reported
    }
    for (const pid_t member : ProcessTools::liveProcessesInGroup(m_pid)) {
        if (member == m_pid || member == m_watchdogPid)
            continue;
        auto process = std::make_shared<ProcessTools::ProcessHandle>(member);
        // Already gone; or the id passed to another process between the look and the open:
        // only a process still in the group is waited for.
        if (!process->isValid() || !ProcessTools::isLiveProcessInGroup(member, m_pid))
            continue;
        auto* notifier = new QSocketNotifier(process->fd(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            // This one has ended. Once they all have, the group is looked over again: one of
            // them may have started another process before it ended.
            for (qsizetype i = 0; i < m_members.size(); ++i) {
                if (m_members.at(i).notifier != notifier)
                    continue;
                notifier->setEnabled(false);
                notifier->deleteLater();
                m_members.removeAt(i);
                break;
            }
            if (m_members.isEmpty())
                checkGroup();
        });
        m_members.append({std::move(process), notifier});
    }
    if (m_members.isEmpty()) {
        // Only the watchdog is left.
        m_groupKilled = true;
        std::lock_guard lock(m_mutex);
        ::kill(-m_pid, SIGKILL);
    }
}

void ChildProcess::stopWatchingMembers() {
    for (const MemberWatch& member : std::exchange(m_members, {})) {
        member.notifier->setEnabled(false);
        member.notifier->deleteLater();
    }
}

void ChildProcess::readLoop(int fd, const ChunkHandler& handler) {
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (m_wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            // The child has ended: hand over what it left in the pipe, at most one pipe's
            // worth, and stop; whatever a descendant writes from now on is not read.
            int left = ::fcntl(fd, F_GETPIPE_SZ);
            if (left <= 0)
                left = 64 * 1024;
            pollfd pending{fd, POLLIN, 0};
            while (left > 0 && ::poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN)) {
                const ssize_t count = ::read(fd, buffer.data(),
                                             std::min<size_t>(size_t(left), size_t(buffer.size())));
                if (count <= 0)
                    break;
                left -= int(count);
                if (handler)
                    handler(QByteArray(buffer.constData(), static_cast<qsizetype>(count)));
            }
            break;
        }
        if (fds[0].revents == 0)
            continue;
        const ssize_t count = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        if (count == 0)
            break; // every writer has closed its end
        if (handler)
            handler(QByteArray(buffer.constData(), static_cast<qsizetype>(count)));
    }
    ::close(fd);
}

void ChildProcess::wakeReaders() {
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void ChildProcess::waitLoop() {
    // Notice the exit without reaping: the process id stays ours until this object goes.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            break;
    }
    // An exit code, or the number of the signal that ended the child.
    const int status = info.si_status;
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_exited = true;
    }
    m_exitCondition.notify_all();
    wakeReaders();
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            m_finishedDelivered = true;
            const QPointer<ChildProcess> self(this);
            Q_EMIT finished(status);
            if (self && m_endGroupOnceEmpty)
                checkGroup();
        },
        Qt::QueuedConnection);
}

bool ChildProcess::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_started && !m_exited;
}

int ChildProcess::terminationStatus() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool ChildProcess::waitForExit(int msecs) {
    std::unique_lock lock(m_mutex);
    if (!m_started)
        return true;
    return m_exitCondition.wait_for(lock, std::chrono::milliseconds(msecs),
                                    [this] { return m_exited; });
}

bool ChildProcess::terminate() {
    return sendSignal(SIGTERM);
}
bool ChildProcess::kill() {
    return sendSignal(SIGKILL);
}

bool ChildProcess::sendSignal(int signalNumber) {
    std::lock_guard lock(m_mutex);
    if (!m_started || m_exited)
        return false;
    // Not reaped yet, so the id is still the child's.
    return ::kill(m_pid, signalNumber) == 0;
}

bool ChildProcess::signalGroup(int signalNumber) {
    std::lock_guard lock(m_mutex);
    if (!m_started || !m_newProcessGroup)
        return false;
    // The group's id is the child's id, which stays reserved until the child is reaped in
    // the destructor.
    return ::kill(-m_pid, signalNumber) == 0;
}
