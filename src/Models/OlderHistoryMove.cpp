#include "Models/OlderHistoryMove.h"

#include "Models/HistoryRows.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace OlderHistoryMove {

using namespace HistoryRows;

namespace {

// A batch ends once it holds this much entry text, or this many entries. The first batch, whose
// journal also holds the renamed value, is smaller.
constexpr qint64 kBatchText = 1024 * 1024;
constexpr qsizetype kBatchEntries = 256;
constexpr qint64 kFirstBatchText = 256 * 1024;
constexpr qsizetype kFirstBatchEntries = 64;
// What a row takes beyond its table's pages: its place in the indexes by date and by id, its
// mark until it is checked, and the table's inner pages (measured at under 100 bytes).
constexpr qint64 kRowExtra = 128;
// Left free once the history has moved: room for the store's next writes, and for the journal of
// the first load, which clears the marks of the moved rows (measured at under 16 bytes a row).
constexpr qint64 kSpare = 1024 * 1024;
constexpr qint64 kSparePerRow = 16;

// The entries of the older form from element `from` on that can be read, as they are, to be
// shown.
QList<SessionHistoryEntry> olderEntries(const QJsonArray& array, qsizetype from) {
    QList<SessionHistoryEntry> entries;
    for (qsizetype i = from; i < array.size(); ++i)
        if (auto entry = SessionHistoryEntry::fromJson(array.at(i)))
            entries.append(*entry);
    return entries;
}

std::optional<QJsonArray> asArray(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

qint64 fileSize(const QByteArray& path) {
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 ? qint64(status.st_size) : 0;
}

// The first integer the query `sql` gives on `db`, or 0.
qint64 integerOf(sqlite3* db, const char* sql, const QByteArray& parameter = {}) {
    sqlite3_stmt* statement = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        if (!parameter.isNull())
            bindText(statement, 1, parameter);
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

// The size in bytes of the value stored under `key` (text too), or 0.
qint64 storedLength(sqlite3* db, const QString& key) {
    return integerOf(db, "SELECT length(CAST(value AS BLOB)) FROM defaults WHERE key = ?1",
                     key.toUtf8());
}

// A move of more than one batch under way, as its record says (the one row of the table
// "history_move", written with each batch).
struct Progress {
    QString keptKey;
    qint64 next = 0; // the element to move next
};

enum class Look { None, Found, Failed };

Look readProgress(sqlite3* db, Progress* progress) {
    if (!holdsTable(db, "history_move"))
        return Look::None;
    sqlite3_stmt* statement = nullptr;
    Look look = Look::Failed;
    if (sqlite3_prepare_v2(db, "SELECT kept_key, next_element FROM history_move", -1, &statement,
                           nullptr) == SQLITE_OK) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            progress->keptKey = QString::fromUtf8(columnBytes(statement, 0));
            progress->next = sqlite3_column_int64(statement, 1);
            look = Look::Found;
        } else if (code == SQLITE_DONE) {
            look = Look::None;
        }
    }
    sqlite3_finalize(statement);
    return look;
}

// What the move makes of one element of the older form: a row, or the element kept aside as it
// is.
struct Converted {
    std::optional<SessionHistoryEntry> entry; // when it can be a row
    QByteArray bytes;                         // the row's entry, or the element, as JSON
};

Converted convert(const QJsonValue& item) {
    Converted converted;
    auto entry = SessionHistoryEntry::fromJson(item);
    if (entry && storable(*entry)) {
        converted.bytes = entryText(*entry);
        converted.entry = std::move(entry);
    } else {
        converted.bytes =
            QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Compact).sliced(1).chopped(1);
    }
    return converted;
}

int varintSize(quint64 value) {
    int size = 1;
    for (; value >= 0x80 && size < 9; value >>= 7)
        ++size;
    return size;
}

// The pages that records appended to a table in key order take: SQLite fills each leaf page in
// turn, and a record too large for a page goes on in overflow pages of its own.
class TablePages {
public:
    explicit TablePages(qint64 pageSize) : m_pageSize(pageSize) {}

    void add(qint64 payload) {
        const qint64 maxLocal = m_pageSize - 35;
        const qint64 minLocal = (m_pageSize - 12) * 32 / 255 - 23;
        qint64 local = payload;
        qint64 overflow = 0;
        if (payload > maxLocal) {
            local = minLocal + (payload - minLocal) % (m_pageSize - 4);
            if (local > maxLocal)
                local = minLocal;
            overflow = (payload - local + m_pageSize - 5) / (m_pageSize - 4);
        }
        // The cell (its size, a key of up to four bytes, what stays in the page, the first
        // overflow page) and its pointer in the page's header.
        const qint64 cell = varintSize(quint64(payload)) + 4 + local + (overflow ? 4 : 0) + 2;
        if (cell > m_free) {
            ++m_count;
            m_free = m_pageSize - 8;
        }
        m_free -= cell;
        m_count += overflow;
    }
    qint64 count() const { return m_count; }

private:
    qint64 m_pageSize;
    qint64 m_count = 0;
    qint64 m_free = 0;
};

// A row's record: its header (position, id, date, entry), a 36-character id, a date, the entry.
qint64 rowPayload(qint64 entry) {
    return 4 + varintSize(quint64(2 * entry + 13)) + 36 + 8 + entry;
}

// A record of history_unreadable: its header, the position, the element, the stamp.
qint64 keptAsidePayload(qint64 element, qint64 stamp) {
    return 2 + varintSize(quint64(2 * element + 12)) + varintSize(quint64(2 * stamp + 13)) + 8 +
           element + stamp;
}

// Where each batch of a move ends, and the room on disk the move needs.
struct Plan {
    std::vector<qsizetype> ends; // one past each batch's last element, in order
    qint64 needed = 0;
};

// The batches of the move of `array` from element `from` on, and its room: at each batch's
// commit, the pages of the rows moved so far and the journal of the batch (its new pages, the
// index pages it writes, and for a first batch that renames the value, the value once more). The
// journal is checkpointed into the file before it is given back, so it needs room beside the
// rows. `rowsBefore` counts the rows the history has already.
Plan planMove(const QJsonArray& array, qsizetype from, qint64 renamedValue, qint64 rowsBefore,
              qint64 pageSize, qint64 stampSize) {
    Plan plan;
    TablePages rows(pageSize);
    TablePages aside(pageSize);
    struct Batch {
        qint64 pages = 0;
        qint64 rows = 0;
    };
    std::vector<Batch> batches;
    qint64 text = 0;
    qsizetype count = 0;
    qint64 rowCount = 0;
    qint64 pagesBefore = 0;
    Batch batch;
    for (qsizetype i = from; i < array.size(); ++i) {
        const Converted converted = convert(array.at(i));
        if (converted.entry) {
            rows.add(rowPayload(converted.bytes.size()));
            ++batch.rows;
            ++rowCount;
        } else {
            aside.add(keptAsidePayload(converted.bytes.size(), stampSize));
        }
        text += converted.bytes.size();
        ++count;
        const bool first = batches.empty() && renamedValue > 0;
        if (text >= (first ? kFirstBatchText : kBatchText) ||
            count == (first ? kFirstBatchEntries : kBatchEntries) || i + 1 == array.size()) {
            batch.pages = rows.count() + aside.count() - pagesBefore;
            pagesBefore = rows.count() + aside.count();
            plan.ends.push_back(i + 1);
            batches.push_back(batch);
            batch = {};
            text = 0;
            count = 0;
        }
    }
    const qint64 frame = pageSize + 24;
    const qint64 indexPages = (rowsBefore + rowCount) * kRowExtra / pageSize + 2;
    qint64 rowsRoom = 0;
    qint64 peak = renamedValue > 0 ? (renamedValue / (pageSize - 4) + 16) * frame : 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        const Batch& each = batches[i];
        rowsRoom += each.pages * pageSize + each.rows * kRowExtra;
        // Its new pages and the pages the batch before left partly filled, those of the indexes
        // and the marks it writes, and the tables' inner pages, the schema and the record of the
        // move.
        qint64 journal = (each.pages + 2 + std::min(2 * each.rows + 2, indexPages) + 8) * frame;
        if (i == 0 && renamedValue > 0)
            journal += (renamedValue / (pageSize - 4) + 16) * frame;
        peak = std::max(peak, rowsRoom + journal);
    }
    plan.needed = peak + kSpare + (rowsBefore + rowCount) * kSparePerRow;
    return plan;
}

// The plan of the move of `array` from element `from` on, in the store that `db` has open: the
// first batch renames the older value's key, unless a move under way (`resuming`) did that.
Plan planFor(sqlite3* db, const QJsonArray& array, qsizetype from, bool resuming,
             qint64 stampSize) {
    return planMove(array, from,
                    resuming ? 0 : storedLength(db, QString::fromLatin1(HistoryStore::legacyKey)),
                    integerOf(db, "SELECT max(position) FROM history"),
                    std::max<qint64>(integerOf(db, "PRAGMA page_size"), 512), stampSize);
}

// The power of 1000 whose unit QLocale writes `bytes` in: 0 for bytes, 1 for kB, 2 for MB, ...
int powerOf(qint64 bytes) {
    int power = 0;
    for (qint64 unit = 1; power < 6 && bytes / unit >= 1000; unit *= 1000)
        ++power;
    return power;
}

enum class Rounding { Down, Nearest, Up };

// `bytes` as QLocale writes data sizes in SI units, with `decimals` decimals in its unit (none in
// bytes), rounded as asked.
QString sizeText(qint64 bytes, int decimals, Rounding rounding) {
    const int power = powerOf(bytes);
    qint64 step = 1;
    for (int i = std::min(decimals, 3 * power); i < 3 * power; ++i)
        step *= 10;
    qint64 shown = bytes / step * step;
    if (rounding == Rounding::Up && shown < bytes)
        shown += step;
    else if (rounding == Rounding::Nearest && bytes - shown >= step - step / 2)
        shown += step;
    return QLocale().formattedDataSize(shown, decimals, QLocale::DataSizeSIFormat);
}

// Why the move does not begin: the room it needs rounded up and the room there is rounded down,
// so that what is needed always reads as more than what is free; with one decimal, or with as
// many more as it takes where one would show the two alike.
QString lacksRoom(qint64 needed, qint64 room) {
    int decimals = 1;
    while (decimals < 3 * powerOf(needed) && sizeText(needed, decimals, Rounding::Nearest) ==
                                                 sizeText(room, decimals, Rounding::Nearest))
        ++decimals;
    return QStringLiteral("the disk lacks room: the move needs %1 free, %2 are")
        .arg(sizeText(needed, decimals, Rounding::Up), sizeText(room, decimals, Rounding::Down));
}

// The entries of the older form not moved yet, as the file holds them now, to be shown. With
// `path`, also the room that moving them needs, when the disk has less (Result::roomLacking).
void readOlder(sqlite3* db, Result& result, const QString& path = {}, qint64 stampSize = 0) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    Progress progress;
    const bool moving = readProgress(db, &progress) == Look::Found;
    const QString key = moving ? progress.keptKey : QString::fromLatin1(HistoryStore::legacyKey);
    const auto stored = Defaults::readRecord(db, key, asArray);
    if (stored.status == Defaults::RecordStatus::Found) {
        const qsizetype from =
            moving ? qsizetype(std::clamp<qint64>(progress.next, 0, stored.value->size())) : 0;
        result.older = olderEntries(*stored.value, from);
        const qint64 room = path.isEmpty() ? -1 : Defaults::roomOnDisk(path);
        if (room >= 0) {
            const qint64 needed = planFor(db, *stored.value, from, moving, stampSize).needed;
            if (room < needed)
                result.roomLacking = lacksRoom(needed, room);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// One run of the move on its own connection: the statements and checks it is made of, each
// recording the first error.
class Mover {
public:
    Mover(sqlite3* db, const QString& path, const QString& stamp, Result& result)
        : m_db(db), m_path(path), m_journal(QFile::encodeName(path) + "-wal"),
          m_journalBefore(fileSize(m_journal)), m_stamp(stamp.toUtf8()),
          m_keptBase(QString::fromLatin1(HistoryStore::legacyKey) + QStringLiteral(".migrated-") +
                     stamp),
          m_result(result) {}

    void run();

private:
    bool failWith(const QString& why) {
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }
    bool exec(const char* sql) {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ||
               failWith(errorOf(m_db));
    }
    bool done(sqlite3_stmt* statement) {
        return sqlite3_step(statement) == SQLITE_DONE || failWith(errorOf(m_db));
    }
    bool prepared(const char* sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v2(m_db, sql, -1, statement, nullptr) == SQLITE_OK ||
               failWith(errorOf(m_db));
    }
    bool hasRoom(qint64 needed) {
        const qint64 room = Defaults::roomOnDisk(m_path);
        if (room < 0 || room >= needed)
            return true;
        return failWith(lacksRoom(needed, room));
    }
    // Each commit's journal goes into the file now, and its room back to the disk, rather than
    // when the last connection closes.
    void giveJournalBack() {
        if (fileSize(m_journal) <= m_journalBefore)
            return;
        sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (fileSize(m_journal) > m_journalBefore && m_result.journalLeft.isEmpty())
            m_result.journalLeft = errorOf(m_db);
    }
    // Renames the older value's key, in the first batch's transaction.
    bool renameValue(QString* keptKey) {
        const auto newKey =
            Defaults::renameAside(m_db, QString::fromLatin1(HistoryStore::legacyKey), m_keptBase);
        *keptKey = newKey.value_or(QString());
        return !keptKey->isEmpty() || failWith(errorOf(m_db));
    }
    // The move of `array` from element `*next` on, in batches, inside the transaction that read
    // it; `*next` follows what has committed. `keptKey` names the value's kept key when the move
    // began in an earlier run.
    bool moveArray(const QJsonArray& array, qsizetype* next, QString keptKey);
    // The rows, or the elements kept aside, of elements [from, end).
    bool writeBatch(const QJsonArray& array, qsizetype from, qsizetype end, int* moved,
                    QStringList* keptAside);
    // A value that is no array is kept aside whole (and its key renamed), in one transaction.
    bool keepWhole();

    sqlite3* m_db;
    QString m_path;
    QByteArray m_journal;
    qint64 m_journalBefore;
    QByteArray m_stamp;
    QString m_keptBase;
    Result& m_result;
    QString m_error;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_aside = nullptr;
};

void Mover::run() {
    const QString key = QString::fromLatin1(HistoryStore::legacyKey);
    // What there is to move, read under the write lock that the first batch holds.
    bool ok = exec("BEGIN IMMEDIATE");
    Progress progress;
    const Look look = ok ? readProgress(m_db, &progress) : Look::None;
    ok = ok && (look != Look::Failed || failWith(errorOf(m_db)));
    const bool resuming = look == Look::Found;
    auto stored = ok ? Defaults::readRecord(m_db, resuming ? progress.keptKey : key, asArray)
                     : Defaults::Record<QJsonArray>{};
    if (ok && stored.status == Defaults::RecordStatus::Failed)
        ok = failWith(errorOf(m_db));
    const bool isArray = stored.status == Defaults::RecordStatus::Found;
    const QJsonArray array = stored.value.value_or(QJsonArray());
    qsizetype next = resuming ? qsizetype(std::clamp<qint64>(progress.next, 0, array.size())) : 0;
    if (ok && (stored.status == Defaults::RecordStatus::Absent || (resuming && !isArray))) {
        // Moved by another program; or a move whose kept value is gone or no longer the array
        // it moved: what it moved stays, and its record goes.
        ok = (!resuming || exec("DROP TABLE history_move")) && exec("COMMIT");
        if (ok)
            giveJournalBack();
    } else if (ok && isArray) {
        ok = moveArray(array, &next, resuming ? progress.keptKey : QString());
    } else if (ok) {
        ok = keepWhole();
    }
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_aside);
    if (ok)
        return;
    failWith(errorOf(m_db));
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_result.failed = true;
    m_result.step = QStringLiteral("converted to the current format");
    m_result.error = m_error;
    // The journal keeps the pages of the rolled-back batch until it is checkpointed: on a full
    // disk it would hold the room it took for as long as the file is in use.
    giveJournalBack();
    // The older entries not moved yet, to be shown: from the value read for the move, or read
    // again.
    if (isArray)
        m_result.older = olderEntries(array, next);
    else
        readOlder(m_db, m_result);
}

bool Mover::moveArray(const QJsonArray& array, qsizetype* next, QString keptKey) {
    const bool resuming = !keptKey.isEmpty();
    const Plan plan = planFor(m_db, array, *next, resuming, m_stamp.size());
    bool ok =
        hasRoom(plan.needed) && (makeTables(m_db) || failWith(errorOf(m_db))) &&
        prepared("INSERT INTO history (id, session_date, entry) VALUES (?1, ?2, ?3)", &m_insert) &&
        prepared("INSERT INTO history_unreadable (position, value, kept_at) "
                 "VALUES (?1, ?2, ?3)",
                 &m_aside);
    for (bool first = true; ok; first = false) {
        if (!first) {
            if (!exec("BEGIN IMMEDIATE"))
                return false;
            // Another connection may have moved batches meanwhile: this one goes on from where
            // the record says, and stops once the move is done.
            Progress now;
            const Look found = readProgress(m_db, &now);
            if (found == Look::Failed)
                return failWith(errorOf(m_db));
            if (found == Look::None || now.keptKey != keptKey)
                return exec("COMMIT");
            *next = qsizetype(std::clamp<qint64>(now.next, 0, array.size()));
        }
        const auto after = std::upper_bound(plan.ends.begin(), plan.ends.end(), *next);
        const qsizetype end = after == plan.ends.end() ? array.size() : *after;
        // The value itself stays, as stored, under a new key from the first batch on.
        const bool renaming = first && !resuming;
        ok = !renaming || renameValue(&keptKey);
        sqlite3_stmt* record = nullptr;
        if (ok && end < array.size() && renaming)
            ok = exec("CREATE TABLE IF NOT EXISTS history_move (kept_key TEXT NOT NULL, "
                      "next_element INTEGER NOT NULL)") &&
                 prepared("INSERT INTO history_move (kept_key, next_element) VALUES (?1, ?2)",
                          &record);
        else if (ok && end < array.size())
            ok = prepared("UPDATE history_move SET next_element = ?2 WHERE kept_key = ?1", &record);
        else if (ok && !renaming)
            ok = exec("DROP TABLE history_move");
        if (ok && record) {
            bindText(record, 1, keptKey.toUtf8());
            sqlite3_bind_int64(record, 2, end);
            ok = done(record);
        }
        sqlite3_finalize(record);
        int moved = 0;
        QStringList keptAside;
        ok = ok && writeBatch(array, *next, end, &moved, &keptAside) && exec("COMMIT");
        if (!ok)
            break;
        *next = end;
        m_result.movedCount += moved;
        m_result.keptAside += keptAside;
        giveJournalBack();
        if (end >= array.size()) {
            m_result.keptKey = keptKey;
            break;
        }
    }
    return ok;
}

bool Mover::writeBatch(const QJsonArray& array, qsizetype from, qsizetype end, int* moved,
                       QStringList* keptAside) {
    for (qsizetype i = from; i < end; ++i) {
        ++HistoryRows::decoded();
        const Converted converted = convert(array.at(i));
        if (converted.entry) {
            sqlite3_reset(m_insert);
            bindText(m_insert, 1, JsonForm::uuidText(converted.entry->id).toUtf8());
            sqlite3_bind_double(m_insert, 2,
                                JsonForm::referenceSeconds(converted.entry->sessionDate));
            bindText(m_insert, 3, converted.bytes);
            if (!done(m_insert))
                return false;
            ++*moved;
        } else {
            sqlite3_reset(m_aside);
            sqlite3_bind_int64(m_aside, 1, i + 1);
            sqlite3_bind_blob(m_aside, 2, converted.bytes.constData(), int(converted.bytes.size()),
                              SQLITE_TRANSIENT);
            bindText(m_aside, 3, m_stamp);
            if (!done(m_aside))
                return false;
            keptAside->append(QString::number(i + 1));
        }
    }
    return true;
}

bool Mover::keepWhole() {
    const QString key = QString::fromLatin1(HistoryStore::legacyKey);
    // Its journal holds the value twice (renamed, and kept aside), and the file once more.
    bool ok = hasRoom(3 * storedLength(m_db, key) + kSpare) &&
              (makeTables(m_db) || failWith(errorOf(m_db)));
    // Copied by SQLite so that it keeps its type and bytes. A NULL holds nothing to keep with the
    // entries; it is only moved to the new key.
    sqlite3_stmt* whole = nullptr;
    ok = ok && prepared("INSERT INTO history_unreadable (position, value, kept_at) "
                        "SELECT NULL, value, ?2 FROM defaults "
                        "WHERE key = ?1 AND value IS NOT NULL",
                        &whole);
    if (ok) {
        bindText(whole, 1, key.toUtf8());
        bindText(whole, 2, m_stamp);
        ok = done(whole);
    }
    sqlite3_finalize(whole);
    const bool keptWhole = ok && sqlite3_changes(m_db) == 1;
    QString keptKey;
    if (!ok || !renameValue(&keptKey) || !exec("COMMIT"))
        return false;
    m_result.keptKey = keptKey;
    if (keptWhole)
        m_result.keptAside.append(QStringLiteral("the whole value"));
    giveJournalBack();
    return true;
}

} // namespace

bool waits(sqlite3* db) {
    if (!db)
        return false;
    Progress progress;
    if (readProgress(db, &progress) == Look::Found)
        return true;
    if (!holdsTable(db, "defaults"))
        return false;
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM defaults WHERE key = ?1", -1, &statement, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(statement, 1, HistoryStore::legacyKey, -1, SQLITE_STATIC);
        found = sqlite3_step(statement) == SQLITE_ROW;
    }
    sqlite3_finalize(statement);
    return found;
}

void run(const QString& path, const QString& stamp, bool mayWrite, Result& result) {
    const QByteArray file = QFile::encodeName(path);
    sqlite3* db = nullptr;
    const int opened = mayWrite
                           ? sqlite3_open_v2(file.constData(), &db,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                           : Defaults::openForReading(path, &db, SQLITE_OPEN_NOMUTEX);
    if (opened != SQLITE_OK) {
        result.failed = true;
        result.step = QStringLiteral("opened");
        result.error = errorOf(db);
        sqlite3_close(db);
        return;
    }
    // Nothing waits on this thread: another program's write is waited for a good while.
    sqlite3_busy_timeout(db, 30'000);
    if (mayWrite) {
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        Mover(db, path, stamp, result).run();
    } else {
        readOlder(db, result, path, stamp.toUtf8().size());
    }
    sqlite3_close(db);
}

} // namespace OlderHistoryMove
