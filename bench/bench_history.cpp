// The history as it grows: 1,000, 10,000 and 100,000 stored entries (three goals each,
// feedback on every other one, spread over the past years at varied hours), each figure
// beside its floor in the same run. Run with --benchmark_enable_random_interleaving=true so
// that sizes and floors take turns, under a display or offscreen.
// - one history save that merges into an existing entry, beside its floor: one prepared
//   INSERT of a row of the same size in a table like the history's; goal within 1.3x;
// - the first showing of the Insights tab, and of the History tab, in a new window: from the
//   click on its tab button to the first frame that shows its content; the floor is the
//   same switch over a history that exists but holds no entry; goal within 1.5x;
// - the History tab shown again after Insights (every later showing regroups the days);
// - what the tabs compute from the date index: the Insights figures and the History days;
// - reading the date index (the tabs' first read, on a worker), beside reading and decoding
//   the whole history;
// - start-up to the first frame with 100,000 entries: no history entry decoded before it;
// - 100,000 entries in the older form (the whole history as one value) moved into rows: the
//   longest the window's event loop stood still from the first frame until the History tab
//   showed them, and the time from the click on the tab to the entries; moved at the first
//   History click, or at start-up when the file already holds the (empty) history table that a
//   failed move leaves.
#include "BenchWindow.h"
#include "HistoryFixture.h"
#include "Models/HistoryStore.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "QuietReport.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

using BenchWindow::findIn;
using BenchWindow::PauseMeter;
using BenchWindow::waitFor;

const QTimeZone& kZone = HistoryFixture::zone();
const QDateTime kNow = HistoryFixture::now();

// One data folder per size, filled once and kept for the whole run. The tabs are shown at
// the real time, so the histories of the tabs end now.
QString dataHomeFor(int count, bool endingNow = false) {
    static QHash<QPair<int, bool>, std::shared_ptr<QTemporaryDir>> homes;
    const QPair<int, bool> key{count, endingNow};
    if (!homes.contains(key)) {
        auto dir = std::make_shared<QTemporaryDir>();
        HistoryFixture::fill(dir->path(), count,
                             endingNow ? QDateTime::currentDateTime() : HistoryFixture::now());
        homes.insert(key, dir);
    }
    return homes.value(key)->path();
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

void addRange(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    benchmark->ComputeStatistics(
        "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void BM_SaveWithMerge(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    HistoryStore& store = fixture.engine->historyStore();
    const std::vector<HistoryIndexRow>& index = store.index();
    // Merges into an entry in the middle of the history, 10 s after its date.
    const SessionHistoryEntry target = store.entriesAt({index[index.size() / 2].position}).first();
    FocusSession session;
    session.goal = QStringLiteral("middle");
    session.goals = target.goals;
    session.duration = 1500;
    session.endTime = target.sessionDate.addSecs(10);
    const size_t size = index.size();
    for (auto _ : state)
        fixture.engine->saveSessionToHistory(session,
                                             {.overallAssessment = QStringLiteral("assessment")});
    if (store.index().size() != size)
        state.SkipWithError("the save did not merge");
    state.counters["entries"] = double(size);
}
BENCHMARK(BM_SaveWithMerge)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(addRange);

// The floor of a save: one prepared INSERT of a row as large as the merged entry's, with a
// date and an id, into a table with the history's columns and indexes, in its own
// transaction, on a file with the same settings.
void BM_OnePreparedInsert(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    HistoryStore& store = fixture.engine->historyStore();
    const std::vector<HistoryIndexRow>& index = store.index();
    const QByteArray row =
        QJsonDocument(store.entriesAt({index[index.size() / 2].position}).first().toJson())
            .toJson(QJsonDocument::Compact);
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir.path() + QStringLiteral("/floor.sqlite3")).constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE rows (position INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT,"
                 " session_date REAL, entry TEXT NOT NULL);"
                 "CREATE INDEX rows_by_date ON rows (session_date);"
                 "CREATE INDEX rows_by_id ON rows (id);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows (id, session_date, entry) VALUES (?1, ?2, ?3)", -1,
                       &insert, nullptr);
    double date = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_reset(insert);
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, date += 600);
        sqlite3_bind_text(insert, 3, row.constData(), int(row.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.counters["entries"] = double(index.size());
}
BENCHMARK(BM_OnePreparedInsert)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(addRange);

// The application's window, started as main() starts it, once it has drawn its first frame,
// checked its store and been left alone for a moment.
struct AppWindow {
    HistoryFixture::IdleServer server;
    ORVNEApp app{&server};
    QQmlApplicationEngine qml;
    QQuickWindow* window = nullptr;
    int frames = 0;

    bool start(const std::function<void()>& onFirstFrame = {}) {
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        qml.rootContext()->setContextProperty(QStringLiteral("app"), &app);
        qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
        window = qobject_cast<QQuickWindow*>(qml.rootObjects().value(0));
        if (!window)
            return false;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this, onFirstFrame] {
            if (++frames == 1 && onFirstFrame)
                onFirstFrame();
        });
        bool checked = false;
        QObject::connect(&Defaults::standard(), &Defaults::checked, window,
                         [&checked] { checked = true; });
        window->show();
        // Start-up is over once the store's check after the first frame has finished.
        if (!waitFor([&] { return frames > 0 && checked; }))
            return false;
        QElapsedTimer idle;
        idle.start();
        waitFor([&] { return idle.elapsed() > 300; });
        return true;
    }
    // Clicks tab `tab`'s button as a user's click arrives, once nothing waits to be laid out
    // (so the button stands where it is drawn), and returns the milliseconds to the first
    // frame drawn once its screen `name` shows its content; -1 when the click did not select
    // the tab or the content never came.
    double showTab(int tab, const char* name) {
        auto* button = qobject_cast<QQuickItem*>(
            findIn(window->contentItem(), QStringLiteral("tabButton%1").arg(tab)));
        QObject* content = findIn(window->contentItem(), QStringLiteral("contentView"));
        if (!button || !content || !QQuickTest::qWaitForPolish(window))
            return -1;
        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        if (content->property("selectedTab").toInt() != tab)
            return -1;
        int framesAtReady = -1;
        double elapsed = -1;
        waitFor([&] {
            if (framesAtReady < 0) {
                QObject* view = findIn(window->contentItem(), QString::fromLatin1(name));
                QObject* model = view ? view->property("model").value<QObject*>() : nullptr;
                if (model && model->property("ready").toBool())
                    framesAtReady = frames;
            } else if (frames > framesAtReady) {
                elapsed = double(timer.nsecsElapsed()) / 1e6;
                return true;
            }
            return false;
        });
        return elapsed;
    }
};

// state.range(0): the tab (1 Insights, 2 History; 3 History again, after Insights);
// state.range(1): the entries (0: the floor).
void BM_FirstShowing(benchmark::State& state) {
    const int tab = int(state.range(0));
    // A showing that failed once fails every repetition: the later ones stop at once.
    static QSet<QPair<int, int>> failed;
    const QPair<int, int> key{tab, int(state.range(1))};
    if (failed.contains(key)) {
        state.SkipWithError("the tab showed nothing in an earlier repetition");
        return;
    }
    useDataHome(dataHomeFor(int(state.range(1)), true));
    for (auto _ : state) {
        double ms = -1;
        const char* problem = "the tab showed nothing";
        {
            AppWindow app;
            if (!app.start()) {
                problem = "the window did not start";
            } else if (tab == 3) {
                if (app.showTab(1, "insightsView") >= 0 && app.showTab(2, "historyView") >= 0 &&
                    app.showTab(1, "insightsView") >= 0)
                    ms = app.showTab(2, "historyView");
            } else {
                ms = app.showTab(tab, tab == 1 ? "insightsView" : "historyView");
            }
        }
        Defaults::resetStandard();
        if (ms < 0) {
            failed.insert(key);
            state.SkipWithError(problem);
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["entries"] = double(state.range(1));
}
BENCHMARK(BM_FirstShowing)
    ->ArgNames({"tab", "entries"})
    ->ArgsProduct({{1, 2, 3}, {0, 1'000, 10'000, 100'000}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->Apply(addRange);

void BM_InsightsRecomputation(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    HistoryStore& store = fixture.engine->historyStore();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const qint64 cutoff = InsightsStatistics::thirtyDayCutoff(kNow, kZone).toMSecsSinceEpoch();
    for (auto _ : state)
        benchmark::DoNotOptimize(InsightsStatistics::compute(
            store.index(), store.entriesFrom(cutoff), kNow, kZone, locale));
    state.counters["entries"] = double(store.index().size());
}
BENCHMARK(BM_InsightsRecomputation)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

void BM_HistoryGrouping(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    HistoryStore& store = fixture.engine->historyStore();
    size_t groups = 0;
    for (auto _ : state)
        groups = HistoryFormatting::dayGroups(store.index(), kNow, kZone).groups.size();
    state.counters["entries"] = double(store.index().size());
    state.counters["day_groups"] = double(groups);
}
BENCHMARK(BM_HistoryGrouping)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_LoadIndex(benchmark::State& state) {
    useDataHome(dataHomeFor(int(state.range(0))));
    const QString path = Defaults::standardPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryStore(path).index().size());
    Defaults::resetStandard();
}
BENCHMARK(BM_LoadIndex)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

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

void BM_StartupToFirstFrame(benchmark::State& state) {
    useDataHome(dataHomeFor(int(state.range(0))));
    quint64 decodedBeforeFrame = 0;
    for (auto _ : state) {
        const quint64 decoded = HistoryStore::decodedEntries();
        QElapsedTimer timer;
        timer.start();
        HistoryFixture::IdleServer server;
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

// The store of a user whose history is still in the older form: `count` entries of one goal
// each, stored as one value; with `tablesMade` beside the (empty) history tables that a failed
// move leaves. Made once; every run moves a copy of it.
QString olderFormStore(int count, bool tablesMade) {
    static QHash<QPair<int, bool>, std::shared_ptr<QTemporaryDir>> prepared;
    const QPair<int, bool> key{count, tablesMade};
    if (!prepared.contains(key)) {
        auto dir = std::make_shared<QTemporaryDir>();
        const QString path = dir->path() + QStringLiteral("/defaults.sqlite3");
        if (tablesMade) {
            HistoryStore tables(path);
        }
        Defaults defaults(path);
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save(defaults);
        QJsonArray array;
        const QDateTime end = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            SessionHistoryEntry entry;
            entry.sessionDate = end.addSecs(-qint64(i) * 5 * 3600);
            entry.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("goal %1").arg(i),
                                       GoalStatus::completed}};
            entry.duration = 1500;
            array.append(entry.toJson());
        }
        defaults.set(QString::fromLatin1(HistoryStore::legacyKey),
                     QJsonDocument(array).toJson(QJsonDocument::Compact));
        prepared.insert(key, dir);
    }
    return prepared.value(key)->path() + QStringLiteral("/defaults.sqlite3");
}

// state.range(0): 0 the older form alone, moved at the first History click; 1 beside the
// (empty) history table, moved at start-up once the store has been checked.
void BM_OlderFormMove(benchmark::State& state) {
    const bool tablesMade = state.range(0) == 1;
    const int count = int(state.range(1));
    const QString prepared = olderFormStore(count, tablesMade);
    double longest = 0;
    double toEntries = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QDir().mkpath(home.path() + QStringLiteral("/orvne"));
        QFile::copy(prepared, home.path() + QStringLiteral("/orvne/defaults.sqlite3"));
        useDataHome(home.path());
        double pause = -1;
        {
            AppWindow app;
            std::optional<PauseMeter> meter;
            if (!app.start([&meter] { meter.emplace(5); })) {
                state.SkipWithError("the window did not start");
                break;
            }
            auto* button = qobject_cast<QQuickItem*>(
                findIn(app.window->contentItem(), QStringLiteral("tabButton2")));
            if (!button || !QQuickTest::qWaitForPolish(app.window)) {
                state.SkipWithError("no History tab");
                break;
            }
            QElapsedTimer clicked;
            clicked.start();
            QTest::mouseClick(
                app.window, Qt::LeftButton, {},
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            const bool shown = waitFor([&] {
                QObject* view = findIn(app.window->contentItem(), QStringLiteral("historyView"));
                QObject* model = view ? view->property("model").value<QObject*>() : nullptr;
                return model && model->property("entryCount").toInt() == count;
            });
            if (!shown) {
                state.SkipWithError("the moved entries were not shown");
                break;
            }
            toEntries += double(clicked.elapsed());
            pause = meter->take();
        }
        Defaults::resetStandard();
        longest = std::max(longest, pause);
        state.SetIterationTime(pause / 1000.0);
    }
    state.counters["entries"] = double(count);
    state.counters["longest_pause_ms"] = longest;
    state.counters["click_to_entries_ms"] =
        state.iterations() ? toEntries / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_OlderFormMove)
    ->ArgNames({"tables_made", "entries"})
    ->ArgsProduct({{0, 1}, {100'000}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->Apply(addRange);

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
