// A long day in one process: the application's window while one day takes many whole
// sessions, one after another, for measuring whether memory and the window's pauses grow
// with the day:
//
//   history_soak prepare DIR ENTRIES    fills the data folder DIR with ENTRIES history entries
//                                       that end yesterday evening (HistoryFixture), checked
//                                       once, so that today starts empty.
//   history_soak run DIR shown|hidden [SESSIONS]
//                                       starts the application over DIR as main() starts it,
//                                       shows the History tab and, for "hidden", goes back to
//                                       the Timer tab; then runs SESSIONS (default 300) whole
//                                       sessions through the session engine as the screens
//                                       do (start, the reflection's goal outcomes, the
//                                       feedback sheet's save with the four feedback texts and
//                                       the reflection, the end of the session), each step
//                                       from the event loop as clicks come, a few tens of
//                                       milliseconds apart. Every 50 sessions it
//                                       prints the resident memory, the longest pause of the main
//                                       thread over those 50 sessions (the longest gap between
//                                       turns of a 2 ms timer, less its interval) and the History
//                                       cards that exist. For "hidden" it then shows History once
//                                       more and prints the same after that showing.
//
// Run it under a display (bench/history_soak.sh uses xvfb-run) in a private session bus
// (scripts/with-test-session). The classification server is not started.
#include "BenchWindow.h"
#include "HistoryFixture.h"
#include "OrvneApp.h"
#include "ViewModels/SessionViewModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

using BenchWindow::findIn;
using BenchWindow::PauseMeter;
using BenchWindow::residentMiB;

int countIn(QQuickItem* root, const QString& name) {
    if (!root)
        return 0;
    int count = root->objectName() == name ? 1 : 0;
    for (QQuickItem* child : root->childItems())
        count += countIn(child, name);
    return count;
}

// Steps run one after another from the application's event loop, as clicks and timers run in
// the application, so that what a step lets go of is deleted between steps as it is there.
class Steps {
public:
    // `step` runs `ms` after the one before has run.
    void then(int ms, std::function<void()> step) { m_steps.push_back({ms, std::move(step), {}}); }
    // The next step waits until `done` holds (looked at every 20 ms; the run fails when it
    // does not hold within 2 minutes).
    void until(std::function<bool()> done) { m_steps.push_back({20, {}, std::move(done)}); }
    void start() { next(0); }

private:
    struct Step {
        int ms;
        std::function<void()> step;
        std::function<bool()> done;
    };
    void next(size_t at) {
        if (at == m_steps.size()) {
            QCoreApplication::exit(0);
            return;
        }
        QTimer::singleShot(m_steps[at].ms, Qt::PreciseTimer, [this, at] { run(at); });
    }
    void run(size_t at) {
        Step& step = m_steps[at];
        if (step.done) {
            if (!m_waiting.isValid())
                m_waiting.start();
            if (!step.done()) {
                if (m_waiting.elapsed() > 120'000) {
                    std::fprintf(stderr, "history_soak: a step waited in vain\n");
                    QCoreApplication::exit(1);
                } else {
                    QTimer::singleShot(20, [this, at] { run(at); });
                }
                return;
            }
            m_waiting.invalidate();
        } else {
            step.step();
        }
        next(at + 1);
    }

    std::vector<Step> m_steps;
    QElapsedTimer m_waiting;
};

int run(bool shown, int sessions) {
    HistoryFixture::IdleServer server;
    ORVNEApp app(&server);
    QQmlApplicationEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
    qml.rootContext()->setContextProperty(QStringLiteral("app"), &app);
    qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
    auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().value(0));
    if (!window)
        return 1;
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    window->show();

    QObject* content = nullptr;
    SessionViewModel* engine = nullptr;
    const char* mode = shown ? "shown" : "hidden";
    const auto historyReady = [&] {
        QObject* view = findIn(window->contentItem(), QStringLiteral("historyView"));
        QObject* model = view ? view->property("model").value<QObject*>() : nullptr;
        return model && model->property("ready").toBool();
    };
    const auto cards = [&] { return countIn(window->contentItem(), "historyEntryCard"); };
    std::unique_ptr<PauseMeter> pauses;
    const QString reflection =
        QStringLiteral("Steady work; the second goal took longer than planned.");

    Steps steps;
    steps.until([&] { return frames > 0; });
    steps.then(2000, [&] {
        content = findIn(window->contentItem(), QStringLiteral("contentView"));
        engine = app.appDelegate()->sessionViewModel();
        if (!content || !engine)
            QCoreApplication::exit(1);
        else
            content->setProperty("selectedTab", 2);
    });
    steps.until(historyReady);
    steps.then(1500, [&] {
        if (!shown)
            content->setProperty("selectedTab", 0);
    });
    steps.then(1500, [&] {
        pauses = std::make_unique<PauseMeter>(2);
        std::printf("History %s, sessions 0: %.1f MiB, %d cards\n", mode, residentMiB(), cards());
        std::fflush(stdout);
    });
    for (int i = 1; i <= sessions; ++i) {
        // Each step as the screens make it, with the event loop turning between them.
        steps.then(60, [&, i] {
            engine->startSession(engine->createSession(
                QStringLiteral("Write section %1, Review notes %1, Plan next step %1").arg(i),
                1500));
        });
        steps.then(30, [&] {
            QHash<QUuid, GoalStatus> statuses;
            const QList<SessionGoal> goals = engine->currentSession()->goals;
            for (qsizetype g = 0; g < goals.size(); ++g)
                statuses.insert(goals[g].id, GoalStatus(g % 3));
            engine->updateGoalStatuses(statuses);
            engine->saveReflection(reflection);
        });
        steps.then(30, [&, i] {
            engine->saveSessionToHistory(*engine->currentSession(),
                                         {.overallAssessment = HistoryFixture::filler(300, i),
                                          .patternsObserved = HistoryFixture::filler(200, i + 1),
                                          .suggestions = HistoryFixture::filler(200, i + 2),
                                          .motivation = HistoryFixture::filler(120, i + 3),
                                          .reflection = reflection});
            engine->endSession(reflection, true);
        });
        if (i % 50 == 0)
            steps.then(300, [&, i] {
                std::printf("History %s, sessions %d: %.1f MiB, longest pause %.0f ms, %d cards\n",
                            mode, i, residentMiB(), pauses->take(), cards());
                std::fflush(stdout);
            });
    }
    if (!shown) {
        steps.then(0, [&] {
            pauses->take();
            content->setProperty("selectedTab", 2);
        });
        steps.until(historyReady);
        steps.then(1500, [&] {
            std::printf("History hidden, shown again after %d sessions: %.1f MiB, longest pause "
                        "%.0f ms, %d cards\n",
                        sessions, residentMiB(), pauses->take(), cards());
        });
    }
    steps.start();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("prepare")) {
        const QDateTime now = QDateTime::currentDateTime();
        HistoryFixture::fill(args[2], args[3].toInt(),
                             QDateTime(now.date().addDays(-1), QTime(21, 0)));
        return 0;
    }
    if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("run") &&
        (args[3] == QLatin1String("shown") || args[3] == QLatin1String("hidden"))) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(args[2]));
        return run(args[3] == QLatin1String("shown"), args.size() == 5 ? args[4].toInt() : 300);
    }
    std::fprintf(stderr,
                 "usage: history_soak prepare DIR ENTRIES | run DIR shown|hidden [SESSIONS]\n");
    return 2;
}
