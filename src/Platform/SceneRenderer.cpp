/*
 * Picks the Qt Quick graphics backend at start-up. Unless ORVNE_RENDERER or QT_QUICK_BACKEND
 * decides, a Probe forks a child that makes an OpenGL context and writes its GL_RENDERER name on a
 * pipe. answer() waits a bounded time for that line, and choose() turns the settings and the
 * answer into a path and a reason. applyAtStart() sets the graphics API from the choice and logs
 * the reason, and finish() kills and reaps the child.
 */
#include "Platform/SceneRenderer.h"

#include "Platform/Log.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SceneRenderer {

namespace {

const QString softwareName = QStringLiteral("software");
const QString openGLName = QStringLiteral("opengl");

// The child's whole life: its own application object, one offscreen context, one line on
// the pipe ("R <renderer>" or "N"), and out at once, without running any destructor or the
// parent's exit handlers.
[[noreturn]] void runChild(int& argc, char** argv, int pipe) {
    // Quiet, and no session-manager client of its own.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // If /dev/null cannot be opened, the inherited streams stay and the probe still runs.
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    ::unsetenv("SESSION_MANAGER");
    // "N" stays the answer unless a renderer name is read below.
    QByteArray line = "N\n";
    {
        QGuiApplication application(argc, argv);
        QOpenGLContext context;
        QOffscreenSurface surface;
        if (context.create()) {
            surface.setFormat(context.format());
            surface.create();
            if (context.makeCurrent(&surface)) {
                const auto* name =
                    reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
                // Newlines in the name become spaces, since the parent reads only up to the first
                // newline.
                if (name)
                    line = QByteArray("R ") + QByteArray(name).replace('\n', ' ') + '\n';
                context.doneCurrent();
            }
        }
        const char* data = line.constData();
        qsizetype left = line.size();
        // Retries after an interrupting signal and carries on after short writes; any other
        // failure gives up, and the parent then sees end of file.
        while (left > 0) {
            const ssize_t written = ::write(pipe, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= written;
        }
        ::_exit(0);
    }
}

} // namespace

Settings settingsFromEnvironment() {
    return {qEnvironmentVariable("ORVNE_RENDERER").trimmed(),
            qEnvironmentVariable("QT_QUICK_BACKEND").trimmed()};
}

bool isProcessorRasteriser(const QString& glRenderer) {
    const QString name = glRenderer.toLower();
    // Matched as lower-case substrings, so any renderer text containing "swrast" counts.
    for (const char* rasteriser :
         {"llvmpipe", "softpipe", "lavapipe", "software rasterizer", "swrast"})
        if (name.contains(QLatin1String(rasteriser)))
            return true;
    return false;
}

bool needsProbe(const Settings& settings) {
    const QString forced = settings.renderer.toLower();
    // Either forcing word, in any case, or any non-empty QT_QUICK_BACKEND makes the probe
    // unneeded.
    return forced != softwareName && forced != openGLName && settings.qtQuickBackend.isEmpty();
}

Choice choose(const Settings& settings, const ProbeAnswer& answer) {
    // Precedence: the two ORVNE_RENDERER words, then QT_QUICK_BACKEND, then the probe's answer.
    const QString forced = settings.renderer.toLower();
    if (forced == softwareName)
        return {Path::Software, QStringLiteral("software, as ORVNE_RENDERER says")};
    if (forced == openGLName)
        return {Path::OpenGL, QStringLiteral("OpenGL, as ORVNE_RENDERER says")};
    if (!settings.qtQuickBackend.isEmpty())
        return {std::nullopt,
                QStringLiteral("as QT_QUICK_BACKEND says (%1)").arg(settings.qtQuickBackend)};
    switch (answer.outcome) {
    case ProbeAnswer::Named:
        if (isProcessorRasteriser(answer.renderer))
            return {Path::Software,
                    QStringLiteral("software, OpenGL here being drawn by the processor (%1)")
                        .arg(answer.renderer)};
        // A named renderer that is not a processor rasteriser gives no path, so applyAtStart sets
        // no graphics API.
        return {std::nullopt, QStringLiteral("OpenGL (%1)").arg(answer.renderer)};
    case ProbeAnswer::NoOpenGL:
        return {Path::Software, QStringLiteral("software, no OpenGL context could be made")};
    case ProbeAnswer::NoAnswer:
        return {std::nullopt, QStringLiteral("OpenGL, its renderer not named within %1 s")
                                  .arg(probeTimeoutMs / 1000)};
    case ProbeAnswer::NotAsked:
        break;
    }
    return {std::nullopt, QStringLiteral("OpenGL")};
}

Probe::Probe(int& argc, char** argv, const Settings& settings) {
    if (!needsProbe(settings))
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_answer = ProbeAnswer{ProbeAnswer::NoAnswer, {}};
        return;
    }
    // The child never returns from runChild; the parent closes the write end so that the child's
    // exit shows up as end of file on the read end.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        runChild(argc, argv, ends[1]);
    }
    ::close(ends[1]);
    // A failed fork is reported as NoAnswer, as a failed pipe is.
    if (child < 0) {
        ::close(ends[0]);
        m_answer = ProbeAnswer{ProbeAnswer::NoAnswer, {}};
        return;
    }
    m_child = child;
    m_pipe = ends[0];
}

Probe::~Probe() {
    finish();
}

ProbeAnswer Probe::answer(int timeoutMs) {
    // The answer is cached, so later calls return it at once, even after finish().
    if (m_answer)
        return *m_answer;
    // No pipe and no cached answer means that no probe was started.
    if (m_pipe < 0)
        return *(m_answer = ProbeAnswer{});
    QByteArray received;
    bool ended = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!received.contains('\n') && !ended) {
        pollfd wait{m_pipe, POLLIN, 0};
        // Each poll waits only for what is left of the deadline; a timeout or poll error leaves
        // the loop with whatever has arrived.
        const int ready = ::poll(&wait, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t got = ::read(m_pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of zero is end of file: the child has exited or died.
        if (got <= 0)
            ended = true;
        else
            received.append(buffer, got);
    }
    ProbeAnswer answer;
    const QByteArray line = received.left(received.indexOf('\n'));
    // Example: "R Foo\n" gives Named "Foo"; "N\n", or end of file before a whole line, gives
    // NoOpenGL; nothing by the deadline gives NoAnswer.
    if (received.contains('\n') && line.startsWith("R "))
        answer = {ProbeAnswer::Named, QString::fromUtf8(line.mid(2)).trimmed()};
    else if (received.contains('\n') || ended)
        // It made no context, or asking OpenGL ended the child.
        answer = {ProbeAnswer::NoOpenGL, {}};
    else
        answer = {ProbeAnswer::NoAnswer, {}};
    m_answer = answer;
    finish();
    return answer;
}

void Probe::finish() {
    if (m_pipe >= 0) {
        ::close(m_pipe);
        m_pipe = -1;
    }
    if (m_child > 0) {
        // Nothing more is wanted of it, whether it has answered or not.
        ::kill(m_child, SIGKILL);
        // The blocking wait reaps the killed child so no zombie is left; an interrupted wait is
        // retried.
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_child = -1;
    }
}

Choice applyAtStart(Probe& probe, const Settings& settings) {
    // The probe is waited on only when the settings leave the choice to it.
    const Choice choice =
        choose(settings, needsProbe(settings) ? probe.answer(probeTimeoutMs) : ProbeAnswer{});
    if (choice.path == Path::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else if (choice.path == Path::OpenGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    Log::line(QStringLiteral("Scene renderer: ") + choice.reason);
    return choice;
}

} // namespace SceneRenderer
