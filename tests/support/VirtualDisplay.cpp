#include "support/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits up to `milliseconds` for the child to end; true once it has been reaped.
bool reaped(pid_t child, int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 10) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno == ECHILD))
            return true;
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

VirtualDisplay::VirtualDisplay() {
    // The number is chosen here, not by Xvfb (-displayfd alone tries 0 upwards): in the test
    // session's own process-id namespace an X server judges a lock file in /tmp by a process
    // id it cannot see, takes the lock for stale and would take over a display of the
    // machine's. A number with a lock file or a socket already is skipped, and when Xvfb
    // cannot start on a number the next is tried.
    for (int number = 100; number < 200 && m_name.isEmpty(); ++number) {
        const QByteArray text = QByteArray::number(number);
        const QByteArray lock = "/tmp/.X" + text + "-lock";
        const QByteArray socket = "/tmp/.X11-unix/X" + text;
        if (::access(lock.constData(), F_OK) == 0 || ::access(socket.constData(), F_OK) == 0)
            continue;
        start(":" + text);
    }
}

void VirtualDisplay::start(const QByteArray& display) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return;
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec: the test may already run threads.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        // Xvfb writes the display number on fd 3 once it listens; its chatter goes nowhere.
        ::dup2(pipeEnds[1], 3);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        const char* const arguments[] = {
            "Xvfb", display.constData(), "-displayfd", "3",   "-screen",
            "0",    "1280x800x24",       "-nolisten",  "tcp", nullptr};
        ::execvp("Xvfb", const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);

    // The number arrives as one line once the server listens; a server that fails to start
    // closes the pipe instead. A minute covers a slow, busy machine.
    QByteArray number;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    while (!number.endsWith('\n') && ::poll(&readable, 1, 60000) > 0) {
        char chunk[16];
        const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        number.append(chunk, int(got));
    }
    ::close(pipeEnds[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        stop(child);
        return;
    }
    m_server = child;
    m_name = QStringLiteral(":") + QString::fromLatin1(number);
}

void VirtualDisplay::stop(pid_t server) {
    ::kill(server, SIGTERM);
    if (!reaped(server, 10000)) {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (m_server <= 0)
        return;
    stop(m_server);
}

bool VirtualDisplay::takeThisProcessWindows() const {
    if (m_name.isEmpty()) {
        qCritical("Xvfb did not start (scripts/deps installs it)");
        return false;
    }
    qputenv("DISPLAY", m_name.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return true;
}
