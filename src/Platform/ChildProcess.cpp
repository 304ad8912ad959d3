#include "Platform/ChildProcess.h"

#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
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

} // namespace

ChildProcess::ChildProcess(QObject* parent) : QObject(parent) {}

ChildProcess::~ChildProcess() {
    if (m_started) {
        if (isRunning())
            kill();
        if (m_waiter.joinable())
            m_waiter.join();
        // The readers stop at the end of their streams; a descendant that still holds a
        // pipe open must not keep us here, so wake them as well.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        if (m_stdoutReader.joinable())
            m_stdoutReader.join();
        if (m_stderrReader.joinable())
            m_stderrReader.join();
    }
    closeFd(m_pidfd);
    closeFd(m_wakeFd);
}

void ChildProcess::setProgram(const QString& program) {
    m_program = program;
}
void ChildProcess::setArguments(const QStringList& arguments) {
    m_arguments = arguments;
}
void ChildProcess::setEnvironment(const QStringList& environment) {
    m_environment = environment;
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

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return fail(errno, QStringLiteral("pipe"));
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        return fail(code, QStringLiteral("pipe"));
    }
    auto closePipes = [&] {
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        closeFd(errPipe[0]);
        closeFd(errPipe[1]);
    };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    // The child starts with default signal handling and nothing blocked, whatever this
    // process has set up for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const QByteArray path = QFile::encodeName(m_program);
    QStringList argv = m_arguments;
    argv.prepend(m_program);
    CStringArray argvArray(argv);
    CStringArray envArray(m_environment);

    pid_t pid = -1;
    const int spawnResult = ::posix_spawn(&pid, path.constData(), &actions, &attributes,
                                          argvArray.data(), envArray.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnResult != 0) {
        closePipes();
        return fail(spawnResult, QStringLiteral("launching"));
    }

    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    m_pid = pid;
    m_started = true;
    // Nobody else reaps our children, so the pid still names our child here even if it has
    // already exited.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);

    const int outFd = outPipe[0];
    const int errFd = errPipe[0];
    m_stdoutReader = std::thread([this, outFd] { readLoop(outFd, m_stdoutHandler); });
    m_stderrReader = std::thread([this, errFd] { readLoop(errFd, m_stderrHandler); });
    m_waiter = std::thread([this] { waitLoop(); });
    return true;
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
            // Asked to stop: hand over what is already in the pipe, then end.
            pollfd pending{fd, POLLIN, 0};
            while (::poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN)) {
                const ssize_t count = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
                if (count <= 0)
                    break;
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
            break; // the child closed its end
        if (handler)
            handler(QByteArray(buffer.constData(), static_cast<qsizetype>(count)));
    }
    ::close(fd);
}

void ChildProcess::waitLoop() {
    // Wait for the exit without reaping, so the process id stays ours while a signal may
    // still be sent; then mark the child as ended and reap it under the same lock.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            break;
    }
    int status = 0;
    {
        std::lock_guard lock(m_mutex);
        int raw = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(m_pid, &raw, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == m_pid) {
            if (WIFEXITED(raw))
                status = WEXITSTATUS(raw);
            else if (WIFSIGNALED(raw))
                status = WTERMSIG(raw);
        }
        m_status = status;
        m_exited = true;
    }
    m_exitCondition.notify_all();
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            m_finishedDelivered = true;
            Q_EMIT finished(status);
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
    if (m_pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, m_pidfd, signalNumber, nullptr, 0) == 0;
    // Without a pidfd the lock still keeps this safe: the child is not reaped before
    // m_exited is set, so m_pid cannot have been handed to another process yet.
    return ::kill(m_pid, signalNumber) == 0;
}
