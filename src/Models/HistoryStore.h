#pragma once

#include "Models/FocusSession.h"
#include "Models/KeptSessions.h"
#include "Models/SessionHistoryEntry.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class Defaults;
namespace OlderHistoryMove {
struct Result;
}
struct sqlite3;
struct sqlite3_stmt;

// Where an entry stands in the history and when it is dated: its row's position (stored
// order) and its sessionDate in milliseconds since 1970 UTC.
struct HistoryIndexRow {
    qint64 position = 0;
    qint64 msecs = 0;
};

// The session history: one row per entry in the store's SQLite file (table "history"),
// each row holding the entry's JSON form, its date (indexed) and its id. Rows keep the
// order in which entries were first saved. A save reads only the rows within the merge
// window and writes one row, so its cost does not grow with the history.
//
// The screens read what they show: the date index (every entry's position and date, kept
// in memory once loaded and updated by every write of this store) and the rows they draw,
// decoded when asked for. Loading the index reads the dates' index, not the rows, and can
// run on a worker thread (load()) so that the screens never wait on it. Only entries()
// decodes the whole history, and keeps nothing.
//
// A stored entry that cannot be read is moved, untouched, to the table
// "history_unreadable" and reported; the rest of the history reads as before. Every row
// written since the last load, by this store or any other program, is marked (triggers
// fill "history_unchecked") and decoded when the index is next loaded, so an entry that
// cannot be read is never counted, however it was written. A file with rows but without
// the marks (an earlier version's) has all of its rows checked once.
//
// At first use on a store that still holds the older form (the whole history as one JSON array
// under the key "SessionHistory"), that value is moved into rows in batches on a worker thread
// (isMoving(); the key-value store of the file holds its writes meanwhile rather than wait for the
// worker's lock), and kept, as stored, under the first free key of
// "SessionHistory.migrated-<UTC time>" (then "-2", "-3", ...); see OlderHistoryMove. The index
// loads, and sessions saved meanwhile are written, once it is done; the journal each batch grew
// is given back as soon as it commits. It does not begin on a disk without the room it needs, and
// says how much that is. When a batch fails (the history's tables cannot even be made, the rows
// do not fit), only that batch is undone and its journal given back; the rows moved so far are
// shown, then the entries of the older form not moved yet, as they are, and the move goes on
// from there when the store is next opened, as it does after a kill. A store that cannot write
// only reads the older form; when the disk lacks the room to move it, failure() then also says
// how much room the move needs.
//
// The first write that fails (the move included) stops every later one: failure() says why and
// failed() is emitted. A store attached to the key-value store of its file shares that store's
// failure both ways, so the window announces it like any other failed write, and opens again
// with it (Defaults::reopen()). A write is done only while the file is still the one at the
// path. A finished session that cannot be written (or waits for the move) is kept in memory,
// in order, and written once the store can write again. It is also kept in the file of kept
// sessions beside the store (KeptSessions), from which the next start takes what an earlier run
// could not write (keepFromEarlierRun()).
//
// One store serves each file in the process (shared()); it is used on one thread.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    static constexpr const char* legacyKey = "SessionHistory";
    static constexpr double mergeWindow = 300.0;

    // The process's store for the SQLite file at `filePath`, opened (and migrated) on the
    // first call for that file; it lives while someone holds it.
    static std::shared_ptr<HistoryStore> shared(const QString& filePath);
    // The store of `store`'s file, attached to it before it is opened.
    static std::shared_ptr<HistoryStore> shared(Defaults& store);
    // The process's store for the file at `filePath` when one is open; never opens one.
    static std::shared_ptr<HistoryStore> existing(const QString& filePath);

    // `clock` dates what the store keeps aside.
    explicit HistoryStore(const QString& filePath, QObject* parent = nullptr);
    HistoryStore(const QString& filePath, Clock& clock, QObject* parent = nullptr);
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString filePath() const { return m_path; }

    // Whether the SQLite file at `filePath` holds the history's table, read without opening
    // a store (nothing is created).
    static bool existsIn(const QString& filePath);

    // Whether a history was ever stored, in any form: a row, readable or not, a value of the
    // older form, or the kept copy of one. False for a store that could not be opened.
    bool hasStoredHistory() const;

    // Why the store writes nothing more (empty while it writes), e.g. "its history could not
    // be written (database or disk is full)".
    QString failure() const { return m_failure; }
    // Reports this store's failure to `store` (the key-value store of the same file) and takes
    // on `store`'s: after either fails, neither writes. When `store` replaces a damaged file,
    // this store closes its connection first and then opens the fresh store (replaced());
    // its workers hold the file meanwhile. When `store` is opened again after a failure, so is
    // this store (replaced()), and it writes what it kept.
    void attach(Defaults& store);

    // The older form is being moved into rows (or, when the store cannot write, read to be
    // shown) on a worker; the index is loaded once it is done.
    bool isMoving() const { return m_moving; }
    // Finished sessions kept in memory until they can be written (each session once, however
    // many of its saves are kept).
    int heldSessions() const;
    // Of them, those that the file of kept sessions could not take: they are lost if the
    // process ends first.
    int heldOnlyInMemory() const;
    // What the file of kept sessions gave at start (its sessions are kept, and written as any
    // other), and what has become of it.
    void keepFromEarlierRun(const KeptSessions::Taken& taken);
    struct EarlierRun {
        KeptSessions::Taken taken; // without its sessions: what could not be read, set aside
        QSet<QUuid> saved;         // the sessions of the earlier run written since
    };
    const EarlierRun& earlierRun() const { return m_earlierRun; }

    // The whole history in stored order, read and decoded afresh (nothing is kept).
    QList<SessionHistoryEntry> entries();

    // Every readable entry's position and date, in stored order. The first call loads it on
    // this thread unless load() finished already.
    const std::vector<HistoryIndexRow>& index();
    bool isLoaded() const { return m_loaded && !m_moving; }
    // Moves on with every change to what the index or the stored entries hold (a write of
    // this store, entries left out, a load, the file replaced), so a screen can tell whether
    // anything changed since it last read.
    quint64 revision() const { return m_revision; }
    // Loads the index on a worker thread and emits loaded() on this thread when it is in
    // memory; emits it at once (queued) when it is already.
    void load();

    // The entries at `positions` (as the index gives them), in that order. One that can no
    // longer be read is left out and kept aside.
    QList<SessionHistoryEntry> entriesAt(const std::vector<qint64>& positions);
    // The entries dated at or after `msecs` (later than now included), in stored order.
    QList<SessionHistoryEntry> entriesFrom(qint64 msecs);

    struct SaveResult {
        bool merged = false;        // the session matched an existing entry
        bool written = false;       // the row is stored; failure() says why when it is not
        bool writtenBefore = false; // the kept session was written already: nothing changed
        SessionHistoryEntry entry;
    };
    // Stores a session given as the entry it would make (`draft`; its id is not used). The
    // merge rule: the first entry in stored order whose sorted goal texts equal the draft's and
    // whose date lies less than mergeWindow seconds from the draft's sessionDate is merged
    // with it (SessionHistoryEntry::mergedWith()); otherwise the draft is appended with a
    // fresh id. One transaction. A session kept in the file of kept sessions as `keptRecord`
    // is noted in the same transaction (table "history_kept"), and never written again: not
    // from a line of that file that could not be blanked, nor over an edit made since.
    SaveResult save(const SessionHistoryEntry& draft,
                    const std::optional<QUuid>& keptRecord = std::nullopt);
    // A finished session saved by the merge rule with the texts of `details` (its goals,
    // duration and date are the session's), dated at its end time or else `now`. Prints
    // whether it was added or merged into an entry and posts sessionHistoryUpdated once it
    // is written; a session whose duration or date the history cannot hold, or a failed
    // write, prints why and posts nothing. True when written. With Keep::UntilWritten a session
    // that cannot be written now (the store failed, or the older form is being moved) is kept,
    // and written, in order, once the store can write again; `countdownStart` names the stored
    // countdown that it ended, so that the next start does not bring that one back.
    enum class Keep { UntilWritten, No };
    bool saveSession(const FocusSession& session, SessionHistoryEntry details, const QDateTime& now,
                     Keep keep = Keep::UntilWritten,
                     const std::optional<QDateTime>& countdownStart = std::nullopt);
    // Replaces the reflection of the entry with `id`; false when there is none or the write
    // failed.
    bool updateReflection(const QUuid& id, const QString& reflection);
    // Appends entries as they are (ids and dates kept), in one transaction.
    bool append(const QList<SessionHistoryEntry>& entries);

    // Stored entries that could not be read and were kept aside.
    int unreadableCount() const;

    // The screens store their sample entries into a history that never existed, at most
    // once per store: the first caller over such a store that still writes gets true, every
    // later one false. A store that could not take them offers them again when it is next
    // opened.
    bool claimSeeding();

    // Entries decoded by any store of this process (whole-history reads, rows read for the
    // screens, the merge window and the check of new rows). Benchmarks read it to show what
    // start-up decodes.
    static quint64 decodedEntries();

Q_SIGNALS:
    void loaded();
    // The row at `position` was written by this store (added, merged into or edited).
    void written(qint64 position);
    // Entries that could not be read were found and left out of the index (and kept aside
    // while the store writes).
    void entriesLeftOut();
    // The first failure of a write of this store (not one taken on from an attached store).
    void failed();
    // The file was opened anew: found damaged and replaced by a fresh store (the history reads
    // empty now), or opened again after a failure. What the screens show is read again.
    void replaced();
    void movingChanged();

private:
    // What a load reads: the index, the rows that could not be read, the marks it checked
    // (every mark up to `checkedMark`) and the rows whose date column differs from their
    // entry's date.
    struct Loaded {
        std::vector<HistoryIndexRow> index;
        QList<qint64> unreadable;
        qint64 checkedMark = 0;
        std::vector<std::pair<qint64, double>> dateFixes;
    };

    HistoryStore(const QString& filePath, Clock& clock, Defaults* attachTo);
    static std::shared_ptr<HistoryStore> sharedFor(const QString& filePath, Defaults* attachTo);
    bool exec(const char* sql);
    bool step(sqlite3_stmt* statement);
    void rollBack();
    bool tableExists(const char* name) const;
    // After a write of this store's connection: a file that is no longer at the path fails it.
    bool stillAtPath();
    void startMove(bool mayWrite);
    void moveFinished(const OlderHistoryMove::Result& moved);
    void reopen();
    // Saves the entry; `refused` says whether the store refused it (rather than the entry).
    bool writeSession(const FocusSession& session, const SessionHistoryEntry& details,
                      const std::optional<QUuid>& keptRecord, bool* refused);
    // In the write under way: notes that the session kept as `record` is written; false when
    // it was already (or the note failed: m_error says so). The first note also forgets the notes
    // of sessions that the file of kept sessions no longer holds.
    bool noteKept(const QUuid& record, bool* failed);
    void writeHeld();
    // Keeps a session's save until it can be written, in memory and in the file of kept sessions.
    void hold(KeptSessions::Session kept);
    bool sessionOnlyInMemory(const QUuid& session) const;
    // Whether writes may begin; starts a new record of the first error.
    bool mayWrite();
    // Records `what` could not be done, with the first error since mayWrite(), as the store's
    // failure; nothing is written after it.
    void fail(const QString& what);
    void open();
    void close();
    bool prepare();
    static Loaded readIndex(sqlite3* db);
    void adopt(Loaded loaded);
    void settleChecked(const Loaded& loaded);
    bool keepAside(const QList<qint64>& positions);
    void remember(qint64 position, qint64 msecs);
    void leaveOut(const QList<qint64>& positions);
    bool insertRow(const SessionHistoryEntry& entry, qint64* position);

    QString m_path;
    Clock& m_clock;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_window = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_byId = nullptr;
    sqlite3_stmt* m_byPosition = nullptr;

    bool m_loaded = false;
    bool m_loading = false;
    quint64 m_revision = 0;
    bool m_seedingClaimed = false;
    QString m_failure;
    QString m_error; // the first error of the write under way
    QList<QPointer<Defaults>> m_attached;
    // Entries of the older form that could not be moved into rows: shown after the rows, at
    // made-up positions from m_unmovedFrom on. Nothing is written while they are there.
    QList<SessionHistoryEntry> m_unmoved;
    qint64 m_unmovedFrom = std::numeric_limits<qint64>::max();
    std::vector<HistoryIndexRow> m_index; // sorted by position
    // Rows this store wrote or left out while a worker load ran; applied over its result.
    std::vector<HistoryIndexRow> m_writtenWhileLoading;
    QList<qint64> m_leftOutWhileLoading;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The move of the older form under way, and what waits for it.
    bool m_moving = false;
    bool m_loadAfterMove = false;
    quint64 m_opened = 0; // counts openings, so that a move's result finds the one it was for
    // Saves that wait, in order.
    QList<KeptSessions::Session> m_held;
    bool m_keptNotesTidied = false;
    EarlierRun m_earlierRun;
};
