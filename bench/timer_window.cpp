// The application's window with a focus session running, for measuring and looking at:
//
//   timer_window cpu [seconds]     CPU time of this process with a countdown running and the
//                                  orb pulsing, first shown, then hidden, then minimised,
//                                  each for `seconds` (default 60).
//   timer_window countdown FRACTION [seconds]
//                                  CPU time with the window shown and a one-hour countdown
//                                  restored at launch with FRACTION of it elapsed, and the
//                                  memory in use when the measuring starts.
//   timer_window floor FRACTION [seconds]
//                                  the floor for `countdown`: a window of the same size drawn
//                                  by the software renderer, holding only the countdown text
//                                  (changed once a second) and the orb of that FRACTION as a
//                                  pre-rendered image pulsing at the same rate.
//   timer_window empty [seconds]   an empty Qt Quick window of the same size, shown.
//   timer_window engine [seconds]  the session engine counting down with no window at all.
//   timer_window screenshots DIR   PNGs of the Timer tab and its sheets in DIR.
//   timer_window running DIR FRACTION NAME [paused]
//                                  DIR/NAME.png: a one-hour countdown restored at launch
//                                  with FRACTION of it elapsed (then paused), taken while the
//                                  pulse is at rest; prints the orb's area in the window.
//   timer_window ranout DIR        a countdown restored with seconds left runs out in the
//                                  smallest window: the reflection dismissed, then "Resume".
//   timer_window compare A.png B.png X Y WIDTH HEIGHT [DIFF.png]
//                                  how far two pictures differ within that area; DIFF.png
//                                  shows the area's differences, eight times stronger.
//
// The application's modes start as the application does, choosing the scene renderer the
// same way (ORVNE_RENDERER=software or opengl forces one). Run them under a display
// (bench/timer_cpu.sh uses xvfb-run) with a fresh XDG_DATA_HOME and a private session bus
// (scripts/with-test-session): they write preferences and history. The classification
// server is not started.
#include "BenchWindow.h"
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Defaults.h"
#include "Platform/SceneRenderer.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Timer/DurationChoice.h"
#include "Views/Timer/SessionNotesController.h"
#include "Views/Timer/SessionReflectionController.h"
#include "Views/Timer/TimerScreenController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

using BenchWindow::residentMiB;
using BenchWindow::visibleItem;

std::atomic<int> s_frames{0};
int framesDrawn() {
    return s_frames.load();
}
// Counts the frames a window draws (on the render thread).
void countFrames(QQuickWindow* window) {
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [] { ++s_frames; }, Qt::DirectConnection);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Steps run one after another on the event loop, each after its own wait.
class Script : public QObject {
public:
    void then(int waitMs, std::function<void()> step) {
        m_steps.append({waitMs, nullptr, std::move(step)});
    }
    // After the wait, `step` as soon as `ready` holds (looked at every 5 ms).
    void when(int waitMs, std::function<bool()> ready, std::function<void()> step) {
        m_steps.append({waitMs, std::move(ready), std::move(step)});
    }
    void run() { next(); }

private:
    struct Step {
        int wait;
        std::function<bool()> ready;
        std::function<void()> action;
    };
    void next() {
        if (m_steps.isEmpty()) {
            QCoreApplication::quit();
            return;
        }
        Step step = m_steps.takeFirst();
        QTimer::singleShot(step.wait, this, [this, step = std::move(step)] { attempt(step); });
    }
    void attempt(const Step& step) {
        if (step.ready && !step.ready()) {
            QTimer::singleShot(5, this, [this, step] { attempt(step); });
            return;
        }
        step.action();
        next();
    }
    QList<Step> m_steps;
};

// How far two pictures differ within an area: the largest and the mean difference of a
// colour channel, in levels of 255, and the share of pixels with a channel more than 4 and
// more than 16 levels apart.
int compare(int argc, char* argv[]) {
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: timer_window compare A.png B.png X Y WIDTH HEIGHT [DIFF.png]\n");
        return 2;
    }
    const QImage a = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_RGB32);
    const QRect area =
        QRect(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]))
            .intersected(a.rect())
            .intersected(b.rect());
    if (a.isNull() || b.isNull() || area.isEmpty()) {
        std::fprintf(stderr, "compare: no pictures or no common area\n");
        return 1;
    }
    QImage difference(area.size(), QImage::Format_RGB32);
    difference.fill(Qt::black);
    int largest = 0;
    double total = 0;
    qint64 over4 = 0;
    qint64 over16 = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int red = std::abs(qRed(lineA[x]) - qRed(lineB[x]));
            const int green = std::abs(qGreen(lineA[x]) - qGreen(lineB[x]));
            const int blue = std::abs(qBlue(lineA[x]) - qBlue(lineB[x]));
            const int most = std::max({red, green, blue});
            largest = std::max(largest, most);
            total += red + green + blue;
            over4 += most > 4;
            over16 += most > 16;
            difference.setPixel(
                x - area.left(), y - area.top(),
                qRgb(std::min(255, 8 * red), std::min(255, 8 * green), std::min(255, 8 * blue)));
        }
    }
    if (argc > 8)
        difference.save(QString::fromLocal8Bit(argv[8]));
    const double pixels = double(area.width()) * area.height();
    std::printf("%dx%d pixels: largest difference %d, mean %.2f levels; %.2f %% of pixels more "
                "than 4 levels apart, %.2f %% more than 16\n",
                area.width(), area.height(), largest, total / (3 * pixels), 100.0 * over4 / pixels,
                100.0 * over16 / pixels);
    return 0;
}

// The floor window: what the countdown has to draw at the least, with the software renderer
// repainting only what changes: the time, changed once a second, and the orb of that
// elapsed fraction as a pre-rendered image (its glow, disc and highlight) pulsing as the
// application's does.
const QByteArray floorWindow = R"(
import QtQuick
import Orvane

Window {
    id: window
    required property real fraction
    property int remaining: Math.round(3600 * (1 - fraction))
    width: 1000
    height: 728
    visible: true
    color: "white"

    GlowingOrbModel {
        id: look
        progress: window.fraction
    }
    readonly property real drawnSize: Math.round(look.orbSize * 2) / 2
    readonly property int drawnGlow: Math.round(look.glowRadius)
    readonly property color orbColor: ORVNEStyle.system[look.colorName]

    Item {
        id: orb
        x: 0
        y: 170
        width: window.width
        height: 250
        Item {
            anchors.centerIn: parent
            width: window.drawnSize + 2 * (window.drawnGlow + 2)
            height: width
            scale: pulse.scale
            opacity: look.glowIntensity
            GlowImage {
                anchors.centerIn: parent
                color: window.orbColor
                shapeWidth: window.drawnSize
                shapeHeight: window.drawnSize
                cornerRadius: window.drawnSize / 2
                radius: window.drawnGlow
                drawsShape: true
            }
        }
        Rectangle {
            width: window.drawnSize * 0.6
            height: width
            radius: width / 2
            x: (orb.width - width) / 2 - window.drawnSize * 0.1
            y: (orb.height - height) / 2 - window.drawnSize * 0.1
            color: Qt.rgba(1, 1, 1, 0.3)
            opacity: look.glowIntensity
            antialiasing: true
        }
    }
    OrbPulse {
        id: pulse
        pulsing: true
        running: true
        size: window.drawnSize
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: orb.y + orb.height + 30
        text: {
            const two = n => (n < 10 ? "0" : "") + n
            return two(Math.floor(window.remaining / 3600)) + ":"
                   + two(Math.floor(window.remaining % 3600 / 60)) + ":" + two(window.remaining % 60)
        }
        font: ORVNEStyle.typography.timerDisplay
        color: ORVNEStyle.colors.primaryText
    }
    Timer {
        interval: 1000
        repeat: true
        running: true
        onTriggered: window.remaining -= 1
    }
}
)";

// Measures this process's CPU over `seconds` of wall time and prints one line.
void measure(Script& script, const QString& label, int seconds) {
    struct Start {
        double cpu = 0;
        QElapsedTimer wall;
        int frames = 0;
        double rss = 0;
    };
    auto start = std::make_shared<Start>();
    script.then(2000, [start] { // let the change settle first
        start->rss = residentMiB();
        start->cpu = cpuSeconds();
        start->wall.start();
        start->frames = framesDrawn();
    });
    script.then(seconds * 1000, [start, label] {
        const double cpu = cpuSeconds() - start->cpu;
        const double elapsed = start->wall.elapsed() / 1000.0;
        const double frames = framesDrawn() - start->frames;
        std::printf(
            "%-34s %6.1f s %7.3f s CPU %6.2f %% of a core %6.1f frames/s %6.1f MiB at start\n",
            qPrintable(label), elapsed, cpu, 100.0 * cpu / elapsed, frames / elapsed, start->rss);
        std::fflush(stdout);
    });
}

} // namespace

int main(int argc, char* argv[]) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QStringLiteral("compare"))
        return compare(argc, argv);
    const bool applicationWindow =
        mode == QStringLiteral("cpu") || mode == QStringLiteral("countdown") ||
        mode == QStringLiteral("screenshots") || mode == QStringLiteral("running") ||
        mode == QStringLiteral("ranout");
    // The application's window chooses its scene renderer as the application does.
    std::optional<SceneRenderer::Probe> rendererProbe;
    if (applicationWindow)
        rendererProbe.emplace(argc, argv);

    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QStringList args = application.arguments();
    const auto secondsAt = [&args](int index) {
        return args.value(index).toInt() > 0 ? args.value(index).toInt() : 60;
    };
    const int seconds = secondsAt(2);
    const double fraction = args.value(2).toDouble();
    Script script;

    if (mode == QStringLiteral("empty")) {
        QQuickWindow window;
        window.resize(1000, 700);
        countFrames(&window);
        window.show();
        measure(script, QStringLiteral("empty Qt Quick window, shown"), seconds);
        script.run();
        return application.exec();
    }
    if (mode == QStringLiteral("floor")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(floorWindow, QUrl(QStringLiteral("floor.qml")));
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{QStringLiteral("fraction"), fraction}}));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        countFrames(window);
        measure(script, QStringLiteral("floor at %1 %").arg(fraction * 100), secondsAt(3));
        script.run();
        return application.exec();
    }
    if (mode == QStringLiteral("engine")) {
        // The session engine alone, no window: its own once-a-second work.
        SessionViewModel sessionEngine;
        sessionEngine.startSession(
            sessionEngine.createSession(QStringLiteral("Write the report"), 3600));
        measure(script, QStringLiteral("countdown running, no window"), seconds);
        script.run();
        return application.exec();
    }
    if (!applicationWindow) {
        std::fprintf(stderr, "usage: timer_window cpu [seconds] | countdown FRACTION [seconds] | "
                             "floor FRACTION [seconds] | empty [seconds] | engine [seconds] | "
                             "screenshots DIR | running DIR FRACTION NAME [paused] | ranout DIR | "
                             "compare A.png B.png X Y WIDTH HEIGHT [DIFF.png]\n");
        return 2;
    }

    UserPreferences preferences = UserPreferences::load();
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    if (mode == QStringLiteral("running") || mode == QStringLiteral("countdown") ||
        mode == QStringLiteral("ranout")) {
        // The countdown the engine saves every second, as if the application had been
        // relaunched part-way through an hour (4 s before its end to see it run out).
        const double duration = 3600;
        const double elapsed =
            mode == QStringLiteral("ranout")
                ? duration - 4
                : args.value(mode == QStringLiteral("running") ? 3 : 2).toDouble() * duration;
        const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(-qint64(elapsed * 1000));
        Defaults::standard().write({
            {QString::fromLatin1(Countdown::timerStartTimeKey), JsonForm::referenceSeconds(start)},
            {QString::fromLatin1(Countdown::timerOriginalDurationKey), duration},
            {QString::fromLatin1(Countdown::timerIsActiveKey), true},
            {QString::fromLatin1(Countdown::timerSessionGoalKey),
             QStringLiteral("Write the quarterly report, Review the pull request")},
        });
    }

    // The application's supervisor; nothing here starts the classification server.
    SupervisorControl server(ServerManager::shared());
    ORVNEApp app(&server);
    QQmlApplicationEngine engine;
    SceneRenderer::applyAtStart(*rendererProbe);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &app);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    AppDelegate::styleWindow(window);
    countFrames(window);
    window->show();
    SessionViewModel* sessionEngine = app.appDelegate()->sessionViewModel();
    TimerScreenController* timer = TimerScreenController::of(sessionEngine);
    const QString rendererName =
        window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software
            ? QStringLiteral("software")
            : QStringLiteral("OpenGL");

    // The flow the user goes through: Start Session, a duration, the goals, the arrow.
    const auto startSession = [&script, timer](int minutes, const QString& goals) {
        script.then(300, [timer, minutes] {
            timer->startSessionPressed();
            timer->durationChoice()->tapPreset(minutes);
            timer->durationChoice()->pressContinue();
        });
        script.then(800, [timer, goals] {
            timer->sessionNotes()->setSessionGoal(goals);
            timer->sessionNotes()->start();
        });
    };

    if (mode == QStringLiteral("cpu")) {
        startSession(60, QStringLiteral("Write the report, Review the pull request"));
        measure(script, QStringLiteral("countdown running, window shown"), seconds);
        script.then(0, [window] { window->hide(); });
        measure(script, QStringLiteral("countdown running, window hidden"), seconds);
        script.then(0, [window] { window->showMinimized(); });
        measure(script, QStringLiteral("countdown running, minimised"), seconds);
        script.run();
        return application.exec();
    }
    if (mode == QStringLiteral("countdown")) {
        measure(script, QStringLiteral("%1 at %2 %").arg(rendererName).arg(fraction * 100),
                secondsAt(3));
        script.run();
        return application.exec();
    }

    // Screenshots.
    const QDir dir(args.value(2, QStringLiteral(".")));
    if (mode == QStringLiteral("ranout")) {
        const auto save = [window, dir](const QString& name) {
            window->grabWindow().save(dir.filePath(name + QStringLiteral(".png")));
        };
        script.then(0, [window] { window->resize(window->minimumSize()); });
        // Run out, reflection 0.5 s later, dismissed as with Escape.
        script.then(6000, [timer] { timer->setShowSessionReflection(false); });
        script.then(1200, [save] { save(QStringLiteral("timer-17-minimum-window-ran-out")); });
        script.then(0, [timer] { timer->toggleTimer(); });
        script.then(1200, [save] { save(QStringLiteral("timer-18-ran-out-resume")); });
        script.run();
        return application.exec();
    }
    if (mode == QStringLiteral("running")) {
        const QString name = args.value(4);
        const bool paused = args.value(5) == QStringLiteral("paused");
        if (paused)
            script.then(3000, [timer] { timer->toggleTimer(); });
        // Taken once the tab has faded in and while the disc is at its resting size, so that
        // pictures taken with either renderer show the same moment of the pulse.
        script.when(
            paused ? 1500 : 4000,
            [window] {
                QQuickItem* disc = visibleItem(window->contentItem(), QStringLiteral("orbDisc"));
                if (!disc || disc->scale() != 1.0)
                    return false;
                for (QQuickItem* item = disc->parentItem(); item; item = item->parentItem())
                    if (item->opacity() != 1.0)
                        return false;
                return true;
            },
            [window, dir, name] {
                window->grabWindow().save(dir.filePath(name + QStringLiteral(".png")));
                QQuickItem* disc = visibleItem(window->contentItem(), QStringLiteral("orbDisc"));
                const QRectF area = disc->mapRectToScene(disc->boundingRect());
                std::printf("%s: orb area %d %d %d %d\n", qPrintable(name), int(area.x()),
                            int(area.y()), int(std::ceil(area.width())),
                            int(std::ceil(area.height())));
                std::fflush(stdout);
            });
        script.run();
        return application.exec();
    }
    const auto shoot = [&script, window, dir](const QString& name, int waitMs = 1200) {
        script.then(waitMs, [window, dir, name] {
            window->grabWindow().save(dir.filePath(name + QStringLiteral(".png")));
        });
    };
    const auto step = [&script](std::function<void()> action, int waitMs = 100) {
        script.then(waitMs, std::move(action));
    };

    // The first frames under Xvfb take a while; the tab has faded in by 3 s.
    shoot(QStringLiteral("timer-1-setup"), 3000);
    step([timer] { timer->startSessionPressed(); });
    shoot(QStringLiteral("timer-2-duration-sheet"));
    step([timer] {
        timer->durationChoice()->toggleCustomInput();
        timer->durationChoice()->setCustomDuration(QStringLiteral("4"));
    });
    shoot(QStringLiteral("timer-3-duration-custom-message"));
    step([timer] {
        timer->durationChoice()->setCustomDuration(QStringLiteral("50"));
        timer->durationChoice()->pressSet();
    });
    shoot(QStringLiteral("timer-4-duration-custom-set"));
    step([timer] { timer->durationChoice()->pressContinue(); });
    step(
        [timer] {
            timer->sessionNotes()->setSessionGoal(QStringLiteral(
                "Write the quarterly report, Review the pull request, Plan tomorrow"));
        },
        800);
    shoot(QStringLiteral("timer-5-goal-sheet"));
    step([timer] { timer->sessionNotes()->start(); });
    shoot(QStringLiteral("timer-6-running-start"), 1500);
    step([timer] { timer->toggleTimer(); });
    shoot(QStringLiteral("timer-9-paused"), 900);
    step([timer] { timer->toggleTimer(); });
    step([timer] { timer->resetTimer(); }, 600);
    shoot(QStringLiteral("timer-10-reflection-goals"));
    step([timer] {
        SessionReflectionController* reflection = timer->sessionReflection();
        GoalEvaluationModel* goals = reflection->goals();
        const QStringList outcomes = {QStringLiteral("completed"),
                                      QStringLiteral("partially_completed"),
                                      QStringLiteral("not_completed")};
        for (int i = 0; i < goals->count(); ++i)
            reflection->chooseStatus(
                goals->data(goals->index(i), GoalEvaluationModel::GoalIdRole).toString(),
                outcomes.value(i));
        reflection->setReflection(QStringLiteral("Good focus until lunch; the review took "
                                                 "longer than planned."));
    });
    shoot(QStringLiteral("timer-11-reflection-rated"));
    step([timer] { timer->sessionReflection()->close(); });
    step([timer] { timer->setSelectedDuration(1500); });
    step([timer] {
        timer->startSessionPressed();
        timer->durationChoice()->pressContinue();
    });
    step(
        [timer] {
            timer->sessionNotes()->setSessionGoal(QStringLiteral(",,,"));
            timer->sessionNotes()->start();
        },
        800);
    step([timer] { timer->resetTimer(); }, 600);
    shoot(QStringLiteral("timer-12-reflection-no-goals"));
    step([timer] { timer->sessionReflection()->close(); });
    step([window] { window->resize(window->minimumSize()); });
    shoot(QStringLiteral("timer-13-minimum-window-setup"));
    step([timer] {
        timer->startSessionPressed();
        timer->durationChoice()->pressContinue();
    });
    step(
        [timer] {
            timer->sessionNotes()->setSessionGoal(
                QStringLiteral("Write the quarterly report, Review the pull request"));
            timer->sessionNotes()->start();
        },
        800);
    shoot(QStringLiteral("timer-15-minimum-window-running"), 1500);
    step([timer] { timer->toggleTimer(); });
    shoot(QStringLiteral("timer-16-minimum-window-paused"), 900);
    step([timer] { timer->resetTimer(); });
    shoot(QStringLiteral("timer-14-minimum-window-reflection"));
    script.run();
    return application.exec();
}
