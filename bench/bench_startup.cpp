// Start-up to the first frame of the window.
//
// BM_FirstFrame, in this process, as main() runs it: the supervisor, the application
// object, the QML engine with the root window, and "launching has finished" (which starts
// the classification server) queued right behind. Measured from before the supervisor is
// made to the window's first swapped frame:
// - with_server: an orvne-server (the test fixture) is found in the working directory, so
//   the start runs its clean-up, its pause and the rest while the window comes up;
// - without_server: none is found, so the start ends at once.
// The two should differ by well under 100 ms: nothing of the start may hold the window up.
//
// BM_NewProcessFirstFrame, from launching a process to its window's first swapped frame,
// each start in a fresh process as a user's start is (the process is this program, run in
// a child mode):
// - app/entries:0 and app/entries:100000: the application over a store with that many
//   history entries, onboarding done, so the window opens on the tabs (goal: 100,000 within
//   1.2 times 0);
// - empty_quick_window: the floor, an empty Qt Quick window of the same size (goal: the
//   application at 0 entries within 2.5 times it).
// The counter in_process_ms is the part after the child's main() began. Run all of them
// interleaved so that load elsewhere on the machine falls on each alike:
//   bench_startup --benchmark_filter=NewProcess --benchmark_repetitions=7
//                 --benchmark_enable_random_interleaving=true
// Measure a user's start under a display, where the application asks OpenGL for its
// renderer's name as it starts and the empty window takes Qt Quick's default renderer (one
// command):
//   scripts/with-test-session xvfb-run -a -s "-screen 0 1280x800x24"
//       bench_startup --benchmark_filter=NewProcess ...
// Without a display the child uses the offscreen platform with Qt Quick's software renderer
// (which skips the renderer probe) unless QT_QPA_PLATFORM says otherwise.
#include "BenchWindow.h"
#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/AppAppearance.h"
#include "Platform/Defaults.h"
#include "Platform/SceneRenderer.h"
#include "Platform/UserNotifications.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "QuietReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

using BenchWindow::waitFor;

void BM_FirstFrame(benchmark::State& state) {
    const bool withServer = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("data"));
        QDir(root.path()).mkpath(QStringLiteral("cwd"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
        Defaults::resetStandard();
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save();
        if (withServer) {
            const QString server = root.path() + QStringLiteral("/cwd/orvne-server");
            QFile::copy(QStringLiteral(ORVNE_FAKE_SERVER), server);
            QFile::setPermissions(server, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            QFile config(root.path() + QStringLiteral("/cwd/orvne-server.json"));
            config.open(QIODevice::WriteOnly);
            config.write("{}");
        }

        QElapsedTimer clock;
        clock.start();
        qint64 firstFrame = -1;
        {
            ServerManager manager({root.path() + QStringLiteral("/share/orvne-server"),
                                   root.path() + QStringLiteral("/app/bin"),
                                   root.path() + QStringLiteral("/cwd"), nullptr});
            SupervisorControl control(manager);
            ORVNEApp app(&control);
            QQmlApplicationEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
            engine.rootContext()->setContextProperty(QStringLiteral("app"), &app);
            engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
            auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
            if (!window) {
                state.SkipWithError("the window did not load");
                return;
            }
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
                if (firstFrame < 0)
                    firstFrame = clock.nsecsElapsed();
            });
            AppDelegate* delegate = app.appDelegate();
            QTimer::singleShot(0, delegate, [delegate, window] {
                delegate->applicationDidFinishLaunching({window});
            });
            if (!waitFor([&] { return firstFrame >= 0; })) {
                state.SkipWithError("no frame was drawn");
                return;
            }
            state.SetIterationTime(double(firstFrame) / 1e9);

            // Not measured: the quit path ends whatever the start has got to.
            bool stopped = false;
            delegate->applicationWillTerminate([&] { stopped = true; });
            waitFor([&] { return stopped; });
            window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_FirstFrame)
    ->ArgName("with_server")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// ---- Each start in a fresh process ----

const char* const kChildFlag = "--first-frame-child";

// `count` finished sessions, one every four hours back from now, three goals each, the
// coach's feedback on every other one.
QList<SessionHistoryEntry> historyEntries(int count) {
    const QString words = QStringLiteral("focus steady progress review outline draft refactor "
                                         "tests notes plan reading writing break energy ");
    const QDateTime now = QDateTime::currentDateTime();
    QList<SessionHistoryEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        SessionHistoryEntry entry;
        entry.sessionDate = now.addSecs(-qint64(count - i) * 4 * 3600);
        for (int g = 0; g < 3; ++g)
            entry.goals.append(SessionGoal{QUuid::createUuid(),
                                           QStringLiteral("goal %1 of session %2").arg(g).arg(i),
                                           static_cast<GoalStatus>((i + g) % 3)});
        entry.duration = 1500;
        if (i % 2 == 0) {
            entry.overallAssessment = words.repeated(4);
            entry.patternsObserved = words.repeated(3);
            entry.suggestions = words.repeated(3);
            entry.motivation = words.repeated(2);
        }
        entry.reflection = words;
        entries.append(entry);
    }
    return entries;
}

// A data folder whose store has onboarding done and `count` history entries; made once per
// count and kept for the whole run.
QString dataHomeWithHistory(int count) {
    static QHash<int, std::shared_ptr<QTemporaryDir>> homes;
    if (!homes.contains(count)) {
        auto dir = std::make_shared<QTemporaryDir>();
        const QString path = dir->path() + QStringLiteral("/orvne/defaults.sqlite3");
        {
            Defaults defaults(path);
            UserPreferences preferences;
            preferences.hasCompletedOnboarding = true;
            preferences.save(defaults);
        }
        if (count > 0)
            HistoryStore(path).append(historyEntries(count));
        homes.insert(count, dir);
    }
    return homes.value(count)->path();
}

// Launches this program in its child mode and returns the time from the launch to the line
// that reports the first frame; `inProcess` gets the child's own part.
std::optional<qint64> launchToFirstFrame(const QString& kind, const QString& dataHome,
                                         qint64* inProcess) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // Under a display the start is a user's: the platform, the renderer probe and OpenGL as
    // they come. Without one, offscreen with the software renderer (no probe).
    const bool display = environment.contains(QStringLiteral("DISPLAY")) ||
                         environment.contains(QStringLiteral("WAYLAND_DISPLAY"));
    if (!display && !environment.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!environment.contains(QStringLiteral("QT_QUICK_BACKEND")))
            environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), kind});
    std::optional<qint64> firstFrame;
    while (!firstFrame && child.waitForReadyRead(60000)) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("first frame ")) {
                firstFrame = clock.nsecsElapsed();
                *inProcess = line.mid(12).toLongLong();
                break;
            }
        }
    }
    // The next start waits until this one has ended.
    if (!child.waitForFinished(60000))
        child.kill();
    child.waitForFinished();
    return firstFrame;
}

void BM_NewProcessFirstFrame(benchmark::State& state, const char* kind) {
    const bool app = qstrcmp(kind, "app") == 0;
    const QString dataHome = dataHomeWithHistory(app ? int(state.range(0)) : 0);
    qint64 inProcess = 0;
    qint64 inProcessTotal = 0;
    for (auto _ : state) {
        const auto elapsed = launchToFirstFrame(QString::fromLatin1(kind), dataHome, &inProcess);
        if (!elapsed) {
            state.SkipWithError("no frame was reported");
            return;
        }
        state.SetIterationTime(double(*elapsed) / 1e9);
        inProcessTotal += inProcess;
    }
    state.counters["in_process_ms"] =
        benchmark::Counter(double(inProcessTotal) / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_NewProcessFirstFrame, app, "app")
    ->ArgName("entries")
    ->Arg(0)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NewProcessFirstFrame, empty_quick_window, "empty")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The child: one start, as main() makes it, or the empty window; prints "first frame <ns
// since main() began>" at the first swapped frame and then quits.
int runChild(int argc, char** argv, const QElapsedTimer& sinceMain) {
    const bool app = qstrcmp(argv[2], "app") == 0;
    // The application chooses its scene renderer as main() does.
    std::optional<SceneRenderer::Probe> rendererProbe;
    if (app)
        rendererProbe.emplace(argc, argv);
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QTemporaryDir nowhere; // no server is found here
    std::unique_ptr<ServerManager> manager;
    std::unique_ptr<SupervisorControl> control;
    std::unique_ptr<ORVNEApp> orvne;
    if (app) {
        AppAppearance::forceLightAppearance();
        manager = std::make_unique<ServerManager>(ServerManager::Options{
            nowhere.path() + QStringLiteral("/share/orvne-server"),
            nowhere.path() + QStringLiteral("/bin"), nowhere.path(), nullptr});
        control = std::make_unique<SupervisorControl>(*manager);
        orvne = std::make_unique<ORVNEApp>(control.get());
        UserNotifications::current();
    }
    QQmlApplicationEngine engine;
    if (app) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("app"), orvne.get());
        const QUrl mainScreen(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml"));
        const QQmlComponent loadedTypes(&engine, mainScreen);
        SceneRenderer::applyAtStart(*rendererProbe);
        engine.load(mainScreen);
    } else {
        engine.loadData("import QtQuick\n"
                        "Window { width: 1000; height: 728; visible: true; color: \"white\" }");
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    bool reported = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &application,
        [&] {
            if (reported)
                return;
            reported = true;
            std::printf("first frame %lld\n", static_cast<long long>(sinceMain.nsecsElapsed()));
            std::fflush(stdout);
            if (orvne)
                orvne->quit();
            else
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    if (app) {
        AppDelegate* delegate = orvne->appDelegate();
        QTimer::singleShot(
            0, delegate, [delegate, window] { delegate->applicationDidFinishLaunching({window}); });
    }
    return application.exec();
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc >= 3 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv, sinceMain);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Log lines stay off the report.
    return runBenchmarksWithQuietOutput(argc, argv);
}
