// The history store on a real SQLite file: moving the older single-value history into
// rows (and a move that fails, on a full disk or a refused row), the kept copy of the older
// value, entries that cannot be read, a write the file refuses, the merge window over many
// rows, the date index following the store's writes, rows written by other programs or an
// earlier version checked once, and a writer process killed in the
// middle of its saves.
#include "Models/HistoryStore.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"
#include "support/Patience.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Before main(), so that every thread inherits it: the small disks are mounted in it.
const QString s_privateMounts = enterPrivateMounts();

const QDateTime kBase(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

SessionGoal goal(const QString& text, std::optional<GoalStatus> status = std::nullopt) {
    return SessionGoal{QUuid::createUuid(), text, status};
}

SessionHistoryEntry entryAt(const QDateTime& date, const QString& goalText,
                            const QString& reflection = QString()) {
    SessionHistoryEntry entry;
    entry.sessionDate = date;
    entry.goals = {goal(goalText, GoalStatus::completed)};
    entry.duration = 1500;
    entry.reflection = reflection;
    return entry;
}

QStringList goalTexts(const QList<SessionHistoryEntry>& entries) {
    QStringList texts;
    for (const SessionHistoryEntry& entry : entries)
        texts.append(entry.goals.isEmpty() ? QString() : entry.goals.first().text);
    return texts;
}

QList<QDateTime> indexDates(const std::vector<HistoryIndexRow>& index) {
    QList<QDateTime> dates;
    for (const HistoryIndexRow& row : index)
        dates.append(QDateTime::fromMSecsSinceEpoch(row.msecs, QTimeZone::utc()));
    return dates;
}

// Runs SQL straight on the store file, as damage or another program would.
bool execSql(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QVariant sqlValue(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    QVariant result;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) == SQLITE_INTEGER)
            result = sqlite3_column_int64(statement, 0);
        else
            result = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// The store's values with their types and bytes, and how many rows each history table has.
QByteArray storeDump(const QString& path) {
    return sqlValue(path, "SELECT (SELECT group_concat(key || '=' || typeof(value) || ':' || "
                          "hex(value), ',') FROM (SELECT * FROM defaults ORDER BY key)) || '|' || "
                          "(SELECT count(*) FROM history) || '|' || "
                          "(SELECT count(*) FROM history_unreadable)")
        .toByteArray();
}

// `count` entries in the older form, the whole history as one value, each carrying `padding`
// characters so that moving them needs room; stored through `defaults`, whose journal then goes
// into the file (the store is closed and opened again).
// Stored as a blob, as ORVNE writes it, or as text, as another program may have left it.
QList<SessionHistoryEntry> storeOlderForm(int count, int padding, QChar filler = QLatin1Char('r'),
                                          bool asText = false) {
    QList<SessionHistoryEntry> old;
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        old.append(entryAt(kBase.addSecs(-qint64(i) * 3600), QStringLiteral("older goal %1").arg(i),
                           QString(padding, filler)));
        array.append(old.last().toJson());
    }
    const QByteArray value = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (asText)
        Defaults::standard().set(HistoryStore::legacyKey, QString::fromUtf8(value));
    else
        Defaults::standard().set(HistoryStore::legacyKey, value);
    Defaults::resetStandard();
    return old;
}

qint64 fileSize(const QString& path) {
    return QFileInfo::exists(path) ? QFileInfo(path).size() : 0;
}

QByteArray storedText(const SessionHistoryEntry& entry) {
    return QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
}

// The room that moving `old`, stored by storeOlderForm() as the only history, asks for on a store
// of `pageSize`-byte pages; -1 for entries that this count does not fit. The entries are alike in
// size, none of them near a page: each page holds as many rows as fit whole, and every batch ends
// at its count of entries (64 for the first, 256 for each after it), well before its bound of
// text (256 KiB, 1 MiB). At each batch's commit the disk holds the rows moved so far (their
// pages, and 128 bytes a row for the indexes, the mark and the table's inner pages) beside the
// batch's journal: a frame (the page and a 24-byte header) for each page it writes (its rows'
// pages, 2 that the batch before left partly filled, 2 of the indexes and marks for each of its
// rows and 2 more, up to all of theirs, and 8 for the inner pages, the schema and the move's
// record) and, in the first batch's, for each page of the value it renames and 16 more. The room
// needed is the most of these, and 1 MiB and 16 bytes a row to spare.
qint64 roomTheMoveNeeds(const QList<SessionHistoryEntry>& old, qint64 pageSize) {
    const auto varint = [](qint64 value) {
        int size = 1;
        for (; value >= 0x80 && size < 9; value >>= 7)
            ++size;
        return size;
    };
    const qint64 count = old.size();
    qint64 valueBytes = count + 1; // the brackets and commas of the array
    qint64 perPage = 0;
    for (const SessionHistoryEntry& entry : old) {
        const qint64 text = storedText(entry).size();
        valueBytes += text;
        // A row's record: its header (its size and the types of the position, id, date and
        // entry), the 36-character id, the 8-byte date and the entry; in its page, also its size,
        // its key (4 bytes at most) and a 2-byte pointer to it.
        const qint64 record = 4 + varint(2 * text + 13) + 36 + 8 + text;
        const qint64 inPage = (pageSize - 8) / (varint(record) + 4 + record + 2);
        if (record > pageSize - 35 || (perPage != 0 && inPage != perPage) ||
            text * 64 >= 256 * 1024 || text * 256 >= 1024 * 1024)
            return -1;
        perPage = inPage;
    }
    const auto pagesOf = [perPage](qint64 rows) { return (rows + perPage - 1) / perPage; };
    const qint64 frame = pageSize + 24;
    const qint64 indexPages = count * 128 / pageSize + 2;
    const qint64 renamed = (valueBytes / (pageSize - 4) + 16) * frame;
    qint64 peak = renamed;
    for (qint64 from = 0, end = std::min<qint64>(64, count); from < count;
         from = end, end = std::min<qint64>(end + 256, count)) {
        const qint64 rows = end - from;
        const qint64 journal =
            (pagesOf(end) - pagesOf(from) + 2 + std::min(2 * rows + 2, indexPages) + 8) * frame +
            (from == 0 ? renamed : 0);
        peak = std::max(peak, pagesOf(end) * pageSize + end * 128 + journal);
    }
    return peak + 1024 * 1024 + 16 * count;
}

// Why the move does not begin, as the store says it: what it needs in MB rounded up and what is
// free rounded down, with `decimals` decimals; no room at all is "0 bytes".
QString lacksRoomText(qint64 needed, qint64 free, int decimals) {
    const auto megabytes = [decimals](qint64 bytes, bool up) {
        if (bytes == 0)
            return QStringLiteral("0 bytes");
        if (bytes < 1'000'000 || bytes >= 1'000'000'000)
            return QStringLiteral("(%1 bytes, not in MB)").arg(bytes);
        qint64 step = 1;
        for (int i = decimals; i < 6; ++i)
            step *= 10;
        const qint64 steps = up ? (bytes + step - 1) / step : bytes / step;
        return QLocale().toString(double(steps) * double(step) / 1e6, 'f', decimals) +
               QStringLiteral(" MB");
    };
    return QStringLiteral("the disk lacks room: the move needs %1 free, %2 are")
        .arg(megabytes(needed, true), megabytes(free, false));
}

// The writer process: saves into the store at argv's path until it is killed, printing
// "saved <n>" after each save that was written. Every third save merges into the previous
// entry; each carries a long reflection so that a save spans several pages.
int runWriter(const QString& path) {
    HistoryStore store(path);
    const QString filler(20'000, QLatin1Char('x'));
    for (int n = 0;; ++n) {
        const bool merge = n % 3 == 2;
        const int entry = merge ? n - 1 : n;
        const QDateTime date = kBase.addSecs(qint64(entry) * 1000 + (merge ? 10 : 0));
        const auto result =
            store.save({.sessionDate = date,
                        .goals = {goal(QStringLiteral("entry %1").arg(entry))},
                        .duration = 1500,
                        .overallAssessment = merge ? QStringLiteral("merged %1").arg(n) : QString(),
                        .reflection = filler + QString::number(n)});
        if (!result.written || result.merged != merge)
            return 2;
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}

// The mover process: opens the history at the given path, whose older form it moves, and stops
// for good where ORVNE_MOVE_STOP says, to be killed there: "row <n>" in the middle of the batch
// that writes row n, "commit <n>" once that batch has committed and before its journal is given
// back. It prints "stopped" then. The trigger "gate" on the history's rows calls gate().
std::atomic<qint64> s_lastRow{0};
qint64 s_stopAt = 0;
bool s_stopAtCommit = false;

[[noreturn]] void stopForGood() {
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int afterCommit(void*, sqlite3*, const char*, int) {
    if (s_stopAtCommit && s_lastRow >= s_stopAt)
        stopForGood();
    return SQLITE_OK;
}

void gate(sqlite3_context* context, int, sqlite3_value** values) {
    // Set here, in place of SQLite's own, which each connection takes once it is open.
    sqlite3_wal_hook(sqlite3_context_db_handle(context), afterCommit, nullptr);
    s_lastRow = sqlite3_value_int64(values[0]);
    if (!s_stopAtCommit && s_lastRow >= s_stopAt)
        stopForGood();
    sqlite3_result_null(context);
}

int addGate(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_create_function(db, "gate", 1, SQLITE_UTF8, nullptr, gate, nullptr, nullptr);
    return SQLITE_OK;
}

int runMover(const QString& path, const QString& stop) {
    s_stopAtCommit = stop.startsWith(QLatin1String("commit "));
    s_stopAt = stop.section(QLatin1Char(' '), 1).toLongLong();
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&addGate));
    HistoryStore store(path);
    QObject::connect(&store, &HistoryStore::movingChanged, &store, [&store] {
        if (!store.isMoving())
            QCoreApplication::exit(3); // never to be reached
    });
    return QCoreApplication::exec();
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void singleValueHistoryMovesIntoRows_data();
    void singleValueHistoryMovesIntoRows();
    void unreadableSingleValueIsKeptAside();
    void keptValueIsTheStoredOneUnderAFreeName_data();
    void keptValueIsTheStoredOneUnderAFreeName();
    void failedMoveLeavesTheStoreAndIsTriedAgain_data();
    void failedMoveLeavesTheStoreAndIsTriedAgain();
    void olderFormOnAFullDiskIsShownAndLeavesNoJournal_data();
    void olderFormOnAFullDiskIsShownAndLeavesNoJournal();
    void olderFormMovesOnAWorker();
    void moveOnANearlyFullDiskLeavesRoomForTheNextStart_data();
    void moveOnANearlyFullDiskLeavesRoomForTheNextStart();
    void writesHeldDuringTheMoveOutliveItsFailure();
    void refusedWriteStopsEveryWriteToTheFile();
    void damagedRowIsKeptAsideWhileTheRestReads();
    void mergeWindowAmongManyRows_data();
    void mergeWindowAmongManyRows();
    void indexFollowsWrites();
    void loadOnWorkerTakesInWritesMadeMeanwhile();
    void rowsWrittenElsewhereAreCheckedOnce();
    void historyOfAnEarlierVersionIsCheckedOnce();
    void rowReadAfterDamageIsLeftOut();
    void updateReflection();
    void killDuringSavesLosesNothing();
    void moveFailedPartOfTheWayKeepsWhatMovedAndGoesOn();
    void killDuringTheMoveLosesNothing();
};

void TestHistoryStore::singleValueHistoryMovesIntoRows_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("said");
    QTest::newRow("five") << 5 << "📱 Moved 5 history entries into rows";
    QTest::newRow("one") << 1 << "📱 Moved 1 history entry into rows";
}

void TestHistoryStore::singleValueHistoryMovesIntoRows() {
    QFETCH(int, count);
    QFETCH(QString, said);
    ScopedDataHome home;
    QList<SessionHistoryEntry> old;
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        SessionHistoryEntry entry = entryAt(kBase.addDays(-i), QStringLiteral("goal %1").arg(i),
                                            QStringLiteral("thoughts %1").arg(i));
        entry.goals.append(goal(QStringLiteral("second"), std::nullopt));
        entry.overallAssessment = QStringLiteral("assessment %1").arg(i);
        old.append(entry);
        array.append(entry.toJson());
    }
    const QByteArray value = QJsonDocument(array).toJson(QJsonDocument::Compact);
    Defaults& defaults = Defaults::standard();
    QVERIFY(defaults.set(HistoryStore::legacyKey, value));

    LogCapture log;
    {
        HistoryStore store(defaults.filePath());
        QVERIFY(store.isMoving()); // on a worker
        QTRY_VERIFY(!store.isMoving());
        const QList<SessionHistoryEntry> entries = store.entries();
        QCOMPARE(entries.size(), count);
        for (int i = 0; i < count; ++i) { // order, ids and every field as they were
            QCOMPARE(entries[i].toJson(), old[i].toJson());
            QCOMPARE(entries[i].id, old[i].id);
        }
        QCOMPARE(store.unreadableCount(), 0);
    }
    // The old value stays, under a new key; the old key is gone, so nothing moves twice.
    QVERIFY(!defaults.contains(HistoryStore::legacyKey));
    const QStringList kept = defaults.keys().filter(QStringLiteral("SessionHistory.migrated-"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(*defaults.data(kept.first()), value);
    QCOMPARE(log.linesStartingWith(said).size(), 1);
    HistoryStore again(defaults.filePath());
    QCOMPARE(again.entries().size(), count);
    QCOMPARE(storedHistoryRows().size(), count);
}

void TestHistoryStore::unreadableSingleValueIsKeptAside() {
    ScopedDataHome home;
    Defaults& defaults = Defaults::standard();
    const QByteArray damaged("[{\"id\": \"not json");
    QVERIFY(defaults.set(HistoryStore::legacyKey, damaged));
    LogCapture log;
    HistoryStore store(defaults.filePath());
    QTRY_VERIFY(!store.isMoving());
    QVERIFY(store.entries().isEmpty());
    QCOMPARE(store.unreadableCount(), 1);
    QVERIFY(store.hasStoredHistory()); // it existed: never seeded over
    QCOMPARE(sqlValue(defaults.filePath(), "SELECT value FROM history_unreadable").toByteArray(),
             damaged);
    const QStringList kept = defaults.keys().filter(QStringLiteral("SessionHistory.migrated-"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(*defaults.data(kept.first()), damaged);
    QCOMPARE(log.linesStartingWith(QStringLiteral("⚠️")).size(), 1);

    // The next save adds to an empty list and leaves the kept value alone.
    QVERIFY(store.save({.sessionDate = kBase, .goals = {goal("a")}, .duration = 1500}).written);
    QCOMPARE(store.entries().size(), 1);
    QCOMPARE(store.unreadableCount(), 1);
    QCOMPARE(*defaults.data(kept.first()), damaged);
}

void TestHistoryStore::keptValueIsTheStoredOneUnderAFreeName_data() {
    QTest::addColumn<QString>("value"); // as SQL
    QTest::addColumn<bool>("readable");
    QTest::newRow("integer") << "42" << false;
    QTest::newRow("real") << "1e300" << false;
    QTest::newRow("null") << "NULL" << false;
    QTest::newRow("text that is not UTF-8") << "CAST(X'C328' AS TEXT)" << false;
    QTest::newRow("blob") << "X'00FF'" << false;
    QTest::newRow("empty history as text") << "'[]'" << true;
}

// Whatever the older value is, its kept copy is that value as stored; a name taken already
// keeps its own value and the copy takes the next free one.
void TestHistoryStore::keptValueIsTheStoredOneUnderAFreeName() {
    QFETCH(QString, value);
    QFETCH(bool, readable);
    ScopedDataHome home;
    ManualClock clock(kBase);
    const QString path = Defaults::standard().filePath();
    const QString base = QStringLiteral("SessionHistory.migrated-20260302T090000.000Z");
    QVERIFY(Defaults::standard().set(base, QByteArray("kept earlier")));
    QVERIFY(execSql(
        path, QStringLiteral("INSERT INTO defaults VALUES ('SessionHistory', %1)").arg(value)));
    const auto typed = [&](const QString& where) {
        return sqlValue(path, QStringLiteral("SELECT group_concat(typeof(value) || ':' || "
                                             "hex(value)) FROM %1")
                                  .arg(where))
            .toByteArray();
    };
    const QByteArray stored = typed("defaults WHERE key = 'SessionHistory'");

    HistoryStore store(path, clock);
    QTRY_VERIFY(!store.isMoving());
    QCOMPARE(store.failure(), QString());
    QCOMPARE(typed(QStringLiteral("defaults WHERE key = '%1-2'").arg(base)), stored);
    QCOMPARE(typed(QStringLiteral("defaults WHERE key = '%1'").arg(base)),
             QByteArray("blob:") + QByteArray("kept earlier").toHex().toUpper());
    QCOMPARE(typed("defaults WHERE key = 'SessionHistory'"), QByteArray());
    // A value that is no history is also kept aside with the history's unreadable entries.
    QCOMPARE(typed("history_unreadable"), readable || value == "NULL" ? QByteArray() : stored);
    QVERIFY(store.hasStoredHistory());
}

void TestHistoryStore::failedMoveLeavesTheStoreAndIsTriedAgain_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("full disk") << "full disk"
                               << "database or disk is full";
    QTest::newRow("refused row") << "trigger"
                                 << "refused by a trigger";
}

void TestHistoryStore::failedMoveLeavesTheStoreAndIsTriedAgain() {
    QFETCH(QString, cause);
    QFETCH(QString, message);
    ScopedDataHome home;
    Defaults& defaults = Defaults::standard();
    const QString path = defaults.filePath();
    {
        HistoryStore earlier(path); // the history's tables, as any earlier start left them
    }
    // An older history that needs room to move.
    QList<SessionHistoryEntry> old;
    QJsonArray array;
    for (int i = 0; i < 5; ++i) {
        old.append(entryAt(kBase.addDays(i), QStringLiteral("goal %1").arg(i),
                           QString(20'000, QLatin1Char('x'))));
        array.append(old.last().toJson());
    }
    QVERIFY(
        defaults.set(HistoryStore::legacyKey, QJsonDocument(array).toJson(QJsonDocument::Compact)));
    if (cause == "trigger")
        QVERIFY(execSql(path, "CREATE TRIGGER refuse BEFORE INSERT ON history "
                              "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END"));
    const QByteArray before = storeDump(path);

    {
        LogCapture log;
        std::optional<FullDiskForNewConnections> full;
        if (cause == "full disk")
            full.emplace();
        HistoryStore store(path);
        QTRY_VERIFY(!store.isMoving());
        full.reset();
        QCOMPARE(store.failure(),
                 QStringLiteral("its history could not be converted to the current format (%1)")
                     .arg(message));
        QCOMPARE(storeDump(path), before);
        QCOMPARE(log.linesStartingWith(QStringLiteral("❌ The history at ")).size(), 1);

        // The older entries are shown as they are; nothing is written or seeded over them.
        const QList<SessionHistoryEntry> shown = store.entries();
        QCOMPARE(shown.size(), old.size());
        for (qsizetype i = 0; i < old.size(); ++i)
            QCOMPARE(shown[i].toJson(), old[i].toJson());
        QVERIFY(store.hasStoredHistory());
        QVERIFY(!store.claimSeeding());
        QVERIFY(!store.save({.sessionDate = kBase, .goals = {goal("later")}, .duration = 1500})
                     .written);
        QCOMPARE(storeDump(path), before);
    }

    // The next start moves it.
    QVERIFY(execSql(path, "DROP TRIGGER IF EXISTS refuse"));
    HistoryStore store(path);
    QTRY_VERIFY(!store.isMoving());
    QCOMPARE(store.failure(), QString());
    QCOMPARE(goalTexts(store.entries()), goalTexts(old));
    QCOMPARE(storedHistoryRows().size(), old.size());
    QVERIFY(!defaults.contains(HistoryStore::legacyKey));
    QVERIFY(!store.claimSeeding());
}

// On a disk with no room to move the older form (a real one, filled by another file), whether
// the history's tables cannot even be made, the rows do not fit, or the disk was full before the
// store opened, which then only reads: the older entries are shown all the same, the store says
// why and how much room the move needs (worked out here from the entries' sizes and the file's
// pages), and the disk has the room it had. With room again, the next start moves them.
void TestHistoryStore::olderFormOnAFullDiskIsShownAndLeavesNoJournal_data() {
    QTest::addColumn<bool>("tablesMade");
    QTest::addColumn<qint64>("roomLeft"); // a whole number of pages of 4 KiB or of 64 KiB
    QTest::addColumn<bool>("storeWrites");
    QTest::newRow("an older version's file, no room for the tables") << false << qint64(0) << true;
    QTest::newRow("tables made, the rows do not fit") << true << qint64(1024 * 1024) << true;
    QTest::newRow("no room at all, not even for the store to write") << false << qint64(0) << false;
}

void TestHistoryStore::olderFormOnAFullDiskIsShownAndLeavesNoJournal() {
    QFETCH(bool, tablesMade);
    QFETCH(qint64, roomLeft);
    QFETCH(bool, storeWrites);
    ScopedDataHome home;
    const QString path = Defaults::standardPath();
    SmallDisk disk(QFileInfo(path).absolutePath(), 24 * 1024 * 1024);
    if (!disk.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
    if (tablesMade) {
        HistoryStore earlier(path);
    }
    const QList<SessionHistoryEntry> old = storeOlderForm(600, 3000); // about 2 MB
    const qint64 needed = roomTheMoveNeeds(old, sqlValue(path, "PRAGMA page_size").toLongLong());
    QVERIFY(needed > 0);
    if (!storeWrites)
        QVERIFY(disk.fill(roomLeft));
    Defaults& defaults = Defaults::standard();
    QCOMPARE(defaults.isOpen(), storeWrites);
    if (storeWrites)
        QVERIFY(disk.fill(roomLeft));
    const qint64 freeBefore = disk.freeBytes();
    QCOMPARE(freeBefore, roomLeft);
    const qint64 journalBefore = fileSize(path + "-wal");

    std::shared_ptr<HistoryStore> store = HistoryStore::shared(defaults);
    QTRY_VERIFY(!store->isMoving());
    const QString cannotMove =
        QStringLiteral("its history could not be converted to the current format (%1)")
            .arg(lacksRoomText(needed, roomLeft, 1));
    QCOMPARE(store->failure(),
             storeWrites ? cannotMove
                         : Defaults::fullDiskReason() + QStringLiteral(", and ") + cannotMove);
    QTRY_COMPARE(goalTexts(store->entries()), goalTexts(old));
    QCOMPARE(store->index().size(), size_t(old.size()));
    QVERIFY(!store->claimSeeding());
    // Nothing changed, nothing left behind.
    QCOMPARE(storedHistoryRows(), QList<QByteArray>());
    QVERIFY(defaults.contains(HistoryStore::legacyKey));
    QVERIFY2(fileSize(path + "-wal") <= journalBefore,
             qPrintable(QStringLiteral("journal of %1 bytes, %2 before the move")
                            .arg(fileSize(path + "-wal"))
                            .arg(journalBefore)));
    QVERIFY2(disk.freeBytes() >= freeBefore,
             qPrintable(QStringLiteral("%1 bytes free, %2 before the move")
                            .arg(disk.freeBytes())
                            .arg(freeBefore)));

    // The next start, with room again.
    disk.release();
    store.reset();
    Defaults::resetStandard();
    store = HistoryStore::shared(Defaults::standard());
    QTRY_VERIFY(!store->isMoving());
    QCOMPARE(store->failure(), QString());
    QCOMPARE(storedHistoryRows().size(), old.size());
    QCOMPARE(goalTexts(store->entries()), goalTexts(old));
    QVERIFY(!Defaults::standard().contains(HistoryStore::legacyKey));
}

// The move runs on a worker: while another program keeps the file's write lock, the thread
// that opened the store goes on (its timers fire), and the move follows once the lock goes.
// What the key-value store holds back while the move runs reads back as it will be stored, and
// is written once the move ends; when the move fails, it is kept (it was reported done) and
// written when the store is opened again.
void TestHistoryStore::writesHeldDuringTheMoveOutliveItsFailure() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    { HistoryStore earlier(path); }
    storeOlderForm(50, 100);
    QVERIFY(execSql(path, "CREATE TRIGGER refuse BEFORE INSERT ON history "
                          "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END"));
    Defaults& defaults = Defaults::standard();
    StoreLockHolder lock(path, StoreLockHolder::Write);
    QVERIFY(lock.isLocked());
    std::shared_ptr<HistoryStore> store = HistoryStore::shared(defaults);
    QVERIFY(store->isMoving());

    QVERIFY(defaults.set(QStringLiteral("flag"), true));
    QVERIFY(defaults.set(QStringLiteral("count"), 7));
    QVERIFY(defaults.write(
        {{QStringLiteral("text"), QStringLiteral("first")}, {QStringLiteral("ratio"), 0.5}}));
    QVERIFY(defaults.set(QStringLiteral("text"), QStringLiteral("last")));
    const auto readsAsStored = [&defaults] {
        return defaults.boolean(QStringLiteral("flag")) &&
               defaults.integer(QStringLiteral("count")) == 7 &&
               defaults.doubleValue(QStringLiteral("ratio")) == 0.5 &&
               defaults.string(QStringLiteral("text")) == QStringLiteral("last");
    };
    QVERIFY(readsAsStored());

    lock.release();
    QTRY_VERIFY(!store->isMoving());
    QVERIFY(!store->failure().isEmpty());
    QVERIFY(readsAsStored());
    QCOMPARE(sqlValue(path, "SELECT count(*) FROM defaults WHERE key = 'count'").toInt(), 0);

    QVERIFY(execSql(path, "DROP TRIGGER refuse"));
    QVERIFY(defaults.reopen());
    QTRY_VERIFY(!store->isMoving());
    QCOMPARE(store->failure(), QString());
    QCOMPARE(sqlValue(path, "SELECT value FROM defaults WHERE key = 'count'").toInt(), 7);
    QCOMPARE(sqlValue(path, "SELECT value FROM defaults WHERE key = 'text'").toString(),
             QStringLiteral("last"));
    QCOMPARE(sqlValue(path, "SELECT value FROM defaults WHERE key = 'flag'").toInt(), 1);
    QVERIFY(readsAsStored());
    QCOMPARE(storedHistoryRows().size(), 50);
}

// A move on a nearly full disk, as a user's: 2,000 older entries of about 1.3 KB (2.6 MB) on a
// 16 MB disk with room for their rows beside the value but not for seven times the value, or on a
// disk with room for far more. It moves, gives its journal back, and the store goes on writing,
// and so does the next start. With less room than its rows need (counted in bytes, also for
// characters of three bytes each), it does not begin: the store says how much room the move needs
// (worked out here from the entries' sizes and the file's pages) and how much there is, the
// older entries are shown, and the disk keeps its room. The rooms left where it does not begin
// are whole multiples of 64 KiB, so that a disk of pages of 4 KiB or of 64 KiB has exactly that
// much free.
void TestHistoryStore::moveOnANearlyFullDiskLeavesRoomForTheNextStart_data() {
    QTest::addColumn<qint64>("diskSize");
    QTest::addColumn<qint64>("roomLeft");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<int>("padding");
    QTest::addColumn<QChar>("filler");
    QTest::addColumn<int>("decimals"); // of the sizes the store says, when it does not move
    QTest::newRow("room for the rows, not for seven times the value")
        << qint64(16 * 1024 * 1024) << qint64(13'800'000) << true << 1150 << QChar(u'r') << 0;
    QTest::newRow("room for the whole move")
        << qint64(48 * 1024 * 1024) << qint64(40'000'000) << true << 1150 << QChar(u'r') << 0;
    QTest::newRow("no room for the rows")
        << qint64(16 * 1024 * 1024) << qint64(46 * 64 * 1024) << false << 1150 << QChar(u'r') << 1;
    // About the same size in characters, stored as text in characters of three bytes each: room
    // for the rows counted in characters, not in bytes.
    QTest::newRow("room counted in characters, not in bytes")
        << qint64(16 * 1024 * 1024) << qint64(69 * 64 * 1024) << false << 400 << QChar(u'\u5b57')
        << 1;
    // A little less room than the move needs (6.03 MB): to one decimal both would read 6.0 MB.
    QTest::newRow("a little less room than the move needs")
        << qint64(16 * 1024 * 1024) << qint64(92 * 64 * 1024) << false << 1150 << QChar(u'r') << 3;
}

void TestHistoryStore::moveOnANearlyFullDiskLeavesRoomForTheNextStart() {
    QFETCH(qint64, diskSize);
    QFETCH(qint64, roomLeft);
    QFETCH(bool, moves);
    QFETCH(int, padding);
    QFETCH(QChar, filler);
    QFETCH(int, decimals);
    ScopedDataHome home;
    const QString path = Defaults::standardPath();
    SmallDisk disk(QFileInfo(path).absolutePath(), diskSize);
    if (!disk.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
    const QList<SessionHistoryEntry> old =
        storeOlderForm(2000, padding, filler, filler != QLatin1Char('r'));
    const qint64 needed = roomTheMoveNeeds(old, sqlValue(path, "PRAGMA page_size").toLongLong());
    QVERIFY(needed > 0);
    Defaults& defaults = Defaults::standard();
    QVERIFY(defaults.isOpen());
    QVERIFY(disk.fill(roomLeft));
    const qint64 freeBefore = disk.freeBytes();
    const QByteArray before = storeDump(path);

    std::shared_ptr<HistoryStore> store = HistoryStore::shared(defaults);
    QTRY_VERIFY(!store->isMoving());
    QCOMPARE(fileSize(path + "-wal"), 0);
    QCOMPARE(goalTexts(store->entries()), goalTexts(old));
    if (moves) {
        QCOMPARE(store->failure(), QString());
        QCOMPARE(storedHistoryRows().size(), old.size());
        QVERIFY(defaults.set(QStringLiteral("after the move"), 1));
    } else {
        QCOMPARE(freeBefore, roomLeft);
        QCOMPARE(store->failure(),
                 QStringLiteral("its history could not be converted to the current format (%1)")
                     .arg(lacksRoomText(needed, roomLeft, decimals)));
        QCOMPARE(storeDump(path), before);
        QVERIFY2(disk.freeBytes() >= freeBefore,
                 qPrintable(QStringLiteral("%1 bytes free, %2 before the move")
                                .arg(disk.freeBytes())
                                .arg(freeBefore)));
    }

    store.reset();
    Defaults::resetStandard();
    Defaults next(path);
    QVERIFY2(next.isOpen(), qPrintable(next.failure()));
    QVERIFY(next.set(QStringLiteral("at the next start"), 1));
}

void TestHistoryStore::olderFormMovesOnAWorker() {
    ScopedDataHome home;
    const QString path = Defaults::standardPath();
    {
        HistoryStore earlier(path); // the (empty) tables that a failed move leaves
    }
    const QList<SessionHistoryEntry> old = storeOlderForm(1000, 100);
    Defaults& defaults = Defaults::standard();
    StoreLockHolder lock(path, StoreLockHolder::Write);
    QVERIFY(lock.isLocked());

    std::shared_ptr<HistoryStore> store = HistoryStore::shared(defaults);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QTRY_VERIFY(ticks >= 20);
    QCOMPARE(store->failure(), QString());
    QVERIFY(storedHistoryRows().isEmpty());

    lock.release();
    QTRY_COMPARE(storedHistoryRows().size(), old.size());
    QCOMPARE(store->failure(), QString());
    QTRY_COMPARE(goalTexts(store->entries()), goalTexts(old));
}

// One failed write of the history, and nothing more is written to the file by either store
// (so the window can say so); the same when the key-value store fails first.
void TestHistoryStore::refusedWriteStopsEveryWriteToTheFile() {
    {
        ScopedDataHome home;
        Defaults& defaults = Defaults::standard();
        HistoryStore store(defaults.filePath());
        store.attach(defaults);
        QVERIFY(execSql(defaults.filePath(), "CREATE TRIGGER refuse BEFORE INSERT ON history "
                                             "BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
        QSignalSpy failed(&defaults, &Defaults::failed);
        const auto saved =
            store.save({.sessionDate = kBase, .goals = {goal("a")}, .duration = 1500});
        QVERIFY(!saved.written);
        QCOMPARE(store.failure(), QStringLiteral("its history could not be written (read-only)"));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(defaults.failure(), store.failure());
        QVERIFY(!defaults.set(QStringLiteral("later"), 1));
        QVERIFY(execSql(defaults.filePath(), "DROP TRIGGER refuse"));
        QVERIFY(
            !store.save({.sessionDate = kBase, .goals = {goal("a")}, .duration = 1500}).written);
        QVERIFY(storedHistoryRows().isEmpty());
    }
    {
        ScopedDataHome home;
        Defaults& defaults = Defaults::standard();
        HistoryStore store(defaults.filePath());
        store.attach(defaults);
        QVERIFY(execSql(defaults.filePath(), "CREATE TRIGGER refuse BEFORE INSERT ON defaults "
                                             "BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
        QVERIFY(!defaults.set(QStringLiteral("refused"), 1));
        QTRY_VERIFY(!store.failure().isEmpty());
        QVERIFY(
            !store.save({.sessionDate = kBase, .goals = {goal("a")}, .duration = 1500}).written);
        QVERIFY(storedHistoryRows().isEmpty());
    }
}

void TestHistoryStore::damagedRowIsKeptAsideWhileTheRestReads() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    {
        HistoryStore store(path);
        QVERIFY(store.append({entryAt(kBase, "a"), entryAt(kBase.addSecs(100), "b"),
                              entryAt(kBase.addSecs(200), "c")}));
    }
    // The middle row loses a key; its date column still lies in the merge window below.
    const QByteArray row = storedHistoryRows()[1];
    QJsonObject object = QJsonDocument::fromJson(row).object();
    object.remove(QStringLiteral("reflection"));
    const QByteArray damaged = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QVERIFY(execSql(path, QStringLiteral("UPDATE history SET entry = '%1' WHERE position = 2")
                              .arg(QString::fromUtf8(damaged))));

    LogCapture log;
    HistoryStore store(path);
    QCOMPARE(goalTexts(store.entries()), (QStringList{"a", "c"}));
    QCOMPARE(store.unreadableCount(), 1);
    QCOMPARE(log.lines(), QStringList{QStringLiteral(
                              "⚠️ Stored history entry 2 could not be read; it is kept "
                              "aside")});
    QCOMPARE(
        sqlValue(path, "SELECT value FROM history_unreadable WHERE position = 2").toByteArray(),
        damaged);

    // A save that the damaged entry would have taken appends instead; the kept row stays.
    const auto saved = store.save({.sessionDate = kBase.addSecs(110),
                                   .goals = {goal("b", GoalStatus::completed)},
                                   .duration = 1500,
                                   .overallAssessment = "new"});
    QVERIFY(saved.written && !saved.merged);
    QCOMPARE(goalTexts(store.entries()), (QStringList{"a", "c", "b"}));
    QCOMPARE(
        sqlValue(path, "SELECT value FROM history_unreadable WHERE position = 2").toByteArray(),
        damaged);
    QCOMPARE(HistoryStore(path).entries().size(), 3);
}

void TestHistoryStore::mergeWindowAmongManyRows_data() {
    QTest::addColumn<double>("offset"); // seconds from entry 500's date
    QTest::addColumn<QString>("goalText");
    QTest::addColumn<int>("mergedInto"); // index, or -1 for a new entry

    QTest::newRow("299 s after, same goal") << 299.0 << "goal 500" << 500;
    QTest::newRow("299.999 s before") << -299.999 << "goal 500" << 500;
    QTest::newRow("exactly 300 s after") << 300.0 << "goal 500" << -1;
    QTest::newRow("exactly 300 s before") << -300.0 << "goal 500" << -1;
    QTest::newRow("in the window of a neighbour's goal") << 10.0 << "goal 501" << -1;
    QTest::newRow("near the next entry's date") << 3590.0 << "goal 501" << 501;
}

void TestHistoryStore::mergeWindowAmongManyRows() {
    QFETCH(double, offset);
    QFETCH(QString, goalText);
    QFETCH(int, mergedInto);
    ScopedDataHome home;
    HistoryStore store(Defaults::standard().filePath());
    QList<SessionHistoryEntry> entries;
    for (int i = 0; i < 1000; ++i) // an hour apart
        entries.append(entryAt(kBase.addSecs(qint64(i) * 3600), QStringLiteral("goal %1").arg(i),
                               QStringLiteral("old")));
    std::swap(entries[10], entries[500]); // stored order is not date order
    QVERIFY(store.append(entries));
    const QList<SessionHistoryEntry> before = store.entries();
    const int target = mergedInto == 500 ? 10 : mergedInto;

    const QDateTime date = kBase.addSecs(500 * 3600).addMSecs(qRound64(offset * 1000));
    const auto saved = store.save(
        {.sessionDate = date, .goals = {goal(goalText)}, .duration = 1200, .reflection = "new"});
    QVERIFY(saved.written);
    QCOMPARE(saved.merged, mergedInto >= 0);
    const QList<SessionHistoryEntry> after = HistoryStore(store.filePath()).entries();
    QCOMPARE(after.size(), mergedInto >= 0 ? 1000 : 1001);
    if (mergedInto < 0) {
        QCOMPARE(after.last().sessionDate, date);
        return;
    }
    QCOMPARE(after[target].id, before[target].id);
    QCOMPARE(after[target].sessionDate, before[target].sessionDate);
    QCOMPARE(after[target].duration, 1200.0);
    QCOMPARE(after[target].reflection, QStringLiteral("new"));
    for (int i = 0; i < 1000; ++i)
        if (i != target)
            QCOMPARE(after[i].toJson(), before[i].toJson());
}

// The index the screens read: every entry's position and date, following this store's
// writes without reading the rows again.
void TestHistoryStore::indexFollowsWrites() {
    ScopedDataHome home;
    HistoryStore store(Defaults::standard().filePath());
    QVERIFY(store.index().empty());
    const quint64 decoded = HistoryStore::decodedEntries();
    QVERIFY(store.save({.sessionDate = kBase, .goals = {goal("a")}, .duration = 1500}).written);
    QVERIFY(store.save({.sessionDate = kBase.addSecs(1000), .goals = {goal("b")}, .duration = 1500})
                .written);
    QVERIFY(store
                .save({.sessionDate = kBase.addSecs(5),
                       .goals = {goal("a")},
                       .duration = 1400,
                       .overallAssessment = "x"})
                .merged);
    QCOMPARE(indexDates(store.index()), (QList<QDateTime>{kBase, kBase.addSecs(1000)}));
    // Only the merge window's rows were decoded.
    QVERIFY(HistoryStore::decodedEntries() - decoded <= 2);
    // The entries it points at are the stored ones, and a fresh load finds the same index.
    const QList<SessionHistoryEntry> shown = store.entriesFrom(kBase.toMSecsSinceEpoch());
    QCOMPARE(goalTexts(shown), (QStringList{"a", "b"}));
    QCOMPARE(shown[0].overallAssessment, QStringLiteral("x"));
    QCOMPARE(goalTexts(store.entriesFrom(kBase.addSecs(1).toMSecsSinceEpoch())), QStringList{"b"});
    HistoryStore fresh(store.filePath());
    QCOMPARE(indexDates(fresh.index()), indexDates(store.index()));
    QCOMPARE(fresh.index()[1].position, store.index()[1].position);
}

void TestHistoryStore::loadOnWorkerTakesInWritesMadeMeanwhile() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    QList<SessionHistoryEntry> entries;
    for (int i = 0; i < 2000; ++i)
        entries.append(entryAt(kBase.addSecs(qint64(i) * 3600), QStringLiteral("goal %1").arg(i)));
    QVERIFY(HistoryStore(path).append(entries));

    HistoryStore store(path);
    QSignalSpy loaded(&store, &HistoryStore::loaded);
    store.load();
    QVERIFY(!store.isLoaded());
    // Written while the worker reads: a merge into the newest entry and a new one.
    QVERIFY(store
                .save({.sessionDate = kBase.addSecs(1999 * 3600 + 5),
                       .goals = {goal("goal 1999")},
                       .duration = 1500,
                       .overallAssessment = "merged"})
                .merged);
    QVERIFY(store
                .save({.sessionDate = kBase.addSecs(3000 * 3600),
                       .goals = {goal("new")},
                       .duration = 1500})
                .written);
    QVERIFY(loaded.wait(30'000));
    QVERIFY(store.isLoaded());
    const QList<QDateTime> dates = indexDates(store.index());
    QCOMPARE(dates.size(), 2001);
    QCOMPARE(dates[1999], kBase.addSecs(1999 * 3600));
    QCOMPARE(dates.last(), kBase.addSecs(3000 * 3600));
    const QList<SessionHistoryEntry> latest =
        store.entriesFrom(kBase.addSecs(1999 * 3600).toMSecsSinceEpoch());
    QCOMPARE(goalTexts(latest), (QStringList{"goal 1999", "new"}));
    QCOMPARE(latest[0].overallAssessment, QStringLiteral("merged"));
}

// Rows written by another program, however they were written, are decoded when the index is
// next loaded: one that cannot be read is kept aside and never counted, and an entry's own
// date counts over the date column beside it. Once checked, they are not decoded again.
void TestHistoryStore::rowsWrittenElsewhereAreCheckedOnce() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    QList<SessionHistoryEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.append(entryAt(kBase.addSecs(qint64(i) * 3600), QStringLiteral("goal %1").arg(i)));
    QVERIFY(HistoryStore(path).append(entries));
    {
        HistoryStore store(path);
        store.index(); // the rows written are checked
    }
    quint64 decoded = HistoryStore::decodedEntries();
    QCOMPARE(HistoryStore(path).index().size(), size_t(6));
    QCOMPARE(HistoryStore::decodedEntries(), decoded); // nothing left to check

    // Another program: a row made unreadable, a date column moved, a row without one.
    QVERIFY(execSql(path, "UPDATE history SET entry = '{\"id\": 1}' WHERE position = 2"));
    QVERIFY(execSql(path, "UPDATE history SET session_date = session_date + 86400 "
                          "WHERE position = 3"));
    SessionHistoryEntry undated = entryAt(kBase.addDays(-3), "undated");
    QVERIFY(
        execSql(path, QStringLiteral("INSERT INTO history (id, session_date, entry) "
                                     "VALUES ('x', NULL, '%1')")
                          .arg(QString::fromUtf8(
                              QJsonDocument(undated.toJson()).toJson(QJsonDocument::Compact)))));
    LogCapture log;
    decoded = HistoryStore::decodedEntries();
    HistoryStore store(path);
    QSignalSpy loaded(&store, &HistoryStore::loaded);
    store.load();
    QVERIFY(loaded.wait(30'000));
    QCOMPARE(HistoryStore::decodedEntries() - decoded, quint64(3));
    QList<QDateTime> expected;
    for (int i : {0, 2, 3, 4, 5})
        expected.append(entries[i].sessionDate);
    expected.append(undated.sessionDate);
    QCOMPARE(indexDates(store.index()), expected);
    QCOMPARE(store.unreadableCount(), 1);
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral(
                 "⚠️ Stored history entry 2 could not be read; it is kept aside")});
    QCOMPARE(goalTexts(store.entries()),
             (QStringList{"goal 0", "goal 2", "goal 3", "goal 4", "goal 5", "undated"}));

    // The dates set right are checked once more; after that nothing is decoded.
    decoded = HistoryStore::decodedEntries();
    QCOMPARE(indexDates(HistoryStore(path).index()), expected);
    QCOMPARE(HistoryStore::decodedEntries() - decoded, quint64(2));
    decoded = HistoryStore::decodedEntries();
    QCOMPARE(indexDates(HistoryStore(path).index()), expected);
    QCOMPARE(HistoryStore::decodedEntries(), decoded);
}

// A history written by an earlier version, whose rows were never marked: every row is
// checked at the first load, none after.
void TestHistoryStore::historyOfAnEarlierVersionIsCheckedOnce() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    {
        HistoryStore store(path);
        QVERIFY(store.append({entryAt(kBase, "a"), entryAt(kBase.addSecs(100), "b"),
                              entryAt(kBase.addSecs(200), "c")}));
    }
    QVERIFY(execSql(path, "UPDATE history SET entry = '[]' WHERE position = 3; "
                          "DROP TRIGGER history_unchecked_insert; "
                          "DROP TRIGGER history_unchecked_update; DROP TABLE history_unchecked"));
    LogCapture log;
    const quint64 decoded = HistoryStore::decodedEntries();
    {
        HistoryStore store(path);
        QCOMPARE(indexDates(store.index()), (QList<QDateTime>{kBase, kBase.addSecs(100)}));
        QCOMPARE(HistoryStore::decodedEntries() - decoded, quint64(3));
        QCOMPARE(store.unreadableCount(), 1);
    }
    QCOMPARE(HistoryStore(path).index().size(), size_t(2));
    QCOMPARE(HistoryStore::decodedEntries() - decoded, quint64(3));
    QCOMPARE(log.linesStartingWith(QStringLiteral("⚠️")).size(), 1);
}

// An entry written over after the index was loaded is found when its row is read: it is
// left out of what the screens get, kept aside, and the screens are told.
void TestHistoryStore::rowReadAfterDamageIsLeftOut() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    HistoryStore store(path);
    QVERIFY(store.append(
        {entryAt(kBase, "a"), entryAt(kBase.addSecs(100), "b"), entryAt(kBase.addSecs(200), "c")}));
    const std::vector<HistoryIndexRow> index = store.index();
    QVERIFY(execSql(path, "UPDATE history SET entry = 'garbage' WHERE position = 2"));
    QSignalSpy leftOut(&store, &HistoryStore::entriesLeftOut);
    const QList<SessionHistoryEntry> read =
        store.entriesAt({index[2].position, index[1].position, index[0].position});
    QCOMPARE(goalTexts(read), (QStringList{"c", "a"}));
    QCOMPARE(leftOut.count(), 1);
    QCOMPARE(indexDates(store.index()), (QList<QDateTime>{kBase, kBase.addSecs(200)}));
    QCOMPARE(store.unreadableCount(), 1);
    QCOMPARE(storedHistoryRows().size(), 2);
}

void TestHistoryStore::updateReflection() {
    ScopedDataHome home;
    HistoryStore store(Defaults::standard().filePath());
    QVERIFY(store.append({entryAt(kBase, "a", "old"), entryAt(kBase.addSecs(1000), "b", "kept")}));
    const QList<QByteArray> before = storedHistoryRows();
    QVERIFY(!store.updateReflection(QUuid::createUuid(), "nobody"));
    QCOMPARE(storedHistoryRows(), before);
    QVERIFY(store.updateReflection(store.entries()[0].id, QString()));
    QCOMPARE(store.entriesAt({store.index()[0].position})[0].reflection, QString());
    const QList<SessionHistoryEntry> fresh = HistoryStore(store.filePath()).entries();
    QCOMPARE(fresh[0].reflection, QString());
    QCOMPARE(fresh[1].reflection, QStringLiteral("kept"));
}

void TestHistoryStore::killDuringSavesLosesNothing() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVNE_HISTORY_WRITER"), path);
        writer.setProcessEnvironment(environment);
        writer.setReadChannel(QProcess::StandardOutput);
        writer.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(writer.waitForStarted());
        // Kill it at an arbitrary save past the first 50 + 40 * round.
        int lastSaved = -1;
        QByteArray pending;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                pending += writer.readAllStandardOutput();
                qsizetype newline;
                while ((newline = pending.indexOf('\n')) >= 0) {
                    lastSaved = pending.left(newline).mid(6).toInt();
                    pending.remove(0, newline + 1);
                }
                return lastSaved >= 50 + 40 * round;
            }(),
            60'000);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        pending += writer.readAllStandardOutput();
        for (const QByteArray& line : pending.split('\n'))
            if (line.startsWith("saved "))
                lastSaved = line.mid(6).toInt();

        // Every save the writer reported is there, whole, in order; the store is sound.
        QCOMPARE(sqlValue(path, "PRAGMA integrity_check").toByteArray(), QByteArray("ok"));
        const QList<SessionHistoryEntry> entries = HistoryStore(path).entries();
        QCOMPARE(HistoryStore(path).unreadableCount(), 0);
        // Saves 0 to lastSaved made this many entries; the save under way when the writer
        // died may have landed too.
        const int expected = (lastSaved / 3) * 2 + std::min(lastSaved % 3 + 1, 2);
        QVERIFY2(
            entries.size() == expected || entries.size() == expected + 1,
            qPrintable(
                QStringLiteral("%1 entries after save %2").arg(entries.size()).arg(lastSaved)));
        for (int n = 0; n <= lastSaved; ++n) {
            const bool merge = n % 3 == 2;
            const int entry = merge ? n - 1 : n;
            const int index = (entry / 3) * 2 + entry % 3;
            QCOMPARE(entries[index].goals.first().text, QStringLiteral("entry %1").arg(entry));
            if (merge)
                QCOMPARE(entries[index].overallAssessment, QStringLiteral("merged %1").arg(n));
        }
        execSql(path, "DELETE FROM history; DELETE FROM sqlite_sequence");
    }
}

// A move that fails part of the way (a trigger refuses rows once 400 are in): the batches moved
// stay, the one that failed is undone and its journal given back, and the window shows the rows
// moved and then the entries not moved yet, each once, while nothing more is written. Try Again
// moves the rest; the older value stays as it was stored throughout. The entries are far smaller
// than a batch's bound of text, so the batches end at their counts: the first after 64 entries,
// each after it 256 more; the third, from entry 320 on, meets the refusal.
void TestHistoryStore::moveFailedPartOfTheWayKeepsWhatMovedAndGoesOn() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    { HistoryStore earlier(path); }
    const QList<SessionHistoryEntry> old = storeOlderForm(600, 100);
    const auto kept = [&path](const char* where) {
        return sqlValue(path, QStringLiteral("SELECT typeof(value) || ':' || hex(value) FROM "
                                             "defaults WHERE %1")
                                  .arg(QLatin1String(where)))
            .toByteArray();
    };
    const QByteArray stored = kept("key = 'SessionHistory'");
    QVERIFY(execSql(path, "CREATE TRIGGER refuse BEFORE INSERT ON history "
                          "WHEN (SELECT count(*) FROM history) >= 400 "
                          "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END"));
    Defaults& defaults = Defaults::standard();
    LogCapture log;
    std::shared_ptr<HistoryStore> store = HistoryStore::shared(defaults);
    QTRY_VERIFY(!store->isMoving());
    QCOMPARE(store->failure(),
             QStringLiteral("its history could not be converted to the current format (refused "
                            "by a trigger)"));
    const qsizetype moved = 64 + 256;
    QList<QByteArray> movedRows;
    for (qsizetype i = 0; i < moved; ++i)
        movedRows.append(storedText(old[i]));
    QCOMPARE(storedHistoryRows(), movedRows);
    QCOMPARE(fileSize(path + "-wal"), 0);
    const QList<SessionHistoryEntry> shown = store->entries();
    QCOMPARE(shown.size(), old.size());
    for (qsizetype i = 0; i < old.size(); ++i)
        QCOMPARE(shown[i].toJson(), old[i].toJson());
    QCOMPARE(store->index().size(), size_t(old.size()));
    QCOMPARE(goalTexts(store->entriesAt({store->index()[size_t(moved) - 1].position,
                                         store->index()[size_t(moved)].position})),
             (QStringList{old[moved - 1].goals.first().text, old[moved].goals.first().text}));
    QVERIFY(
        !store->save({.sessionDate = kBase, .goals = {goal("later")}, .duration = 1500}).written);
    QCOMPARE(storedHistoryRows().size(), moved);
    QCOMPARE(kept("key = 'SessionHistory'"), QByteArray());
    QCOMPARE(kept("key GLOB 'SessionHistory.migrated-*'"), stored);
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Moved ")).size(), 0);

    QVERIFY(execSql(path, "DROP TRIGGER refuse"));
    QVERIFY(defaults.reopen());
    QTRY_VERIFY(!store->isMoving());
    QCOMPARE(store->failure(), QString());
    const QList<SessionHistoryEntry> entries = store->entries();
    QCOMPARE(entries.size(), old.size());
    for (qsizetype i = 0; i < old.size(); ++i)
        QCOMPARE(entries[i].toJson(), old[i].toJson());
    QCOMPARE(storedHistoryRows().size(), old.size());
    QCOMPARE(kept("key GLOB 'SessionHistory.migrated-*'"), stored);
    QCOMPARE(
        sqlValue(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'history_move'").toInt(),
        0);
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("📱 Moved ")),
        QStringList{
            QStringLiteral("📱 Moved %1 history entries into rows; the old value is "
                           "kept as %2")
                .arg(old.size() - moved)
                .arg(defaults.keys().filter(QStringLiteral("SessionHistory.migrated-")).value(0))});
    QVERIFY(
        store->save({.sessionDate = kBase, .goals = {goal("later")}, .duration = 1500}).written);
}

// The move killed part of the way, by SIGKILL to the process moving it: once in the middle of a
// batch, and once just after a batch has committed, before its journal is given back. The next
// start goes on from where it stood: every entry once, in order, with its id; the unreadable ones
// kept aside once; the older value as it was stored; no record of the move left.
void TestHistoryStore::killDuringTheMoveLosesNothing() {
    ScopedDataHome home;
    const QString path = Defaults::standard().filePath();
    { HistoryStore earlier(path); }
    QList<SessionHistoryEntry> old;
    QJsonArray array;
    const QList<int> unreadable{5, 700, 1500};
    for (int i = 0; i < 2500; ++i) {
        if (unreadable.contains(i)) {
            array.append(QJsonObject{{QStringLiteral("id"), i}});
            continue;
        }
        old.append(entryAt(kBase.addSecs(-qint64(i) * 3600), QStringLiteral("older goal %1").arg(i),
                           QString(300, QLatin1Char('r'))));
        array.append(old.last().toJson());
    }
    QVERIFY(Defaults::standard().set(HistoryStore::legacyKey,
                                     QJsonDocument(array).toJson(QJsonDocument::Compact)));
    Defaults::resetStandard();
    const auto kept = [&path](const char* where) {
        return sqlValue(path, QStringLiteral("SELECT group_concat(typeof(value) || ':' || "
                                             "hex(value)) FROM defaults WHERE %1")
                                  .arg(QLatin1String(where)))
            .toByteArray();
    };
    const QByteArray stored = kept("key = 'SessionHistory'");
    QVERIFY(execSql(path, "CREATE TRIGGER gate AFTER INSERT ON history "
                          "BEGIN SELECT gate(NEW.position); END"));
    const auto progress = [&path] {
        return sqlValue(path, "SELECT next_element FROM history_move").toLongLong();
    };

    qint64 before = 0;
    for (const char* stop : {"row 420", "commit 1000"}) {
        QProcess mover;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVNE_HISTORY_MOVER"), path);
        environment.insert(QStringLiteral("ORVNE_MOVE_STOP"), QString::fromLatin1(stop));
        mover.setProcessEnvironment(environment);
        mover.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(mover.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += mover.readAllStandardOutput()).contains("stopped") ||
                                     mover.state() == QProcess::NotRunning,
                                 120'000);
        QVERIFY2(said.contains("stopped"), mover.readAllStandardError().constData());
        // Batches are in, more than before, and the move is not done.
        QVERIFY2(progress() > before && progress() < array.size(),
                 qPrintable(QStringLiteral("%1 after %2").arg(progress()).arg(before)));
        before = progress();
        ::kill(pid_t(mover.processId()), SIGKILL);
        QVERIFY(mover.waitForFinished());
    }

    QVERIFY(execSql(path, "DROP TRIGGER gate"));
    LogCapture log;
    HistoryStore store(path);
    QTRY_VERIFY(!store.isMoving());
    QCOMPARE(store.failure(), QString());
    const QList<SessionHistoryEntry> entries = store.entries();
    QCOMPARE(entries.size(), old.size());
    for (qsizetype i = 0; i < old.size(); ++i) {
        QCOMPARE(entries[i].id, old[i].id);
        QCOMPARE(entries[i].toJson(), old[i].toJson());
    }
    QCOMPARE(storedHistoryRows().size(), old.size());
    QCOMPARE(sqlValue(path, "SELECT group_concat(position) FROM "
                            "(SELECT position FROM history_unreadable ORDER BY position)")
                 .toByteArray(),
             QByteArray("6,701,1501"));
    QCOMPARE(kept("key GLOB 'SessionHistory*'"), stored); // one key: the kept one
    QCOMPARE(kept("key = 'SessionHistory'"), QByteArray());
    QCOMPARE(
        sqlValue(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'history_move'").toInt(),
        0);
    QCOMPARE(sqlValue(path, "PRAGMA integrity_check").toByteArray(), QByteArray("ok"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Moved ")).size(), 1);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ORVNE_HISTORY_WRITER")) {
        QCoreApplication app(argc, argv);
        return runWriter(qEnvironmentVariable("ORVNE_HISTORY_WRITER"));
    }
    if (qEnvironmentVariableIsSet("ORVNE_HISTORY_MOVER")) {
        QCoreApplication app(argc, argv);
        return runMover(qEnvironmentVariable("ORVNE_HISTORY_MOVER"),
                        qEnvironmentVariable("ORVNE_MOVE_STOP"));
    }
    QCoreApplication app(argc, argv);
    TestHistoryStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historystore.moc"
