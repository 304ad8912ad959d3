// Start-up to the first frame of the window, as main() runs it: the supervisor, the
// application object, the QML engine with the root window, and "launching has finished"
// (which starts the classification server) queued right behind. Measured from before the
// supervisor is made to the window's first swapped frame:
// - with_server: an orvne-server (the test fixture) is found in the working directory, so
//   the start runs its clean-up, its pause and the rest while the window comes up;
// - without_server: none is found, so the start ends at once.
// The two should differ by well under 100 ms: nothing of the start may hold the window up.
// Run it where a display is available, e.g. under xvfb-run.
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Defaults.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "QuietReport.h"

#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Runs the event loop until `done` or 60 s have passed.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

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

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Log lines stay off the report.
    return runBenchmarksWithQuietOutput(argc, argv);
}
