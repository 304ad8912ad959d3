// The application's window with a focus session running, for measuring and looking at:
//
//   timer_window cpu [seconds]     CPU time of this process with a countdown running and the
//                                  orb pulsing, first shown, then hidden, then minimised,
//                                  each for `seconds` (default 60).
//   timer_window empty [seconds]   the floor: an empty Qt Quick window of the same size,
//                                  shown for `seconds`.
//   timer_window engine [seconds]  the session engine counting down with no window at all.
//   timer_window screenshots DIR   PNGs of the Timer tab and its sheets in DIR.
//   timer_window running DIR FRACTION NAME
//                                  DIR/NAME.png: a one-hour countdown restored at launch
//                                  with FRACTION of it elapsed.
//   timer_window ranout DIR        a countdown restored with seconds left runs out in the
//                                  smallest window: the reflection dismissed, then "Resume".
//
// Run it under a display (bench/timer_cpu.sh uses xvfb-run) with a fresh XDG_DATA_HOME and
// a private session bus (scripts/with-test-session): it writes preferences and history.
// The classification server is not started.
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Defaults.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Timer/DurationChoice.h"
#include "Views/Timer/SessionNotesController.h"
#include "Views/Timer/SessionReflectionController.h"
#include "Views/Timer/TimerScreenController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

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
    void then(int waitMs, std::function<void()> step) { m_steps.append({waitMs, std::move(step)}); }
    void run() { next(); }

private:
    void next() {
        if (m_steps.isEmpty()) {
            QCoreApplication::quit();
            return;
        }
        auto [wait, step] = m_steps.takeFirst();
        QTimer::singleShot(wait, this, [this, step = std::move(step)] {
            step();
            next();
        });
    }
    QList<std::pair<int, std::function<void()>>> m_steps;
};

// Measures this process's CPU over `seconds` of wall time and prints one line.
void measure(Script& script, const QString& label, int seconds) {
    struct Start {
        double cpu = 0;
        QElapsedTimer wall;
        int frames = 0;
    };
    auto start = std::make_shared<Start>();
    script.then(2000, [start] { // let the change settle first
        start->cpu = cpuSeconds();
        start->wall.start();
        start->frames = framesDrawn();
    });
    script.then(seconds * 1000, [start, label] {
        const double cpu = cpuSeconds() - start->cpu;
        const double elapsed = start->wall.elapsed() / 1000.0;
        const double frames = framesDrawn() - start->frames;
        std::printf("%-34s %6.1f s %7.3f s CPU %6.2f %% of a core %6.1f frames/s\n",
                    qPrintable(label), elapsed, cpu, 100.0 * cpu / elapsed, frames / elapsed);
        std::fflush(stdout);
    });
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QStringList args = application.arguments();
    const QString mode = args.value(1);
    const int seconds = args.value(2).toInt() > 0 ? args.value(2).toInt() : 60;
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
    if (mode == QStringLiteral("engine")) {
        // The session engine alone, no window: its own once-a-second work.
        SessionViewModel sessionEngine;
        sessionEngine.startSession(
            sessionEngine.createSession(QStringLiteral("Write the report"), 3600));
        measure(script, QStringLiteral("countdown running, no window"), seconds);
        script.run();
        return application.exec();
    }
    if (mode != QStringLiteral("cpu") && mode != QStringLiteral("screenshots") &&
        mode != QStringLiteral("running") && mode != QStringLiteral("ranout")) {
        std::fprintf(stderr, "usage: timer_window cpu [seconds] | empty [seconds] | "
                             "engine [seconds] | screenshots DIR | running DIR FRACTION NAME | "
                             "ranout DIR\n");
        return 2;
    }

    UserPreferences preferences = UserPreferences::load();
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    if (mode == QStringLiteral("running") || mode == QStringLiteral("ranout")) {
        // The countdown the engine saves every second, as if the application had been
        // relaunched part-way through an hour (4 s before its end to see it run out).
        const double duration = 3600;
        const double elapsed =
            mode == QStringLiteral("ranout") ? duration - 4 : args.value(3).toDouble() * duration;
        const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(-qint64(elapsed * 1000));
        Defaults::standard().write({
            {QString::fromLatin1(SessionViewModel::timerStartTimeKey),
             JsonForm::referenceSeconds(start)},
            {QString::fromLatin1(SessionViewModel::timerOriginalDurationKey), duration},
            {QString::fromLatin1(SessionViewModel::timerIsActiveKey), true},
            {QString::fromLatin1(SessionViewModel::timerSessionGoalKey),
             QStringLiteral("Write the quarterly report, Review the pull request")},
        });
    }

    // The application's supervisor; nothing here starts the classification server.
    SupervisorControl server(ServerManager::shared());
    ORVNEApp app(&server);
    QQmlApplicationEngine engine;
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
        script.then(4000, [window, dir, name] {
            window->grabWindow().save(dir.filePath(name + QStringLiteral(".png")));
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
