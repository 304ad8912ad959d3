#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class StoreLock;
struct sqlite3;
struct sqlite3_stmt;

// The user-defaults store: typed key-value rows (integer, real, text, blob) in one
// SQLite file. A missing row is an absent key. Every write touches only its own rows;
// a group of writes that belong together goes through write() as one transaction, so
// another process never reads half of it.
//
// Opening checks what start reads: a file that is not a database, holds "defaults" as
// anything but a table, or fails SQLite's check of that table is moved aside whole (with
// its -wal and -shm files) as "<name>.damaged-<UTC time>" and a fresh store is made in its
// place (keptDamagedPath() names the kept file). The rest of the file (the history) is
// checked by checkInBackground(), on a worker; damage found there replaces the file the
// same way, while the store is in use (see replacing()). A store that cannot be opened or
// written is not opened at all, so no side file is created next to a read-only store;
// failure() says why. One on a disk without room for any write is opened to be read only
// (readsOnly()), as if it had failed in use. Once a read or a write fails, failure() says so,
// failed() is emitted and nothing more is written, so a value that could not be read is never
// overwritten as if it were absent, until reopen() opens the file again (the user fixed what was
// wrong).
//
// A write is done only while the file is still the one at the store's path: once it has been
// removed or another file renamed over it, the write is a failure like any other (the writes
// would go on into a file that is gone). A store given the lock that keeps other copies of the
// application off it (StoreLock) takes that lock whenever it opens its file, and counts the
// lock's file leaving its path as its own file leaving it.
class Defaults : public QObject {
    Q_OBJECT

public:
    explicit Defaults(const QString& filePath, StoreLock* lock = nullptr);
    ~Defaults() override;
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // $XDG_DATA_HOME/orvne/defaults.sqlite3 (by default ~/.local/share/orvne/).
    static QString standardPath();
    // The process's store at standardPath(), opened on first use.
    static Defaults& standard();
    // The lock that the process's store takes each time it opens its file (from the next
    // standard() on); it must outlive that store's use.
    static void setStandardLock(StoreLock* lock);
    // Closes the process's store; the next standard() opens standardPath() again.
    // Tests use this after pointing XDG_DATA_HOME at a fresh folder; the window uses it
    // when the user tries again after fixing the store's permissions.
    static void resetStandard();
    // Creates `folder` and its missing parents, each only for the user (the store's folder);
    // errno of the step that failed, or 0.
    static int makeFolder(const QString& folder);

    // Open and usable: no failure so far.
    bool isOpen() const;
    QString filePath() const { return m_path; }
    // Why the store cannot be used (empty while it can), e.g. "the file cannot be opened
    // for writing (Permission denied)".
    QString failure() const;
    // Whether opening found it unusable (as opposed to a failure while in use).
    bool failedToOpen() const { return m_failedToOpen; }
    // A store on a disk without room for a write is opened (and opened again by reopen()) to be
    // read only, through openForReading(): it is then as one that failed in use, and failure()
    // says the disk is full (fullDiskReason()).
    bool readsOnly() const {
        QMutexLocker lock(&m_mutex);
        return m_readsOnly;
    }
    // Opens a connection that reads the file at `path` and writes nothing, as sqlite3_open_v2()
    // does (the caller closes *db whatever it returns), with `threading` (SQLITE_OPEN_NOMUTEX or
    // SQLITE_OPEN_FULLMUTEX). On a full disk, where not even the shared-memory index of the
    // file's journal can be made, the connection keeps that index in its own memory and takes no
    // lock.
    static int openForReading(const QString& path, sqlite3** db, int threading);
    // What a store says of a disk without room for its writes.
    static QString fullDiskReason();
    // The bytes free for this user on the disk of the file at `path`, or -1 when unknown.
    static qint64 roomOnDisk(const QString& path);
    // After a failure while in use: opens the file at the store's path again, with the checks
    // of the first opening (a damaged file is kept aside and replaced). True when the store can
    // be used again; reopened() has then told those who hold back what could not be written
    // (it is emitted after a retry that failed too, so other connections open again for reading).
    // While a worker has the file open (holdFile(), holdWrites()) it is done once the last hold
    // ends. Every other connection of this process closes first (replacing()).
    bool reopen();
    // reopen() for the window's Try Again: whether the file can be written now is tried first on
    // a worker, where another program's lock is waited for a moment only; the store is opened
    // again (on this object's thread) only when it can be, and otherwise is left as it was, its
    // failure() saying why now. retried() follows either way.
    void retryInBackground();
    bool isRetrying() const { return m_retrying; }
    // A reopen() waits for a worker to let the file go.
    bool reopenPending() const {
        QMutexLocker lock(&m_mutex);
        return m_reopenWhenFree;
    }
    // Where a damaged store was moved when this one was opened; empty when none was.
    QString keptDamagedPath() const { return m_keptDamagedPath; }

    // A read that tells an absent key from a read that failed.
    struct Read {
        enum Status { Found, Absent, Failed };
        Status status = Absent;
        QVariant value; // qlonglong, double, QString or QByteArray when Found
    };
    Read read(const QString& key) const;

    // The stored value with its stored type (qlonglong, double, QString or QByteArray),
    // or nothing when the key is absent or could not be read.
    std::optional<QVariant> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }

    // Typed reads with the usual coercions and defaults (0, 0.0, false) for an absent key.
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    bool boolean(const QString& key) const;
    // Text for a text value, or a number written as text; nothing otherwise.
    std::optional<QString> string(const QString& key) const;
    // The bytes of a blob or text value; nothing otherwise.
    std::optional<QByteArray> data(const QString& key) const;

    // Stores a value: bool, int and qlonglong as integer, double as real, QString as
    // text, QByteArray as blob. An invalid QVariant removes the key.
    bool set(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    // Stores (or, for an invalid QVariant, removes) every entry in one transaction,
    // in the order given. Either all of them land or none.
    bool write(const QList<QPair<QString, QVariant>>& entries);

    // ---- JSON records ----
    // A record is one JSON document (an object or an array) stored as its UTF-8 text, in a blob
    // (as replaceRecord() writes it) or a text value. Every stored record is read and replaced
    // here.
    enum class RecordStatus {
        Found,      // stored, and decoded
        Absent,     // nothing stored under the key
        Unreadable, // a stored value that is no record of the expected form
        Failed,     // the store could not be read (failure() says why)
    };
    template <typename T> struct Record {
        RecordStatus status = RecordStatus::Absent;
        std::optional<T> value; // when Found
    };

    // The record under `key`, decoded by `decode` (a function from the document's QJsonValue to
    // a std::optional<T>; nothing from it makes the record Unreadable).
    template <typename Decode> auto readRecord(const QString& key, Decode&& decode) const;
    // The same read through `db`, a connection of the caller's to a store file, inside a
    // transaction that it may hold. A text value is taken as its bytes; a row that holds NULL
    // is there, so it is Unreadable here (the store's own reads take it as absent). When the
    // read Failed, sqlite3_errmsg(db) says why.
    template <typename Decode>
    static auto readRecord(sqlite3* db, const QString& key, Decode&& decode);

    // Stores `record` (an object or an array) under `key` as compact UTF-8 JSON in a blob, or
    // removes the key when `record` is undefined. A stored value that `decode` cannot read is
    // not lost: in the same transaction it is first kept, as stored, under the first free key
    // of asideBase(key, now), -2, -3, ... (see copyAside()), and a warning line names that key.
    // When the stored value cannot be read at all, nothing is written. False when nothing was
    // written because of a failure.
    template <typename Decode>
    bool replaceRecord(const QString& key, const QJsonValue& record, Decode&& decode,
                       const QDateTime& now);
    // "<key>.unreadable-<UTC time to the millisecond>": where an unreadable value of `key`
    // replaced at `now` is kept, before any counter.
    static QString asideBase(const QString& key, const QDateTime& now);

    // A text setting: the stored text (or a number written as text) without surrounding
    // whitespace; nothing when the key is absent, holds no text or could not be read.
    std::optional<QString> setting(const QString& key) const;

    // Inside a transaction that the caller holds on `db` (a connection to a store file):
    // copies the value stored under `key` to the first free key of `asideBase`,
    // `asideBase`-2, `asideBase`-3, ... The copy is made by SQLite itself, so it is the stored
    // value byte for byte and type for type; an existing value is never overwritten by it.
    // Returns the key used, an empty text when `key` holds nothing, or nothing when a step
    // failed (sqlite3_errmsg(db) then says why).
    static std::optional<QString> copyAside(sqlite3* db, const QString& key,
                                            const QString& asideBase);
    // copyAside() that moves the value rather than copying it: `key` no longer holds it. The
    // value leaves its row before it takes the new one, so SQLite writes it in the room it had
    // in the file (once into the journal, where a copy writes it into the file and the journal
    // alike).
    static std::optional<QString> renameAside(sqlite3* db, const QString& key,
                                              const QString& asideBase);

    // A write to this store's file through another connection (the history's) failed:
    // `reason` becomes this store's failure, with the same effects as one of its own (nothing
    // more is written, failed() is emitted). Ignored once the store has failed.
    void reportFailure(const QString& reason);
    // The same failure said more fully (`fuller` begins with failure()): failure() gives it from
    // now on, and failureAmended() is emitted. Anything else is ignored.
    void amendFailure(const QString& fuller);

    QStringList keys() const;

    // Starts SQLite's check of the whole file on a worker, once per file this store opened;
    // checked() follows on this object's thread. Damage found by it replaces the file:
    // replacing(), the file moved aside whole, a fresh store opened, then replaced(), with
    // keptDamagedPath() naming the kept file. A store that has failed in use is left as it
    // is (it writes nothing more; the next start finds the damage again).
    void checkInBackground();
    bool isCheckRunning() const { return m_checkRunning; }

    // Whether the file with this device and inode is the one this store opened (or it opened
    // none). Another connection to the path checks that it has the same file before using it:
    // a file renamed over this store's would be read through this store's journal.
    bool isFile(quint64 device, quint64 inode) const;
    // Whether the file that `db` has open is no longer the one at its path (removed, or another
    // renamed over it), and what a store says of such a file.
    static bool fileHasMoved(sqlite3* db);
    static QString fileGoneReason();
    // Whether the store's lock, when it has one, is still held on the file at the lock's path,
    // and what a store says when it is not.
    bool lockStillAtPath() const;
    static QString lockGoneReason();

    // Held while a worker thread uses a connection of its own to the file: a replacement
    // waits until no hold is left. Taken on this object's thread; the hold ends when the
    // last copy of the handle goes, on any thread.
    std::shared_ptr<void> holdFile();

    // Held while a worker of this process keeps the file's write lock for a long while (the
    // history's move of its older form): this store's writes do not wait for that lock. They are
    // kept in memory, in order (a later value of a key replacing an earlier one), reads see them,
    // and they are written when the last hold ends; a failure then is this store's failure.
    // Taken on this object's thread; the hold ends when the last copy of the handle goes.
    std::shared_ptr<void> holdWrites();

Q_SIGNALS:
    // The first read or write that failed while the store was in use.
    void failed();
    // failure() says more of the same failure (amendFailure()).
    void failureAmended();
    // The background check has finished, whatever it found.
    void checked();
    // The file is about to be moved aside, or opened again after a failure: every other
    // connection of this process to it closes now (the signal is delivered directly, on this
    // object's thread).
    void replacing();
    // A fresh store is in the file's place (or, when failure() says so, none could be made).
    void replaced();
    // The store was opened again after a failure (delivered directly): when isOpen() says it can
    // be used, what could not be written meanwhile may be written now.
    void reopened();
    // What retryInBackground() started has ended (reopenPending() says whether the store waits
    // for a worker still).
    void retried();

private:
    struct JsonRead {
        RecordStatus status = RecordStatus::Absent;
        QJsonValue json; // when Found
    };
    JsonRead readJson(const QString& key) const;
    static JsonRead readJson(sqlite3* db, const QString& key);
    template <typename Decode> static auto decoded(const JsonRead& read, Decode& decode);
    bool replaceJson(const QString& key, const QJsonValue& record,
                     const std::function<bool(const QJsonValue&)>& readable, const QDateTime& now);
    // In one transaction: keeps the value stored under `keptKey` under the first free key of
    // `asideBase`, `asideBase`-2, ... (see copyAside()) and stores `entries`. The key used
    // (empty when `keptKey` held nothing), or nothing when nothing was written.
    std::optional<QString> writeKeepingAside(const QString& keptKey, const QString& asideBase,
                                             const QList<QPair<QString, QVariant>>& entries);

    enum class Check { Usable, Damaged, Unusable, Full };
    // Opens the file at the store's path, replacing a damaged one; why it cannot be used, or
    // an empty text.
    QString openFile();
    void rememberFile();
    Check openDatabase(QString* reason);
    // Takes the store's lock, when it has one; why it cannot be, or an empty text.
    QString takeLock();
    void closeDatabase();
    bool moveAside(QString* keptPath, QString* reason);
    void checkFinished(bool damaged);
    void replaceDamaged();
    void releaseFile();
    bool writeOne(const QString& key, const QVariant& value);
    // Whether the file this store has open is still the one at its path; the caller holds
    // m_mutex. One stat() of the path.
    bool stillAtPath() const;
    // Records that the file is gone from its path, after a write that went into it.
    void failGone() const;
    void releaseWrites();
    // A hold whose last copy, on any thread, has `release` run on the application's thread.
    std::shared_ptr<void> holdEndingWith(void (Defaults::*release)());
    // Writes what holdWrites() kept, in order, while the store can; the caller holds m_mutex.
    void writeHeld();
    std::optional<QString> writeNow(const QString& keptKey, const QString& asideBase,
                                    const QList<QPair<QString, QVariant>>& entries);
    // Writes held by holdWrites(), in order; the caller holds m_mutex.
    void holdWrite(const QString& keptKey, const QString& asideBase,
                   QList<QPair<QString, QVariant>> entries);
    bool exec(const char* sql);
    // Writes a page of `db` as it is: why that cannot be done, or an empty text.
    static QString writeProbe(sqlite3* db);
    void retryProbed(const QString& reason);
    // Records the first failure while in use; the caller holds m_mutex.
    void fail(const QString& what) const;
    void recordFailure(const QString& reason) const;

    QString m_path;
    StoreLock* m_lock = nullptr;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_upsert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    mutable QMutex m_mutex;
    mutable QString m_failure;
    bool m_failedToOpen = false;
    // Opened on a full disk: read without a write (openForReading()).
    bool m_readsOnly = false;
    QString m_keptDamagedPath;
    bool m_checkStarted = false;
    bool m_checkRunning = false;
    int m_holds = 0;
    bool m_replaceWhenFree = false;
    // The file opened: its device and inode; and those of its journal and index then.
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    std::array<std::pair<quint64, quint64>, 2> m_sideFiles{};
    struct HeldWrite {
        QString keptKey;
        QString asideBase;
        QList<QPair<QString, QVariant>> entries;
    };
    QList<HeldWrite> m_held;
    int m_writeHolds = 0;
    bool m_reopenWhenFree = false;
    bool m_retrying = false;
};

template <typename Decode> auto Defaults::decoded(const JsonRead& read, Decode& decode) {
    using Value = typename std::invoke_result_t<Decode&, const QJsonValue&>::value_type;
    Record<Value> result;
    result.status = read.status;
    if (read.status == RecordStatus::Found) {
        result.value = decode(read.json);
        if (!result.value)
            result.status = RecordStatus::Unreadable;
    }
    return result;
}

template <typename Decode> auto Defaults::readRecord(const QString& key, Decode&& decode) const {
    return decoded(readJson(key), decode);
}

template <typename Decode>
auto Defaults::readRecord(sqlite3* db, const QString& key, Decode&& decode) {
    return decoded(readJson(db, key), decode);
}

template <typename Decode>
bool Defaults::replaceRecord(const QString& key, const QJsonValue& record, Decode&& decode,
                             const QDateTime& now) {
    return replaceJson(
        key, record, [&decode](const QJsonValue& json) { return decode(json).has_value(); }, now);
}
