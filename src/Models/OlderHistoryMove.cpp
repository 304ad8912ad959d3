#include "Models/OlderHistoryMove.h"

#include "Models/HistoryRows.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>
#include <sys/stat.h>

namespace OlderHistoryMove {

using namespace HistoryRows;

namespace {

// The entries of the older form that can be read, as they are, to be shown.
QList<SessionHistoryEntry> olderEntries(const QJsonArray& array) {
    QList<SessionHistoryEntry> entries;
    for (const QJsonValue& item : array)
        if (auto entry = SessionHistoryEntry::fromJson(item))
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

// The size in bytes of the value stored under `key` (text too), or 0.
qint64 storedLength(sqlite3* db, const QString& key) {
    sqlite3_stmt* statement = nullptr;
    qint64 length = 0;
    const QByteArray bytes = key.toUtf8();
    if (sqlite3_prepare_v2(db, "SELECT length(CAST(value AS BLOB)) FROM defaults WHERE key = ?1",
                           -1, &statement, nullptr) == SQLITE_OK) {
        bindText(statement, 1, bytes);
        if (sqlite3_step(statement) == SQLITE_ROW)
            length = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return length;
}

} // namespace

bool waits(sqlite3* db) {
    if (!db || !holdsTable(db, "defaults"))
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
    const QByteArray journal = file + "-wal";
    sqlite3* db = nullptr;
    const QString key = QString::fromLatin1(HistoryStore::legacyKey);
    const auto readOlder = [&] {
        const auto stored = Defaults::readRecord(db, key, asArray);
        if (stored.status == Defaults::RecordStatus::Found)
            result.older = olderEntries(*stored.value);
        return stored.status;
    };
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
    if (!mayWrite) {
        readOlder();
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const qint64 journalBefore = fileSize(journal);
    QString error;
    // The move writes its rows and the kept copy of the value into the journal, and then into the
    // file: up to about six times the value's size until the journal is given back. Without that
    // room, and some to spare, it does not begin: it would leave the disk too full for the
    // store's own writes, and for the journal to be given back.
    const qint64 room = Defaults::roomOnDisk(path);
    if (room >= 0 && room < 7 * storedLength(db, key) + 1024 * 1024)
        error = QString::fromUtf8(sqlite3_errstr(SQLITE_FULL));
    const auto failedStep = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return false;
        if (error.isEmpty())
            error = errorOf(db);
        return true;
    };
    bool ok = error.isEmpty() && !failedStep("BEGIN IMMEDIATE");
    if (ok && !makeTables(db)) {
        error = errorOf(db);
        ok = false;
    }
    auto stored = Defaults::readRecord(db, key, asArray);
    if (ok && stored.status == Defaults::RecordStatus::Absent) { // moved by another program
        ok = !failedStep("COMMIT");
        if (ok) {
            sqlite3_close(db);
            return;
        }
    }
    if (ok && stored.status == Defaults::RecordStatus::Failed) {
        error = errorOf(db);
        ok = false;
    }

    // Only text or a blob can hold the older form; any other value is kept aside whole.
    const bool isArray = stored.status == Defaults::RecordStatus::Found;
    const QJsonArray array = stored.value.value_or(QJsonArray());
    const QByteArray stampBytes = stamp.toUtf8();
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* aside = nullptr;
    const auto prepared = [&](const char* sql, sqlite3_stmt** statement) {
        if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) == SQLITE_OK)
            return true;
        error = errorOf(db);
        return false;
    };
    ok = ok &&
         prepared("INSERT INTO history (id, session_date, entry) VALUES (?1, ?2, ?3)", &insert) &&
         prepared("INSERT INTO history_unreadable (position, value, kept_at) VALUES (?1, ?2, ?3)",
                  &aside);
    const auto run = [&](sqlite3_stmt* statement) {
        if (sqlite3_step(statement) == SQLITE_DONE)
            return true;
        error = errorOf(db);
        return false;
    };
    if (isArray) {
        for (qsizetype i = 0; ok && i < array.size(); ++i) {
            ++HistoryRows::decoded();
            const auto entry = SessionHistoryEntry::fromJson(array.at(i));
            if (entry && storable(*entry)) {
                sqlite3_reset(insert);
                bindText(insert, 1, JsonForm::uuidText(entry->id).toUtf8());
                sqlite3_bind_double(insert, 2, JsonForm::referenceSeconds(entry->sessionDate));
                bindText(insert, 3, entryText(*entry));
                ok = run(insert);
                ++result.movedCount;
            } else {
                const QByteArray element = QJsonDocument(QJsonArray{array.at(i)})
                                               .toJson(QJsonDocument::Compact)
                                               .sliced(1)
                                               .chopped(1);
                sqlite3_reset(aside);
                sqlite3_bind_int64(aside, 1, i + 1);
                sqlite3_bind_blob(aside, 2, element.constData(), int(element.size()),
                                  SQLITE_TRANSIENT);
                bindText(aside, 3, stampBytes);
                ok = run(aside);
                result.keptAside.append(QString::number(i + 1));
            }
        }
    } else if (ok) {
        // The whole value, copied by SQLite so that it keeps its type and bytes. A NULL holds
        // nothing to keep with the entries; it is only moved to the new key.
        sqlite3_stmt* whole = nullptr;
        ok = prepared("INSERT INTO history_unreadable (position, value, kept_at) "
                      "SELECT NULL, value, ?2 FROM defaults WHERE key = ?1 AND value IS NOT NULL",
                      &whole);
        if (ok) {
            bindText(whole, 1, key.toUtf8());
            bindText(whole, 2, stampBytes);
            ok = run(whole);
        }
        sqlite3_finalize(whole);
        if (ok && sqlite3_changes(db) == 1)
            result.keptAside.append(QStringLiteral("the whole value"));
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(aside);

    // The value itself stays, as stored, under a new key.
    if (ok) {
        const auto newKey =
            Defaults::copyAside(db, key, key + QStringLiteral(".migrated-") + stamp);
        ok = newKey && !newKey->isEmpty();
        if (ok)
            result.keptKey = *newKey;
        else if (error.isEmpty())
            error = errorOf(db);
    }
    sqlite3_stmt* remove = nullptr;
    ok = ok && prepared("DELETE FROM defaults WHERE key = ?1", &remove);
    if (ok) {
        bindText(remove, 1, key.toUtf8());
        ok = run(remove);
    }
    sqlite3_finalize(remove);
    ok = ok && !failedStep("COMMIT");
    // The journal holds the whole move: it goes into the file now, and its room back to the disk,
    // rather than when the last connection closes.
    if (ok) {
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (fileSize(journal) > journalBefore)
            result.journalLeft = errorOf(db);
    }

    if (!ok) {
        if (error.isEmpty())
            error = errorOf(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        result.failed = true;
        result.step = QStringLiteral("converted to the current format");
        result.error = error;
        result.movedCount = 0;
        result.keptAside.clear();
        // The journal keeps the pages of the rolled-back rows until it is checkpointed: on a
        // full disk it would hold the room it took for as long as the file is in use.
        if (fileSize(journal) > journalBefore) {
            sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            if (fileSize(journal) > journalBefore)
                result.journalLeft = errorOf(db);
        }
        // The older entries to be shown: the value read for the move, or read again.
        if (isArray)
            result.older = olderEntries(array);
        else
            readOlder();
    }
    sqlite3_close(db);
}

} // namespace OlderHistoryMove
