#pragma once

#include "Models/FocusSession.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class Defaults;
struct sqlite3;
struct sqlite3_stmt;

// One finished session as the history keeps it.
struct SessionHistoryEntry {
    QUuid id = QUuid::createUuid();
    QDateTime sessionDate;
    QList<SessionGoal> goals;
    double duration = 0.0;
    QString overallAssessment;
    QString patternsObserved;
    QString suggestions;
    QString motivation;
    QString reflection;

    // All nine keys; "sessionDate" in seconds since 1 January 2001.
    QJsonObject toJson() const;
    // Every key is required.
    static std::optional<SessionHistoryEntry> fromJson(const QJsonValue& value);
};

// The session history: one row per entry in the store's SQLite file (table "history"),
// each row holding the entry's JSON form, its date (indexed) and its id. Rows keep the
// order in which entries were first saved. A save reads only the rows within the merge
// window and writes one row, so its cost does not grow with the history.
//
// The decoded entries are kept in memory for the screens once they are first asked for,
// and every write of this store updates them. Loading them is the only step that decodes
// the whole history; it can run on a worker thread (load()) so that the screens never wait
// on it.
//
// A stored entry that cannot be read is moved, untouched, to the table
// "history_unreadable" and reported; the rest of the history reads as before.
//
// At first use on a store that still holds the older form (the whole history as one JSON
// array under the key "SessionHistory"), that value is moved into rows in one transaction
// and kept, as stored, under the first free key of "SessionHistory.migrated-<UTC time>"
// (then "-2", "-3", ...). When that fails, the store is left as it was, the entries of the
// older form are shown as they are, and the move is tried again when the store is next
// opened.
//
// The first write that fails (the move included) stops every later one: failure() says
// why and failed() is emitted. A store attached to the key-value store of its file shares
// that store's failure both ways, so the window announces it like any other failed write.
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
    // The store of `store`'s file, attached to it.
    static std::shared_ptr<HistoryStore> shared(Defaults& store);

    // `clock` dates what the store keeps aside.
    explicit HistoryStore(const QString& filePath, QObject* parent = nullptr);
    HistoryStore(const QString& filePath, Clock& clock, QObject* parent = nullptr);
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString filePath() const { return m_path; }

    // Whether a history was ever stored, in any form: a row, readable or not, a value of the
    // older form, or the kept copy of one. False for a store that could not be opened.
    bool hasStoredHistory() const;

    // Why the store writes nothing more (empty while it writes), e.g. "its history could not
    // be written (database or disk is full)".
    QString failure() const { return m_failure; }
    // Reports this store's failure to `store` (the key-value store of the same file) and takes
    // on `store`'s: after either fails, neither writes. When `store` replaces a damaged file,
    // this store closes its connection first and then opens the fresh store (replaced());
    // its worker loads hold the file meanwhile.
    void attach(Defaults& store);

    // The whole history in stored order. The first call loads it on this thread unless
    // load() finished already; later calls return the kept list (shared, not copied).
    QList<SessionHistoryEntry> entries();
    bool isLoaded() const { return m_loaded; }
    // Loads the history on a worker thread and emits loaded() on this thread when the
    // entries are in memory; emits it at once (queued) when they are already.
    void load();

    struct SaveResult {
        bool merged = false;  // the session matched an existing entry
        bool written = false; // the row is stored; failure() says why when it is not
        SessionHistoryEntry entry;
    };
    // The merge rule: the first entry in stored order whose sorted goal texts equal the
    // session's and whose date lies less than mergeWindow seconds from `sessionDate` takes
    // the session's goals and duration and each non-empty text; otherwise a new entry
    // dated `sessionDate` is appended. One transaction.
    SaveResult save(const QList<SessionGoal>& goals, double duration,
                    const QString& overallAssessment, const QString& patternsObserved,
                    const QString& suggestions, const QString& motivation,
                    const QString& reflection, const QDateTime& sessionDate);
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

    // Entries decoded by any store of this process (the whole-history loads and the merge
    // window reads). Benchmarks read it to show what start-up decodes.
    static quint64 decodedEntries() { return s_decoded.load(); }

Q_SIGNALS:
    void loaded();
    // The first failure of a write of this store (not one taken on from an attached store).
    void failed();
    // The file was found damaged and replaced by a fresh store: the history reads empty now.
    void replaced();

private:
    struct Loaded {
        QList<SessionHistoryEntry> entries;
        std::vector<qint64> positions;
        QList<qint64> unreadable; // positions of rows that could not be decoded
    };

    bool exec(const char* sql);
    bool step(sqlite3_stmt* statement);
    void rollBack();
    bool tableExists(const char* name) const;
    // Whether writes may begin; starts a new record of the first error.
    bool mayWrite();
    // Records `what` could not be done, with the first error since mayWrite(), as the store's
    // failure; nothing is written after it.
    void fail(const QString& what);
    void open();
    void close();
    bool prepare();
    void migrate();
    static Loaded readAll(sqlite3* db);
    void adopt(Loaded loaded);
    void keepAside(const QList<qint64>& positions);
    void remember(qint64 position, const SessionHistoryEntry& entry);
    bool insertRow(const SessionHistoryEntry& entry, qint64* position);

    QString m_path;
    Clock& m_clock;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_window = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_byId = nullptr;

    bool m_loaded = false;
    bool m_loading = false;
    bool m_seedingClaimed = false;
    QString m_failure;
    QString m_error; // the first error of the write under way
    QList<QPointer<Defaults>> m_attached;
    // Entries of the older form that could not be moved into rows: shown after the rows.
    QList<SessionHistoryEntry> m_unmoved;
    QList<SessionHistoryEntry> m_entries;
    std::vector<qint64> m_positions; // row position of each entry of m_entries
    // Rows this store wrote while a worker load ran; applied over its result.
    QList<QPair<qint64, SessionHistoryEntry>> m_writtenWhileLoading;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    static std::atomic<quint64> s_decoded;
};
