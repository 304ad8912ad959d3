/*
 * Keeps the session history as rows of the key-value store's SQLite file, with one live store per
 * path held in a weak registry. open() makes the tables and prepares the statements, or hands an
 * older form to a worker; while that move runs, mayWrite is false and new sessions are held in
 * order. readIndex builds a position-sorted index of dates, decoding only marked or undated rows.
 * load() runs it on a worker and merges in rows written or left out meanwhile. Each write runs in
 * its own BEGIN IMMEDIATE transaction and is followed by stillAtPath. The first failure latches
 * m_failure, after which nothing is written until reopen().
 */
#include "Models/HistoryStore.h"

#include "Models/HistoryRows.h"
#include "Models/OlderHistoryMove.h"

#include "Models/UserPreferences.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"
#include "Platform/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace HistoryRows;

namespace {

// Goal texts as the merge compares them: canonical composition, sorted.
QStringList sortedGoalTexts(const QList<SessionGoal>& goals) {
    // NFC makes composed and decomposed spellings compare equal, and sorting makes goal order
    // irrelevant: goals "b","a" and "a","b" give the same list.
    QStringList result;
    result.reserve(goals.size());
    for (const SessionGoal& goal : goals)
        result.append(goal.text.normalized(QString::NormalizationForm_C));
    std::sort(result.begin(), result.end());
    return result;
}

QString utcStamp(Clock& clock) {
    // A fixed-width UTC stamp with milliseconds, so stamps compare in time order as plain text.
    return clock.now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

} // namespace

// ---- Opening ----

namespace {

// Weak pointers keep no store alive; entries for destroyed stores are pruned only when a new store
// is made.
QHash<QString, std::weak_ptr<HistoryStore>>& openStores() {
    static QHash<QString, std::weak_ptr<HistoryStore>> stores;
    return stores;
}

} // namespace

std::shared_ptr<HistoryStore> HistoryStore::shared(const QString& filePath) {
    return sharedFor(filePath, nullptr);
}

std::shared_ptr<HistoryStore> HistoryStore::shared(Defaults& store) {
    return sharedFor(store.filePath(), &store);
}

// The path string is the exact key, so two spellings of one file give two stores. A live store is
// reused and the given key-value store is attached to it; attach ignores a store that is already
// attached.
std::shared_ptr<HistoryStore> HistoryStore::sharedFor(const QString& filePath, Defaults* store) {
    if (auto existing = openStores().value(filePath).lock()) {
        if (store)
            existing->attach(*store);
        return existing;
    }
    openStores().removeIf([](const auto& entry) { return entry.value().expired(); });
    std::shared_ptr<HistoryStore> history(new HistoryStore(filePath, Clock::system(), store));
    openStores().insert(filePath, history);
    return history;
}

quint64 HistoryStore::decodedEntries() {
    return HistoryRows::decoded().load();
}

// Never opens a store: null when no live one is registered for the path.
std::shared_ptr<HistoryStore> HistoryStore::existing(const QString& filePath) {
    return openStores().value(filePath).lock();
}

HistoryStore::HistoryStore(const QString& filePath, QObject* parent)
    : HistoryStore(filePath, Clock::system(), parent) {}

HistoryStore::HistoryStore(const QString& filePath, Clock& clock, QObject* parent)
    : QObject(parent), m_path(filePath), m_clock(clock) {
    open();
}

// Attached first, so that a store that has failed is opened without a write.
HistoryStore::HistoryStore(const QString& filePath, Clock& clock, Defaults* attachTo)
    : QObject(nullptr), m_path(filePath), m_clock(clock) {
    if (attachTo)
        attach(*attachTo);
    open();
}

// Each session id is logged once, although a session may be held more than once; sessions not in
// the kept-sessions file are reported as lost, the others as kept for the next start.
HistoryStore::~HistoryStore() {
    *m_alive = false;
    QSet<QUuid> told;
    for (const KeptSessions::Session& held : std::as_const(m_held)) {
        if (told.contains(held.session.id))
            continue;
        told.insert(held.session.id);
        Log::line(sessionOnlyInMemory(held.session.id)
                      ? QStringLiteral("❌ Session never written to history: ") + held.session.goal
                      : QStringLiteral("📱 Session kept beside the store for the next start: ") +
                            held.session.goal);
    }
    close();
}

// Opens the connection. A file that holds the history's tables and no older form is ready at
// once, without a write; a new file gets its tables here; an older form is moved on a worker
// (read there only, to be shown, once the store has failed).
void HistoryStore::open() {
    // m_opened is the connection's generation: worker results carrying an older value are ignored
    // by moveFinished and by load's callback, and a move in progress is forgotten here.
    ++m_opened;
    if (std::exchange(m_moving, false))
        Q_EMIT movingChanged();
    const QByteArray path = QFile::encodeName(m_path);
    sqlite3* db = nullptr;
    m_error.clear();
    // A store that has failed only reads.
    const int opened =
        m_failure.isEmpty()
            ? sqlite3_open_v2(path.constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              nullptr)
            : Defaults::openForReading(m_path, &db, SQLITE_OPEN_NOMUTEX);
    // sqlite3_open_v2 may still hand back a handle, so the message is read from it before it is
    // closed; startMove(false) only reads the older form, so it can still be shown.
    if (opened != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        fail(QStringLiteral("opened"));
        startMove(false); // the older form, if any, is still shown
        return;
    }
    // If stat fails, device and inode are compared as zero.
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        status = {};
    // Only the file that the key-value store has open, before anything is read: another file
    // renamed over it would be read through that store's journal.
    for (Defaults* store : std::as_const(m_attached)) {
        // A null store, whose QPointer has been cleared, is skipped; on a mismatch m_db is never
        // set, so the store has no connection.
        if (store && !store->isFile(quint64(status.st_dev), quint64(status.st_ino))) {
            sqlite3_close(db);
            m_error = Defaults::fileGoneReason();
            fail(QStringLiteral("opened"));
            return;
        }
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    m_error.clear();
    const bool ready = holdsTheTables(m_db);
    const bool older = OlderHistoryMove::waits(m_db);
    // With an older form present, the statements are prepared only if the tables exist already;
    // the move itself writes only when the store has not failed.
    if (older) {
        if (ready)
            prepare();
        startMove(m_failure.isEmpty());
        return;
    }
    // Tables are made only by a store that may write, all in one immediate transaction; on any
    // failure it is rolled back and the failure is latched.
    if (!ready && m_failure.isEmpty()) {
        bool ok = exec("BEGIN IMMEDIATE") && makeTables(m_db);
        if (!ok && m_error.isEmpty())
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        ok = ok && exec("COMMIT");
        if (!ok) {
            rollBack();
            fail(QStringLiteral("opened"));
            return;
        }
    }
    // A failed store tolerates statements that could not be prepared: the reads that need them
    // then return nothing.
    if (!prepare() && m_failure.isEmpty()) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        fail(QStringLiteral("opened"));
        return;
    }
    // Only when this open wrote tables is the file checked to be still in place; stillAtPath has
    // already latched the failure when it is not. Then kept sessions are written in their order.
    if (!ready && !stillAtPath())
        return;
    writeHeld();
}

void HistoryStore::close() {
    // Every prepared statement is finalized before the connection closes, and each pointer is
    // nulled so that prepare() and the checks on m_byPosition and m_window see it gone.
    for (sqlite3_stmt** statement : {&m_window, &m_insert, &m_update, &m_byId, &m_byPosition}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Only the first error since m_error was last cleared is kept, so the failure message names the
// step that failed first.
bool HistoryStore::exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (m_error.isEmpty())
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

// Only SQLITE_DONE counts as success, so this suits statements that return no rows; SQLITE_ROW is
// treated as a failure.
bool HistoryStore::step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) == SQLITE_DONE)
        return true;
    if (m_error.isEmpty())
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

// After a failed step SQLite may have ended the transaction already; either way its error is
// the one that counts, so this one's is not recorded.
void HistoryStore::rollBack() {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Fails with "written" when the file has moved or an attached store's lock file is gone; when both
// hold, the moved-file reason is the one recorded.
bool HistoryStore::stillAtPath() {
    const bool moved = Defaults::fileHasMoved(m_db);
    const bool lockGone =
        std::any_of(m_attached.cbegin(), m_attached.cend(), [](const QPointer<Defaults>& store) {
            return store && !store->lockStillAtPath();
        });
    if (!moved && !lockGone)
        return true;
    m_error = moved ? Defaults::fileGoneReason() : Defaults::lockGoneReason();
    fail(QStringLiteral("written"));
    return false;
}

// Needs no store: it opens the file read-only, and a file that cannot be opened gives false.
bool HistoryStore::existsIn(const QString& filePath) {
    sqlite3* db = nullptr;
    const bool found = Defaults::openForReading(filePath, &db, SQLITE_OPEN_NOMUTEX) == SQLITE_OK &&
                       holdsTable(db, "history");
    sqlite3_close(db);
    return found;
}

bool HistoryStore::tableExists(const char* name) const {
    return holdsTable(m_db, name);
}

// Clears m_error so that each write records its own first error; false without a connection, after
// a failure or while the older form moves.
bool HistoryStore::mayWrite() {
    m_error.clear();
    return m_db && m_failure.isEmpty() && !m_moving;
}

// Only the first failure is latched, so the message and failed() are produced once, until reopen()
// clears m_failure.
void HistoryStore::fail(const QString& what) {
    if (!m_failure.isEmpty())
        return;
    m_failure = QStringLiteral("its history could not be %1 (%2)")
                    .arg(what, m_error.isEmpty() ? QStringLiteral("unknown error") : m_error);
    Log::line(QStringLiteral("❌ The history at %1 failed: %2; nothing more is written to it")
                  .arg(m_path, m_failure));
    Q_EMIT failed();
}

// Nulls left by destroyed stores are dropped first, and an attached store is not connected twice.
void HistoryStore::attach(Defaults& store) {
    m_attached.removeAll(nullptr);
    if (m_attached.contains(&store))
        return;
    m_attached.append(&store);
    // A damaged file found while in use is moved aside: the history lets go of it first and
    // then reads the fresh store that takes its place, which holds no history.
    connect(&store, &Defaults::replacing, this, &HistoryStore::close, Qt::DirectConnection);
    connect(
        &store, &Defaults::replaced, this,
        [this, &store] {
            m_loaded = false;
            m_index.clear();
            ++m_revision;
            m_unmoved.clear();
            m_writtenWhileLoading.clear();
            m_leftOutWhileLoading.clear();
            if (store.isOpen())
                open();
            Q_EMIT replaced();
        },
        Qt::DirectConnection);
    // Opened again after a failure: so is the history, and it writes what it kept.
    connect(&store, &Defaults::reopened, this, &HistoryStore::reopen, Qt::DirectConnection);
    // The history's failure is passed on to the store, and takeOn adopts the store's failure when
    // the history has none, so the history stops writing once its store fails.
    connect(this, &HistoryStore::failed, &store,
            [this, &store] { store.reportFailure(m_failure); });
    const auto takeOn = [this, &store] {
        if (m_failure.isEmpty() && !store.failure().isEmpty()) {
            m_failure = store.failure();
            Log::line(QStringLiteral("❌ The history at %1 writes nothing more: the store failed")
                          .arg(m_path));
        }
    };
    connect(&store, &Defaults::failed, this, takeOn);
    // A retry that could not write says why now; what the history adds to that still holds.
    connect(&store, &Defaults::retried, this, [this, &store] {
        if (!store.isOpen())
            store.amendFailure(m_failure);
    });
    // At attach, whichever side failed first sets the other: the history's failure is reported to
    // the store, or else the store's is taken on.
    if (!m_failure.isEmpty())
        store.reportFailure(m_failure);
    else
        takeOn();
}

// Resets everything, failure included, then adopts a failure of any attached store before open()
// decides between read-write and read-only; replaced() tells views to read again.
void HistoryStore::reopen() {
    close();
    m_failure.clear();
    m_loaded = false;
    m_index.clear();
    ++m_revision;
    m_unmoved.clear();
    m_unmovedFrom = std::numeric_limits<qint64>::max();
    m_writtenWhileLoading.clear();
    m_leftOutWhileLoading.clear();
    // The key-value store may have failed again meanwhile: take its failure on.
    for (Defaults* store : std::as_const(m_attached))
        if (store && m_failure.isEmpty() && !store->failure().isEmpty())
            m_failure = store->failure();
    open();
    Q_EMIT replaced();
}

// The && chain stops at the first failure, leaving later statements null. The window query's
// bounds are strict.
bool HistoryStore::prepare() {
    return sqlite3_prepare_v2(m_db,
                              "SELECT position, entry FROM history "
                              "WHERE session_date > ?1 AND session_date < ?2 ORDER BY position",
                              -1, &m_window, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db,
                              "INSERT INTO history (id, session_date, entry) VALUES (?1, ?2, ?3)",
                              -1, &m_insert, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db,
                              "UPDATE history SET id = ?1, session_date = ?2, entry = ?3 "
                              "WHERE position = ?4",
                              -1, &m_update, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db,
                              "SELECT position, entry FROM history WHERE id = ?1 ORDER BY position",
                              -1, &m_byId, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db, "SELECT entry FROM history WHERE position = ?1", -1,
                              &m_byPosition, nullptr) == SQLITE_OK;
}

// The older form moves (or, without `mayWrite`, is read) on a worker. Its connection holds the
// file's write lock for as long as the move takes, so the key-value stores of this process hold
// their writes meanwhile instead of waiting for it, and the file is not replaced under it.
void HistoryStore::startMove(bool mayWrite) {
    // m_loaded is cleared so the index is read again after the move. Each hold is a
    // shared_ptr<void> token captured by the worker; write holds are taken only when the move may
    // write.
    m_moving = true;
    m_loaded = false;
    Q_EMIT movingChanged();
    QList<std::shared_ptr<void>> holds;
    for (Defaults* store : std::as_const(m_attached)) {
        if (!store)
            continue;
        holds.append(store->holdFile());
        if (mayWrite)
            holds.append(store->holdWrites());
    }
    QPointer<HistoryStore> self(this);
    const QString path = m_path;
    // The stamp is taken on the store's thread with its clock, and the generation is captured so a
    // stale result can be recognised.
    const QString stamp = utcStamp(m_clock);
    const quint64 opened = m_opened;
    // The result is posted to qApp so it is handled on the main thread, and self turns null if the
    // store is gone by then; the holds are released only after the result has been posted.
    QThreadPool::globalInstance()->start([self, path, stamp, mayWrite, opened, holds]() mutable {
        auto moved = std::make_shared<OlderHistoryMove::Result>();
        moved->opened = opened;
        OlderHistoryMove::run(path, stamp, mayWrite, *moved);
        // The connection is closed: the result goes to the store's thread, and then the holds.
        QMetaObject::invokeMethod(
            qApp,
            [self, moved] {
                if (self)
                    self->moveFinished(*moved);
            },
            Qt::QueuedConnection);
        holds.clear();
    });
}

void HistoryStore::moveFinished(const OlderHistoryMove::Result& moved) {
    if (moved.opened != m_opened)
        return; // for a connection closed since
    m_moving = false;
    if (!moved.journalLeft.isEmpty())
        Log::line(QStringLiteral("⚠️ The journal of %1 could not be made smaller again: %2")
                      .arg(m_path, moved.journalLeft));
    // Entries not moved (failed, in part, or only read): shown after the rows; the store writes
    // nothing meanwhile.
    m_unmoved = moved.older;
    if (!moved.failed && !moved.keptKey.isEmpty())
        Log::line(QStringLiteral("📱 Moved %1 into rows; the old value is kept as %2")
                      .arg(moved.movedCount == 1
                               ? QStringLiteral("1 history entry")
                               : QStringLiteral("%1 history entries").arg(moved.movedCount),
                           moved.keptKey));
    for (const QString& which : moved.keptAside)
        Log::line(
            QStringLiteral("⚠️ Stored history entry %1 could not be read; it is kept aside")
                .arg(which));
    if (moved.failed) {
        m_error = moved.error;
        fail(moved.step);
    }
    // Only read, by a store that cannot write: when the disk also lacks the room to move the
    // older form, its failure says how much that is.
    if (!moved.roomLacking.isEmpty() && !m_failure.isEmpty()) {
        const QString cannotMove =
            QStringLiteral(", and its history could not be converted to the current format (");
        m_failure = m_failure.left(m_failure.indexOf(cannotMove)) + cannotMove + moved.roomLacking +
                    QLatin1Char(')');
        Log::line(QStringLiteral("❌ The history at %1 could not be converted to the current "
                                 "format either (%2)")
                      .arg(m_path, moved.roomLacking));
        // The window says it with the store's failure.
        for (Defaults* store : std::as_const(m_attached))
            if (store)
                store->amendFailure(m_failure);
    }
    // When open() found no tables, the statements were never prepared; if the move has made the
    // tables, they are prepared now.
    if (m_db && !m_window && holdsTheTables(m_db) && !prepare()) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        fail(QStringLiteral("opened"));
    }
    ++m_revision;
    Q_EMIT movingChanged();
    // A load asked for during the move runs now, and sessions held during the move are written.
    if (std::exchange(m_loadAfterMove, false))
        load();
    writeHeld();
}

// ---- Reading ----

bool HistoryStore::hasStoredHistory() const {
    // Entries that could not move count as history. Without a connection the answer is false, but
    // a query that fails counts as history.
    if (!m_unmoved.isEmpty())
        return true;
    if (!m_db)
        return false;
    // The older form, when it is still there (its move failed), or its kept copy: a history
    // whose rows may all have been lost since is still one.
    QByteArray sql = "SELECT EXISTS (SELECT 1 FROM history) OR "
                     "EXISTS (SELECT 1 FROM history_unreadable)";
    if (tableExists("defaults"))
        sql += " OR EXISTS (SELECT 1 FROM defaults WHERE key = 'SessionHistory' OR "
               "key GLOB 'SessionHistory.migrated-*')";
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        found = sqlite3_column_int(statement, 0) != 0;
    else
        found = true; // cannot tell: never treat it as a history that never existed
    sqlite3_finalize(statement);
    return found;
}

// Zero without a connection or when the count cannot be read.
int HistoryStore::unreadableCount() const {
    if (!m_db)
        return 0;
    sqlite3_stmt* statement = nullptr;
    int count = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM history_unreadable", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

// Static and given its connection, so it can run on the worker's own connection. A NULL max(mark),
// from an empty mark table, reads as 0.
HistoryStore::Loaded HistoryStore::readIndex(sqlite3* db) {
    Loaded result;
    // One read transaction: the marks, the dates and the rows checked are one state of the
    // file.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT max(mark) FROM history_unchecked", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result.checkedMark = sqlite3_column_int64(statement, 0); // 0 when there is none
    sqlite3_finalize(statement);

    // The dates, from their index rather than the rows.
    std::vector<qint64> undated; // rows whose date column is no date
    statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT position, session_date FROM history", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const qint64 position = sqlite3_column_int64(statement, 0);
            const int type = sqlite3_column_type(statement, 1);
            // A NULL, text or blob column, or a number that gives no date, makes the row undated;
            // it enters the index with 0 until its entry is decoded.
            const std::optional<qint64> msecs =
                type == SQLITE_FLOAT || type == SQLITE_INTEGER
                    ? JsonForm::msecsFromReferenceSeconds(sqlite3_column_double(statement, 1))
                    : std::nullopt;
            if (!msecs)
                undated.push_back(position);
            result.index.push_back({position, msecs.value_or(0)});
        }
    }
    sqlite3_finalize(statement);
    // The index is sorted by position because check finds rows with lower_bound.
    std::sort(
        result.index.begin(), result.index.end(),
        [](const HistoryIndexRow& a, const HistoryIndexRow& b) { return a.position < b.position; });

    // Rows written since the last load, and any without a date, are decoded: an entry that
    // cannot be read leaves the index, and the entry's own date is the one that counts.
    enum : char { unchecked, readable, unreadable };
    std::vector<char> state(result.index.size(), unchecked);
    // Each row is decoded at most once, even when it is both marked and undated. An entry whose
    // date differs from the column queues a fix to the entry's reference seconds, and the index
    // takes the entry's date.
    const auto check = [&](qint64 position, const QByteArray& bytes, double column, bool dated) {
        const auto at = std::lower_bound(
            result.index.begin(), result.index.end(), position,
            [](const HistoryIndexRow& row, qint64 value) { return row.position < value; });
        if (at == result.index.end() || at->position != position)
            return;
        char& checked = state[size_t(at - result.index.begin())];
        if (checked != unchecked)
            return;
        ++HistoryRows::decoded();
        const auto entry = decodeEntry(bytes);
        if (!entry) {
            checked = unreadable;
            result.unreadable.append(position);
            return;
        }
        checked = readable;
        const qint64 msecs = entry->sessionDate.toMSecsSinceEpoch();
        if (!dated || JsonForm::msecsFromReferenceSeconds(column) != msecs)
            result.dateFixes.emplace_back(position, JsonForm::referenceSeconds(entry->sessionDate));
        at->msecs = msecs;
    };
    const auto readRows = [&](sqlite3_stmt* rows) {
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const int type = sqlite3_column_type(rows, 2);
            check(sqlite3_column_int64(rows, 0), columnBytes(rows, 1),
                  sqlite3_column_double(rows, 2), type == SQLITE_FLOAT || type == SQLITE_INTEGER);
        }
    };
    statement = nullptr;
    // Only marks up to checkedMark are read, and settleChecked deletes only those, so marks
    // written after the max was read survive for the next load.
    if (result.checkedMark > 0 &&
        sqlite3_prepare_v2(db,
                           "SELECT position, entry, session_date FROM history WHERE position IN "
                           "(SELECT position FROM history_unchecked WHERE mark <= ?1)",
                           -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(statement, 1, result.checkedMark);
        readRows(statement);
    }
    sqlite3_finalize(statement);
    statement = nullptr;
    // Undated rows are looked up one at a time, with the statement reset and rebound for each
    // position.
    if (!undated.empty() &&
        sqlite3_prepare_v2(db,
                           "SELECT position, entry, session_date FROM history WHERE position = ?1",
                           -1, &statement, nullptr) == SQLITE_OK) {
        for (qint64 position : undated) {
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, position);
            readRows(statement);
        }
    }
    sqlite3_finalize(statement);
    // The COMMIT only ends the read transaction, so its result is ignored.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    // Unreadable rows are removed in place while position order is kept; the unreadable list is
    // sorted so adopt can take its last item as the largest.
    if (!result.unreadable.isEmpty()) {
        size_t kept = 0;
        for (size_t i = 0; i < result.index.size(); ++i)
            if (state[i] != unreadable)
                result.index[kept++] = result.index[i];
        result.index.resize(kept);
        std::sort(result.unreadable.begin(), result.unreadable.end());
    }
    return result;
}

// Decodes every row in position order without using the index, and appends the unmoved entries;
// rows that fail to decode are kept aside and removed from the index.
QList<SessionHistoryEntry> HistoryStore::entries() {
    QList<SessionHistoryEntry> result;
    QList<qint64> unreadable;
    sqlite3_stmt* statement = nullptr;
    if (m_db && sqlite3_prepare_v2(m_db, "SELECT position, entry FROM history ORDER BY position",
                                   -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++HistoryRows::decoded();
            auto entry = decodeEntry(columnBytes(statement, 1));
            if (entry)
                result.append(std::move(*entry));
            else
                unreadable.append(sqlite3_column_int64(statement, 0));
        }
    }
    sqlite3_finalize(statement);
    result.append(m_unmoved);
    if (!unreadable.isEmpty()) {
        keepAside(unreadable);
        leaveOut(unreadable);
    }
    return result;
}

// The first call reads the index synchronously on the store's own connection; without a connection
// only the unmoved entries are indexed.
const std::vector<HistoryIndexRow>& HistoryStore::index() {
    // While the older form moves, what the rows hold now (it is loaded once the move is done).
    if (!m_loaded && !m_moving)
        adopt(m_db ? readIndex(m_db) : Loaded{});
    return m_index;
}

// Asynchronous. During a move it is deferred until moveFinished; when already loaded or without a
// connection, loaded() is queued so callers always receive it after returning. Only one worker
// runs at a time.
void HistoryStore::load() {
    if (m_moving) {
        m_loadAfterMove = true;
        return;
    }
    if (m_loaded || !m_db) {
        if (!m_loaded)
            adopt(Loaded{}); // the older form's entries, when they could not move
        QMetaObject::invokeMethod(this, &HistoryStore::loaded, Qt::QueuedConnection);
        return;
    }
    if (m_loading)
        return;
    m_loading = true;
    m_writtenWhileLoading.clear();
    m_leftOutWhileLoading.clear();
    QPointer<HistoryStore> self(this);
    const QString path = m_path;
    const quint64 opened = m_opened;
    // The worker's connection keeps the file from being replaced under it.
    QList<std::shared_ptr<void>> holds;
    for (Defaults* store : std::as_const(m_attached))
        if (store)
            holds.append(store->holdFile());
    // The worker reads on its own read-only connection; if that cannot be opened, the result is
    // empty.
    QThreadPool::globalInstance()->start([self, path, holds, opened] {
        Loaded result;
        sqlite3* db = nullptr;
        if (Defaults::openForReading(path, &db, SQLITE_OPEN_NOMUTEX) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            result = readIndex(db);
        }
        sqlite3_close(db);
        auto shared = std::make_shared<Loaded>(std::move(result));
        QMetaObject::invokeMethod(
            qApp, // lives on the main thread, where the store is used
            [self, shared, opened] {
                if (!self)
                    return;
                self->m_loading = false;
                // A result from an older generation is dropped and a fresh load begins; if index()
                // has loaded synchronously meanwhile, the result is dropped as well.
                if (opened != self->m_opened) { // read from a connection closed since
                    self->load();
                    return;
                }
                if (!self->m_loaded) {
                    Loaded& loaded = *shared;
                    // Rows written or left out since the worker began may or may not be in
                    // its result.
                    for (const HistoryIndexRow& row : self->m_writtenWhileLoading) {
                        auto at = std::lower_bound(
                            loaded.index.begin(), loaded.index.end(), row.position,
                            [](const HistoryIndexRow& a, qint64 b) { return a.position < b; });
                        if (at != loaded.index.end() && at->position == row.position)
                            *at = row;
                        else
                            loaded.index.insert(at, row);
                    }
                    std::erase_if(loaded.index, [&](const HistoryIndexRow& row) {
                        return self->m_leftOutWhileLoading.contains(row.position);
                    });
                    self->adopt(std::move(loaded));
                }
                self->m_writtenWhileLoading.clear();
                self->m_leftOutWhileLoading.clear();
                Q_EMIT self->loaded();
            },
            Qt::QueuedConnection);
    });
}

// Unmoved entries take positions after both the index and the unreadable rows, which still occupy
// their positions until kept aside: an index ending at 7 with unreadable rows up to 9 gives 10, 11
// and so on, and m_unmovedFrom is 10.
void HistoryStore::adopt(Loaded loaded) {
    m_index = std::move(loaded.index);
    m_loaded = true;
    ++m_revision;
    // Entries that are still in the older form follow the rows, as their move would put them.
    // Nothing is written while they are there, so their made-up positions are never used.
    qint64 next = m_index.empty() ? 1 : m_index.back().position + 1;
    if (!loaded.unreadable.isEmpty())
        next = std::max(next, loaded.unreadable.last() + 1);
    m_unmovedFrom = next;
    for (const SessionHistoryEntry& entry : m_unmoved)
        m_index.push_back({next++, entry.sessionDate.toMSecsSinceEpoch()});
    // If keeping aside fails, the marks stay, so those rows are decoded again on the next load.
    if (!loaded.unreadable.isEmpty() && !keepAside(loaded.unreadable))
        return; // the marks stay: the rows are checked again next time
    settleChecked(loaded);
}

// The rows the load decoded are checked: their marks go, and a date column that differs
// from its entry's date takes the entry's.
void HistoryStore::settleChecked(const Loaded& loaded) {
    // Runs only on a store that may write; otherwise the marks and the wrong dates stay for a
    // later load. With checkedMark 0 the delete removes nothing.
    if (loaded.checkedMark == 0 && loaded.dateFixes.empty())
        return;
    if (!mayWrite())
        return;
    bool ok = exec("BEGIN IMMEDIATE");
    const bool began = ok;
    sqlite3_stmt* fix = nullptr;
    if (ok && !loaded.dateFixes.empty()) {
        ok = sqlite3_prepare_v2(m_db, "UPDATE history SET session_date = ?2 WHERE position = ?1",
                                -1, &fix, nullptr) == SQLITE_OK;
        for (const auto& [position, seconds] : loaded.dateFixes) {
            if (!ok)
                break;
            sqlite3_reset(fix);
            sqlite3_bind_int64(fix, 1, position);
            sqlite3_bind_double(fix, 2, seconds);
            ok = step(fix);
        }
    }
    sqlite3_finalize(fix);
    sqlite3_stmt* clear = nullptr;
    ok = ok && sqlite3_prepare_v2(m_db, "DELETE FROM history_unchecked WHERE mark <= ?1", -1,
                                  &clear, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(clear, 1, loaded.checkedMark);
        ok = step(clear);
    }
    sqlite3_finalize(clear);
    ok = ok && exec("COMMIT");
    // The fixes and the mark deletion share one transaction, so either both are kept or neither
    // is.
    if (!ok) {
        if (began)
            rollBack();
        fail(QStringLiteral("written"));
        return;
    }
    stillAtPath();
}

// Positions in the range starting at m_unmovedFrom, as many as there are unmoved entries, map to
// those entries: with m_unmovedFrom 10 and two entries, 10 and 11 give entries 0 and 1, and 12 is
// read from the file. Rows that are gone are skipped, so the result can be shorter than the list.
QList<SessionHistoryEntry> HistoryStore::entriesAt(const std::vector<qint64>& positions) {
    QList<SessionHistoryEntry> result;
    result.reserve(qsizetype(positions.size()));
    QList<qint64> unreadable;
    for (qint64 position : positions) {
        if (position >= m_unmovedFrom && position - m_unmovedFrom < m_unmoved.size()) {
            result.append(m_unmoved[qsizetype(position - m_unmovedFrom)]);
            continue;
        }
        if (!m_byPosition)
            continue;
        sqlite3_reset(m_byPosition);
        sqlite3_bind_int64(m_byPosition, 1, position);
        if (sqlite3_step(m_byPosition) == SQLITE_ROW) {
            ++HistoryRows::decoded();
            auto entry = decodeEntry(columnBytes(m_byPosition, 0));
            if (entry)
                result.append(std::move(*entry));
            else
                unreadable.append(position);
        }
        // Resetting after the step ends the statement's read, so it does not stay open between
        // calls.
        sqlite3_reset(m_byPosition);
    }
    // Written over by another program since the index was loaded.
    if (!unreadable.isEmpty()) {
        keepAside(unreadable);
        leaveOut(unreadable);
    }
    return result;
}

// Entries dated at or after the cutoff, in the index's position order.
QList<SessionHistoryEntry> HistoryStore::entriesFrom(qint64 msecs) {
    std::vector<qint64> positions;
    for (const HistoryIndexRow& row : index())
        if (row.msecs >= msecs)
            positions.push_back(row.position);
    return entriesAt(positions);
}

// Rows that cannot be decoded go, untouched, to history_unreadable. False when they could
// not be moved (they are left as they are).
bool HistoryStore::keepAside(const QList<qint64>& positions) {
    bool ok = mayWrite() && exec("BEGIN IMMEDIATE");
    const bool began = ok;
    sqlite3_stmt* copy = nullptr;
    sqlite3_stmt* remove = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(m_db,
                            "INSERT INTO history_unreadable (position, value, kept_at) "
                            "SELECT position, entry, ?2 FROM history WHERE position = ?1",
                            -1, &copy, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(m_db, "DELETE FROM history WHERE position = ?1", -1, &remove,
                            nullptr) == SQLITE_OK;
    const QByteArray stamp = utcStamp(m_clock).toUtf8();
    for (qint64 position : positions) {
        if (!ok)
            break;
        sqlite3_reset(copy);
        sqlite3_bind_int64(copy, 1, position);
        bindText(copy, 2, stamp);
        sqlite3_reset(remove);
        sqlite3_bind_int64(remove, 1, position);
        ok = step(copy) && step(remove);
    }
    sqlite3_finalize(copy);
    sqlite3_finalize(remove);
    ok = ok && exec("COMMIT");
    if (!ok) {
        if (began) {
            if (m_error.isEmpty())
                m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            rollBack();
        }
        for (qint64 position : positions)
            Log::line(QStringLiteral("⚠️ Stored history entry %1 could not be read; it is "
                                     "skipped and left as it is")
                          .arg(position));
        fail(QStringLiteral("written")); // nothing when the store has failed already
        return false;
    }
    if (!stillAtPath())
        return false;
    for (qint64 position : positions)
        Log::line(
            QStringLiteral("⚠️ Stored history entry %1 could not be read; it is kept aside")
                .arg(position));
    return true;
}

// Entries found unreadable leave the index.
void HistoryStore::leaveOut(const QList<qint64>& positions) {
    // A load in flight records these positions too, so its result drops them as well; before the
    // first load nothing is in the index yet.
    if (m_loading)
        m_leftOutWhileLoading.append(positions);
    if (!m_loaded)
        return;
    std::erase_if(m_index,
                  [&](const HistoryIndexRow& row) { return positions.contains(row.position); });
    ++m_revision;
    Q_EMIT entriesLeftOut();
}

// ---- Writing ----

bool HistoryStore::insertRow(const SessionHistoryEntry& entry, qint64* position) {
    // The new position comes from sqlite3_last_insert_rowid; SQLite restores that value after a
    // trigger runs, so the mark trigger's own insert does not replace it.
    sqlite3_reset(m_insert);
    bindText(m_insert, 1, JsonForm::uuidText(entry.id).toUtf8());
    sqlite3_bind_double(m_insert, 2, JsonForm::referenceSeconds(entry.sessionDate));
    bindText(m_insert, 3, entryText(entry));
    const bool ok = step(m_insert);
    sqlite3_reset(m_insert);
    if (ok && position)
        *position = sqlite3_last_insert_rowid(m_db);
    return ok;
}

// The index stays sorted by position: a merge updates its row in place, and a new row is inserted
// where it belongs. A load in flight also records the row.
void HistoryStore::remember(qint64 position, qint64 msecs) {
    ++m_revision;
    if (m_loading)
        m_writtenWhileLoading.push_back({position, msecs});
    if (m_loaded) {
        auto at = std::lower_bound(
            m_index.begin(), m_index.end(), position,
            [](const HistoryIndexRow& row, qint64 value) { return row.position < value; });
        if (at != m_index.end() && at->position == position)
            at->msecs = msecs;
        else
            m_index.insert(at, {position, msecs});
    }
    Q_EMIT written(position);
}

// The note table is created on first use. The result is true only when a new note was inserted;
// for a record noted already, INSERT OR IGNORE changes nothing, so the result is false while
// *failed stays false.
bool HistoryStore::noteKept(const QUuid& record, bool* failed) {
    *failed = true;
    if (!exec("CREATE TABLE IF NOT EXISTS history_kept (record TEXT PRIMARY KEY) WITHOUT ROWID"))
        return false;
    const auto run = [this](const char* sql, const QByteArray& text, int* changed) {
        sqlite3_stmt* statement = nullptr;
        bool ok = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK;
        if (ok) {
            bindText(statement, 1, text);
            ok = step(statement);
            *changed = sqlite3_changes(m_db);
        } else if (m_error.isEmpty()) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        }
        sqlite3_finalize(statement);
        return ok;
    };
    int changed = 0;
    // Tidying runs until a save has succeeded with a kept record. When KeptSessions::records
    // yields nothing, no note is deleted.
    if (!m_keptNotesTidied) {
        // Notes of sessions whose lines are gone from the file are no longer needed. Every line
        // of the file is kept in mind, so a note goes only once nothing can bring its session
        // back; a file that cannot be read keeps every note.
        if (const auto inFile = KeptSessions::records(m_path)) {
            QList<QByteArray> gone;
            sqlite3_stmt* notes = nullptr;
            if (sqlite3_prepare_v2(m_db, "SELECT record FROM history_kept", -1, &notes, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(notes) == SQLITE_ROW) {
                    const QByteArray text = columnBytes(notes, 0);
                    if (!inFile->contains(QUuid::fromString(QString::fromLatin1(text))))
                        gone.append(text);
                }
            }
            sqlite3_finalize(notes);
            for (const QByteArray& text : std::as_const(gone))
                if (!run("DELETE FROM history_kept WHERE record = ?1", text, &changed))
                    return false;
        }
    }
    if (!run("INSERT OR IGNORE INTO history_kept (record) VALUES (?1)",
             JsonForm::uuidText(record).toUtf8(), &changed))
        return false;
    *failed = false;
    return changed == 1;
}

// The note, the search for a row to merge into, the write and the commit form one immediate
// transaction; on any refusal the result reports nothing written.
HistoryStore::SaveResult HistoryStore::save(const SessionHistoryEntry& draft,
                                            const std::optional<QUuid>& keptRecord) {
    SaveResult result;
    if (!mayWrite())
        return result;
    if (!exec("BEGIN IMMEDIATE")) {
        fail(QStringLiteral("written"));
        return result;
    }
    if (keptRecord) {
        bool noteFailed = false;
        // A note that already existed means the session was written before: the transaction,
        // including any tidying, is committed, and the entry is not written again.
        if (!noteKept(*keptRecord, &noteFailed)) {
            if (noteFailed) {
                rollBack();
                fail(QStringLiteral("written"));
                return result;
            }
            // Written before: a later start, or a line that could not be blanked, never writes
            // it again.
            if (exec("COMMIT"))
                m_keptNotesTidied = true;
            else
                rollBack();
            result.writtenBefore = true;
            return result;
        }
    }

    // Candidates: rows dated within the window (a second wider, for rounding), in stored
    // order; the exact rule is applied to the decoded dates.
    const QDateTime& sessionDate = draft.sessionDate;
    const double date = JsonForm::referenceSeconds(sessionDate);
    const QStringList goalTexts = sortedGoalTexts(draft.goals);
    sqlite3_reset(m_window);
    // With a window of W seconds, rows whose date column lies strictly within W plus one second of
    // the date are candidates; their decoded dates must then be strictly less than W apart, so W
    // minus half a second merges and exactly W does not.
    sqlite3_bind_double(m_window, 1, date - mergeWindow - 1.0);
    sqlite3_bind_double(m_window, 2, date + mergeWindow + 1.0);
    std::optional<qint64> matchPosition;
    SessionHistoryEntry match;
    int code;
    while ((code = sqlite3_step(m_window)) == SQLITE_ROW) {
        ++HistoryRows::decoded();
        const auto candidate = decodeEntry(columnBytes(m_window, 1));
        if (!candidate) // an unreadable row is never overwritten
            continue;
        const double apart = std::abs(double(candidate->sessionDate.msecsTo(sessionDate)) / 1000.0);
        // Rows are scanned in position order, so the earliest matching row is the one merged into.
        if (apart < mergeWindow && sortedGoalTexts(candidate->goals) == goalTexts) {
            matchPosition = sqlite3_column_int64(m_window, 0);
            match = *candidate;
            break;
        }
    }
    // A read that stopped short could have missed the entry to merge into.
    bool readAll = matchPosition || code == SQLITE_DONE;
    if (!readAll)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_reset(m_window);

    qint64 position = 0;
    bool ok = false;
    bool sqliteFailed = !readAll;
    if (matchPosition) {
        result.merged = true;
        const SessionHistoryEntry merged = match.mergedWith(draft);
        result.entry = merged;
        position = *matchPosition;
        // An unstorable merged entry leaves ok false with sqliteFailed unset, so the transaction
        // is rolled back without latching a failure.
        if (storable(merged)) {
            sqlite3_reset(m_update);
            bindText(m_update, 1, JsonForm::uuidText(merged.id).toUtf8());
            sqlite3_bind_double(m_update, 2, JsonForm::referenceSeconds(merged.sessionDate));
            bindText(m_update, 3, entryText(merged));
            sqlite3_bind_int64(m_update, 4, position);
            ok = step(m_update);
            sqliteFailed = !ok;
            sqlite3_reset(m_update);
        }
    } else if (readAll) {
        SessionHistoryEntry entry = draft;
        // New rows always get a fresh id; the draft's id is never stored.
        entry.id = QUuid::createUuid();
        result.entry = entry;
        if (storable(entry)) {
            ok = insertRow(entry, &position);
            sqliteFailed = !ok;
        }
    }

    if (ok && !exec("COMMIT")) {
        ok = false;
        sqliteFailed = true;
    }
    if (!ok) {
        // The rollback also undoes the kept-record note, so a failed write never marks the session
        // as written.
        rollBack();
        if (sqliteFailed) // not an entry that JSON cannot carry
            fail(QStringLiteral("written"));
        return result;
    }
    // Once the commit succeeds the row is in the file, but a moved file fails the store and the
    // result still reports nothing written.
    if (!stillAtPath())
        return result;
    if (keptRecord)
        m_keptNotesTidied = true;
    result.written = true;
    remember(position, result.entry.sessionDate.toMSecsSinceEpoch());
    return result;
}

// Both checks run before anything is held, so a session that fails them is only logged and
// dropped. With Keep::UntilWritten, a session that cannot be written now is held, and sessions
// held earlier are written before it so their order is kept.
bool HistoryStore::saveSession(const FocusSession& session, SessionHistoryEntry details,
                               const QDateTime& now, Keep keep,
                               const std::optional<QDateTime>& countdownStart) {
    if (!std::isfinite(session.duration)) {
        Log::line(QStringLiteral("⚠️ Session not saved to history: its duration is not a "
                                 "finite number of seconds: ") +
                  session.goal);
        return false;
    }
    details.sessionDate = session.endTime.value_or(now);
    // A date the history cannot read back would make the entry unreadable.
    if (!JsonForm::dateFromReferenceSeconds(JsonForm::referenceSeconds(details.sessionDate))) {
        Log::line(QStringLiteral("⚠️ Session not saved to history: its end date is out of "
                                 "range: ") +
                  session.goal);
        return false;
    }
    details.goals = session.goals;
    details.duration = session.duration;
    const bool keeps = keep == Keep::UntilWritten;
    const KeptSessions::Session kept{
        .session = session, .details = details, .countdownStart = countdownStart};
    if (keeps && m_moving) {
        Log::line(QStringLiteral("📱 Session kept until the earlier history has moved: ") +
                  session.goal);
        hold(kept);
        return false;
    }
    writeHeld(); // what was kept goes first, in its order
    bool refused = false;
    // The new session is written only once nothing else is held; otherwise it would go ahead of
    // earlier sessions.
    if (m_held.isEmpty() && writeSession(session, details, std::nullopt, &refused))
        return true;
    // A failure that is not a refusal, such as an entry the store turned down, is not held, and
    // without UntilWritten nothing is held.
    if (keeps && (refused || !m_held.isEmpty())) {
        Log::line(QStringLiteral("📱 Session kept until the history can be written: ") +
                  session.goal);
        hold(kept);
    }
    return false;
}

bool HistoryStore::writeSession(const FocusSession& session, const SessionHistoryEntry& details,
                                const std::optional<QUuid>& keptRecord, bool* refused) {
    // *refused is true only when there is no connection or the store has failed, the cases in
    // which a later attempt may succeed.
    const SaveResult saved = save(details, keptRecord);
    if (saved.writtenBefore) {
        *refused = false;
        Log::line(QStringLiteral("📱 Kept session is in history already: ") + session.goal);
        return false;
    }
    if (!saved.written) {
        Log::line(QStringLiteral("❌ Session could not be written to history: ") + session.goal);
        *refused = !m_db || !m_failure.isEmpty();
        return false;
    }
    Log::line((saved.merged ? QStringLiteral("📱 Updated existing session in history: ")
                            : QStringLiteral("📱 Added new session to history: ")) +
              session.goal);
    Q_EMIT SessionNotifications::instance().sessionHistoryUpdated();
    return true;
}

// Writes the kept sessions, in order, while the store can write; then those the history holds
// leave the file of kept sessions, all in one pass over it.
void HistoryStore::writeHeld() {
    bool changed = false;
    QSet<QUuid> leaveTheFile;
    while (!m_held.isEmpty() && m_db && m_failure.isEmpty() && !m_moving) {
        const KeptSessions::Session next = m_held.first();
        bool refused = false;
        // A session that a file may hold is noted as written with it.
        const bool mayBeInAFile = next.inFile || next.fromEarlierRun;
        const bool written =
            writeSession(next.session, next.details,
                         mayBeInAFile ? std::optional(next.record) : std::nullopt, &refused);
        if (!written && refused)
            break; // the store failed again: it stays kept
        if (next.inFile)
            leaveTheFile.insert(next.record);
        if (written && next.fromEarlierRun)
            m_earlierRun.saved.insert(next.session.id);
        m_held.removeFirst();
        changed = true;
    }
    KeptSessions::written(m_path, leaveTheFile);
    if (changed)
        Q_EMIT SessionNotifications::instance().keptSessionsChanged();
}

// inFile takes KeptSessions::add's result; the destructor reports sessions without it as never
// written.
void HistoryStore::hold(KeptSessions::Session kept) {
    kept.inFile = KeptSessions::add(m_path, kept);
    m_held.append(kept);
    Q_EMIT SessionNotifications::instance().keptSessionsChanged();
}

// Sessions from an earlier run queue behind those held now; the taken set is kept without its
// session list, which has moved into m_held.
void HistoryStore::keepFromEarlierRun(const KeptSessions::Taken& taken) {
    m_held.append(taken.sessions);
    m_earlierRun.taken = taken;
    m_earlierRun.taken.sessions.clear();
    Q_EMIT SessionNotifications::instance().keptSessionsChanged();
    writeHeld();
}

// Distinct session ids, so a session held twice counts once.
int HistoryStore::heldSessions() const {
    QSet<QUuid> sessions;
    for (const KeptSessions::Session& held : m_held)
        sessions.insert(held.session.id);
    return int(sessions.size());
}

bool HistoryStore::sessionOnlyInMemory(const QUuid& session) const {
    return std::any_of(m_held.cbegin(), m_held.cend(), [&session](const auto& held) {
        return held.session.id == session && !held.inFile;
    });
}

int HistoryStore::heldOnlyInMemory() const {
    QSet<QUuid> sessions;
    for (const KeptSessions::Session& held : m_held)
        if (!held.inFile)
            sessions.insert(held.session.id);
    return int(sessions.size());
}

// The id column only narrows the search: a row is used only when its decoded entry has the same
// id, and the first such row in position order is taken. No such row rolls back and returns false
// without failing; a step error fails with "read".
bool HistoryStore::updateReflection(const QUuid& id, const QString& reflection) {
    if (!mayWrite())
        return false;
    if (!exec("BEGIN IMMEDIATE")) {
        fail(QStringLiteral("written"));
        return false;
    }
    sqlite3_reset(m_byId);
    bindText(m_byId, 1, JsonForm::uuidText(id).toUtf8());
    std::optional<qint64> position;
    std::optional<SessionHistoryEntry> entry;
    int code = SQLITE_DONE;
    while (!entry && (code = sqlite3_step(m_byId)) == SQLITE_ROW) {
        ++HistoryRows::decoded();
        entry = decodeEntry(columnBytes(m_byId, 1));
        if (entry && entry->id == id)
            position = sqlite3_column_int64(m_byId, 0);
        else
            entry.reset();
    }
    if (!entry && code != SQLITE_DONE)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_reset(m_byId);
    if (!entry) {
        rollBack();
        if (code != SQLITE_DONE)
            fail(QStringLiteral("read"));
        return false;
    }
    entry->reflection = reflection;
    // The id and date columns are rewritten from the entry as well, and the update trigger marks
    // the row for the next load.
    sqlite3_reset(m_update);
    bindText(m_update, 1, JsonForm::uuidText(entry->id).toUtf8());
    sqlite3_bind_double(m_update, 2, JsonForm::referenceSeconds(entry->sessionDate));
    bindText(m_update, 3, entryText(*entry));
    sqlite3_bind_int64(m_update, 4, *position);
    const bool ok = step(m_update) && exec("COMMIT");
    sqlite3_reset(m_update);
    if (!ok) {
        rollBack();
        fail(QStringLiteral("written"));
        return false;
    }
    if (!stillAtPath())
        return false;
    remember(*position, entry->sessionDate.toMSecsSinceEpoch());
    return true;
}

// All or nothing: an unstorable entry aborts the whole batch without failing the store, while a
// SQLite error fails it. Positions are remembered only after the commit and the path check, in
// input order.
bool HistoryStore::append(const QList<SessionHistoryEntry>& entries) {
    if (!mayWrite())
        return false;
    if (!exec("BEGIN IMMEDIATE")) {
        fail(QStringLiteral("written"));
        return false;
    }
    std::vector<qint64> positions;
    positions.reserve(entries.size());
    bool ok = true;
    bool sqliteFailed = false;
    for (const SessionHistoryEntry& entry : entries) {
        qint64 position = 0;
        if (!storable(entry)) {
            ok = false;
            break;
        }
        ok = insertRow(entry, &position);
        if (!ok) {
            sqliteFailed = true;
            break;
        }
        positions.push_back(position);
    }
    if (ok && !exec("COMMIT")) {
        ok = false;
        sqliteFailed = true;
    }
    if (!ok) {
        rollBack();
        if (sqliteFailed)
            fail(QStringLiteral("written"));
        return false;
    }
    if (!stillAtPath())
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i)
        remember(positions[size_t(i)], entries[i].sessionDate.toMSecsSinceEpoch());
    return true;
}

// Granted at most once per store, never after a failure, and never when any history, unmoved
// entries, unreadable rows or older keys exist; a query that cannot tell counts as history.
bool HistoryStore::claimSeeding() {
    if (m_seedingClaimed || !m_failure.isEmpty() || hasStoredHistory())
        return false;
    m_seedingClaimed = true;
    return true;
}
