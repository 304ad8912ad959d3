// The session engine against a store that holds a long history (10,000 entries):
// - one countdown tick with its countdown save, plus one publication of the shared keys;
// - the bytes such a tick writes: the values themselves and the WAL pages SQLite appends;
//   the stored history must not be rewritten by it;
// - one history save that merges into an existing entry (read the entries within the merge
//   window, write one row), and the bytes it adds to the WAL.
#include "Models/FocusSession.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "ViewModels/SessionViewModel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "QuietReport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kHistoryEntries = 10'000;
const QDateTime kFirstEntry(QDate(2024, 1, 1), QTime(9, 0), QTimeZone::utc());

QString filler(int length, int seed) {
    static const QString words = QStringLiteral(
        "focus steady progress review outline draft refactor tests notes plan reading "
        "writing break energy morning afternoon evening deep work shallow tasks email ");
    QString text;
    while (text.size() < length)
        text += words.mid((seed * 7 + text.size()) % (words.size() - 20), 20);
    return text.left(length);
}

// 10,000 entries one hour apart, three goals each; every other entry carries feedback.
QByteArray historyJson() {
    QJsonArray array;
    for (int i = 0; i < kHistoryEntries; ++i) {
        SessionHistoryEntry entry;
        entry.sessionDate = kFirstEntry.addSecs(qint64(i) * 3600);
        for (int g = 0; g < 3; ++g)
            entry.goals.append(SessionGoal{
                QUuid::createUuid(), QStringLiteral("goal %1 of session %2").arg(g).arg(i),
                g == 0 ? std::optional(GoalStatus::completed) : std::nullopt});
        entry.duration = 1500;
        if (i % 2 == 0) {
            entry.overallAssessment = filler(300, i);
            entry.patternsObserved = filler(200, i + 1);
            entry.suggestions = filler(200, i + 2);
            entry.motivation = filler(120, i + 3);
        }
        entry.reflection = filler(80, i + 4);
        array.append(entry.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// A temporary store seeded with the long history, and an engine over it.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock{kFirstEntry.addSecs(qint64(kHistoryEntries) * 3600)};
    std::unique_ptr<UserNotifications> notifications;
    std::unique_ptr<SystemEvents> events;
    std::unique_ptr<SessionViewModel> engine;
    QByteArray seededHistory;

    Fixture() {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        Defaults::resetStandard();
        seededHistory = historyJson();
        // Stored in the older single-value form; the engine's first use of the history moves
        // it into rows.
        Defaults::standard().set(QStringLiteral("SessionHistory"), seededHistory);
        // No notification server: requests simply fail.
        notifications =
            std::make_unique<UserNotifications>(QDBusConnection(QStringLiteral("no-bus")), clock);
        events = std::make_unique<SystemEvents>(QDBusConnection(QStringLiteral("no-bus")));
        engine = std::make_unique<SessionViewModel>(clock, Defaults::standard(), *notifications,
                                                    *events);
        engine->historyStore();
    }
    ~Fixture() {
        engine.reset();
        Defaults::resetStandard();
    }
    QString walPath() const { return Defaults::standard().filePath() + QStringLiteral("-wal"); }
    // A digest of every stored history row.
    QByteArray historyDigest() const {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        sqlite3* db = nullptr;
        sqlite3_stmt* rows = nullptr;
        const QByteArray path = QFile::encodeName(Defaults::standard().filePath());
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT position, entry FROM history ORDER BY position", -1,
                               &rows, nullptr) == SQLITE_OK) {
            while (sqlite3_step(rows) == SQLITE_ROW) {
                hash.addData(QByteArray::number(sqlite3_column_int64(rows, 0)));
                hash.addData(QByteArrayView(static_cast<const char*>(sqlite3_column_blob(rows, 1)),
                                            sqlite3_column_bytes(rows, 1)));
            }
        }
        sqlite3_finalize(rows);
        sqlite3_close(db);
        return hash.result();
    }
    // Moves every WAL frame into the database and empties the WAL file.
    bool truncateWal() const {
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(Defaults::standard().filePath());
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
        // The connection takes the database's WAL mode when it first reads it.
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        int logFrames = 0, checkpointed = 0;
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                 &logFrames, &checkpointed);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    }
    void startLongSession() {
        // Long enough never to run out while measured.
        engine->startSession(engine->createSession(QStringLiteral("write report, review PR"), 1e9));
    }
};

// Bytes of the keys and values one tick and one refresh hand to the store.
double valueBytesPerTick(const FocusSession& session) {
    const QByteArray goal = session.goal.toUtf8();
    const QByteArray goals = session.goalsDisplayString().toUtf8();
    const double countdown = 8 + 8 + 8 + goal.size() + // start, duration, flag, goal text
                             QByteArray("TimerStartTime"
                                        "TimerOriginalDuration"
                                        "TimerIsActive"
                                        "TimerSessionGoal")
                                 .size();
    const double shared = 8 + goals.size() + 36 + 8 + 8 + 8 + 8 +
                          QByteArray("SessionActive"
                                     "SessionGoals"
                                     "SessionId"
                                     "TimeRemaining"
                                     "SessionDuration"
                                     "SessionProgress"
                                     "LastUpdate")
                              .size();
    return countdown + shared;
}

void BM_CountdownTick(benchmark::State& state) {
    Fixture fixture;
    fixture.startLongSession();
    const QByteArray before = fixture.historyDigest();

    for (auto _ : state) {
        fixture.clock.advance(1.0);
        fixture.engine->countdown().tick(); // countdown values and the countdown save
        fixture.engine->updateSharedData(); // the shared keys' refresh of the same second
    }

    // What one tick writes, measured on a WAL emptied just before.
    constexpr int kSampleTicks = 20;
    if (!fixture.truncateWal()) {
        state.SkipWithError("could not checkpoint the WAL");
        return;
    }
    qint64 tickWal = 0, publishWal = 0;
    qint64 size = QFileInfo(fixture.walPath()).size();
    for (int i = 0; i < kSampleTicks; ++i) {
        fixture.clock.advance(1.0);
        fixture.engine->countdown().tick();
        const qint64 afterTick = QFileInfo(fixture.walPath()).size();
        fixture.engine->updateSharedData();
        const qint64 afterPublish = QFileInfo(fixture.walPath()).size();
        // Frames only: the first write also brings the WAL header (32 bytes).
        const auto frames = [](qint64 bytes) { return std::max<qint64>(bytes - 32, 0); };
        tickWal += frames(afterTick) - frames(size);
        publishWal += frames(afterPublish) - frames(afterTick);
        size = afterPublish;
    }
    const double historyBytes = fixture.seededHistory.size();

    if (fixture.historyDigest() != before)
        state.SkipWithError("a tick rewrote the stored history");
    state.counters["value_bytes_per_tick"] = valueBytesPerTick(*fixture.engine->currentSession());
    state.counters["wal_bytes_countdown_save"] = double(tickWal) / kSampleTicks;
    state.counters["wal_bytes_shared_keys"] = double(publishWal) / kSampleTicks;
    state.counters["history_bytes_stored"] = historyBytes;
    state.counters["history_bytes_written_per_tick"] = 0; // the digest check above holds
}
BENCHMARK(BM_CountdownTick)->Unit(benchmark::kMicrosecond);

void BM_HistorySaveWithMerge(benchmark::State& state) {
    Fixture fixture;
    // The same goals as the newest stored entry, ended 10 s after it: merges into it.
    const QList<SessionHistoryEntry> stored = fixture.engine->loadSessionHistory();
    FocusSession session;
    session.goal = QStringLiteral("newest");
    session.goals = stored.last().goals;
    session.duration = 1500;
    session.endTime = stored.last().sessionDate.addSecs(10);
    int merged = 0;

    for (auto _ : state) {
        fixture.engine->saveSessionToHistory(session,
                                             {.overallAssessment = QStringLiteral("assessment")});
        ++merged;
    }

    // What one save writes, measured on a WAL emptied just before.
    constexpr int kSampleSaves = 20;
    if (!fixture.truncateWal()) {
        state.SkipWithError("could not checkpoint the WAL");
        return;
    }
    for (int i = 0; i < kSampleSaves; ++i)
        fixture.engine->saveSessionToHistory(session,
                                             {.overallAssessment = QStringLiteral("assessment")});
    const double walBytes = double(std::max<qint64>(QFileInfo(fixture.walPath()).size() - 32, 0));

    const auto after = fixture.engine->loadSessionHistory();
    if (after.size() != kHistoryEntries)
        state.SkipWithError("the save did not merge");
    state.counters["entries"] = double(after.size());
    state.counters["wal_bytes_per_save"] = walBytes / kSampleSaves;
    state.SetItemsProcessed(merged);
}
BENCHMARK(BM_HistorySaveWithMerge)->Unit(benchmark::kMicrosecond);

// Reading every stored row and decoding it, as the first look at the history does.
void BM_LoadHistory(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        HistoryStore store(Defaults::standard().filePath());
        benchmark::DoNotOptimize(store.entries());
    }
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Log lines stay off the report.
    return runBenchmarksWithQuietOutput(argc, argv);
}
