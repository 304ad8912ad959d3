// The history as it grows: 1,000, 10,000 and 100,000 stored entries (three goals each,
// feedback on every other one, spread over the past years at varied hours).
// - one history save that merges into an existing entry, with the entries kept in memory
//   (as once a history tab was shown): goal under 2 ms at every size;
// - the Insights recomputation: streaks, 30-day shares, productive times, the 52-week grid,
//   month labels and the yearly total from one snapshot: goal under 10 ms at 10,000;
// - the History grouping: day groups, their labels and order;
// - reading and decoding the whole history, as the first look at a tab does on a worker;
// - start-up to the first frame with 100,000 entries: the window with its tabs, the engine
//   made, and no history entry decoded before that frame.
#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "Services/ServerControl.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/History/HistoryFormatting.h"
#include "Views/Insights/InsightsStatistics.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "QuietReport.h"

#include <benchmark/benchmark.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

const QTimeZone kZone("Europe/Berlin");
const QDateTime kNow(QDate(2026, 3, 4), QTime(18, 30), kZone);

QString filler(int length, int seed) {
    static const QString words = QStringLiteral(
        "focus steady progress review outline draft refactor tests notes plan reading "
        "writing break energy morning afternoon evening deep work shallow tasks email ");
    QString text;
    while (text.size() < length)
        text += words.mid((seed * 7 + text.size()) % (words.size() - 20), 20);
    return text.left(length);
}

// `count` entries, about six a day going back from now, oldest first.
QList<SessionHistoryEntry> makeEntries(int count) {
    QList<SessionHistoryEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        SessionHistoryEntry entry;
        const int back = count - 1 - i;
        entry.sessionDate = kNow.addSecs(-qint64(back) * 4 * 3600 - (i * 137) % 3000);
        for (int g = 0; g < 3; ++g)
            entry.goals.append(SessionGoal{
                QUuid::createUuid(), QStringLiteral("goal %1 of session %2").arg(g).arg(i),
                (i + g) % 4 == 3 ? std::nullopt
                                 : std::optional(static_cast<GoalStatus>((i + g) % 3))});
        entry.duration = 1500;
        if (i % 2 == 0) {
            entry.overallAssessment = filler(300, i);
            entry.patternsObserved = filler(200, i + 1);
            entry.suggestions = filler(200, i + 2);
            entry.motivation = filler(120, i + 3);
        }
        entry.reflection = filler(80, i + 4);
        entries.append(entry);
    }
    return entries;
}

// One data folder per size, filled once and kept for the whole run.
QString dataHomeFor(int count) {
    static QHash<int, std::shared_ptr<QTemporaryDir>> homes;
    if (!homes.contains(count)) {
        auto dir = std::make_shared<QTemporaryDir>();
        const QString path = dir->path() + QStringLiteral("/orvne/defaults.sqlite3");
        {
            Defaults defaults(path); // the store's tables, as the application makes them
            UserPreferences preferences;
            preferences.hasCompletedOnboarding = true;
            preferences.save(defaults);
        }
        HistoryStore(path).append(makeEntries(count));
        homes.insert(count, dir);
    }
    return homes.value(count)->path();
}

void useDataHome(const QString& home) {
    qputenv("XDG_DATA_HOME", home.toUtf8());
    Defaults::resetStandard();
}

// An engine over the store of one size.
struct Fixture {
    ManualClock clock{kNow};
    UserNotifications notifications{QDBusConnection(QStringLiteral("no-bus")), clock};
    SystemEvents events{QDBusConnection(QStringLiteral("no-bus"))};
    std::unique_ptr<SessionViewModel> engine;

    explicit Fixture(int count) {
        useDataHome(dataHomeFor(count));
        engine =
            std::make_unique<SessionViewModel>(clock, Defaults::standard(), notifications, events);
    }
    ~Fixture() {
        engine.reset();
        Defaults::resetStandard();
    }
};

void BM_SaveWithMerge(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    const QList<SessionHistoryEntry> entries = fixture.engine->loadSessionHistory();
    // Merges into an entry in the middle of the history, 10 s after its date.
    const SessionHistoryEntry& target = entries[entries.size() / 2];
    FocusSession session;
    session.goal = QStringLiteral("middle");
    session.goals = target.goals;
    session.duration = 1500;
    session.endTime = target.sessionDate.addSecs(10);
    const qsizetype size = entries.size();
    for (auto _ : state)
        fixture.engine->saveSessionToHistory(session,
                                             {.overallAssessment = QStringLiteral("assessment")});
    if (fixture.engine->loadSessionHistory().size() != size)
        state.SkipWithError("the save did not merge");
    state.counters["entries"] = double(size);
}
BENCHMARK(BM_SaveWithMerge)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_InsightsRecomputation(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    const QList<SessionHistoryEntry> entries = fixture.engine->loadSessionHistory();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (auto _ : state)
        benchmark::DoNotOptimize(InsightsStatistics::compute(entries, kNow, kZone, locale));
    state.counters["entries"] = double(entries.size());
}
BENCHMARK(BM_InsightsRecomputation)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

void BM_HistoryGrouping(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    const QList<SessionHistoryEntry> entries = fixture.engine->loadSessionHistory();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    qsizetype groups = 0;
    for (auto _ : state)
        groups = HistoryFormatting::groupedEntries(entries, kNow, kZone, locale).size();
    state.counters["entries"] = double(entries.size());
    state.counters["day_groups"] = double(groups);
}
BENCHMARK(BM_HistoryGrouping)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_LoadWholeHistory(benchmark::State& state) {
    useDataHome(dataHomeFor(int(state.range(0))));
    const QString path = Defaults::standardPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryStore(path).entries());
    Defaults::resetStandard();
}
BENCHMARK(BM_LoadWholeHistory)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// A supervisor that never runs anything.
class IdleServer : public ServerControl {
public:
    using ServerControl::ServerControl;
    bool isRunning() const override { return false; }
    QString serverError() const override { return {}; }
    void startServer() override {}
    void stopServer() override {}
    void restartServer() override {}
    void updateAPIKey(const QString&, QObject*, KeyCompletion) override {}
    void getAPIKey(QObject*, KeyCompletion) override {}
    void stopForQuit(QObject*, std::function<void()> done) override { done(); }
};

void BM_StartupToFirstFrame(benchmark::State& state) {
    useDataHome(dataHomeFor(int(state.range(0))));
    quint64 decodedBeforeFrame = 0;
    for (auto _ : state) {
        const quint64 decoded = HistoryStore::decodedEntries();
        QElapsedTimer timer;
        timer.start();
        IdleServer server;
        ORVNEApp app(&server);
        QQmlApplicationEngine qml;
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        qml.rootContext()->setContextProperty(QStringLiteral("app"), &app);
        qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().value(0));
        if (!window) {
            state.SkipWithError("the window did not load");
            return;
        }
        QEventLoop loop;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
        window->show();
        loop.exec();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        decodedBeforeFrame += HistoryStore::decodedEntries() - decoded;
        if (app.sessionViewModelsCreated() != 1)
            state.SkipWithError("the tabs were not shown");
    }
    state.counters["entries"] = double(state.range(0));
    state.counters["entries_decoded_before_first_frame"] = double(decodedBeforeFrame);
    Defaults::resetStandard();
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    // Log lines stay off the report.
    return runBenchmarksWithQuietOutput(argc, argv);
}
