/*
 * Lays out the history's rows in the store's SQLite file and converts entries to and from their
 * stored form, compact JSON. Process-wide decode counting, raw column reads and text binding are
 * shared by every connection that touches the rows. makeTables creates the history table, its date
 * and id indexes, and the table for unreadable rows. It then creates the mark table and two
 * triggers that log the position of each inserted or updated row under a growing mark.
 * holdsTheTables checks that all seven of these schema objects are present.
 */
#include "Models/HistoryRows.h"

#include "Platform/JsonForm.h"

#include <QJsonDocument>

#include <cmath>
#include <sqlite3.h>

namespace HistoryRows {

// A function-local static, so every connection and thread of the process shares one counter;
// callers increment it before each decode attempt, so failed decodes are counted too.
std::atomic<quint64>& decoded() {
    static std::atomic<quint64> count{0};
    return count;
}

// NULL gives an empty array and BLOB gives the raw bytes; any other type goes through
// sqlite3_column_text, and its size is read after that pointer so it matches the text form.
QByteArray columnBytes(sqlite3_stmt* statement, int column) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL)
        return {};
    if (type == SQLITE_BLOB) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArray(bytes, sqlite3_column_bytes(statement, column));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArray(text, sqlite3_column_bytes(statement, column));
}

void bindText(sqlite3_stmt* statement, int index, const QByteArray& bytes) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass a temporary such as the
    // result of toUtf8().
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

QByteArray entryText(const SessionHistoryEntry& entry) {
    return QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
}

// Empty when JsonForm::parse rejects the bytes; otherwise whatever fromJson yields, which may
// itself be empty.
std::optional<SessionHistoryEntry> decodeEntry(const QByteArray& bytes) {
    const auto json = JsonForm::parse(bytes);
    if (!json)
        return std::nullopt;
    return SessionHistoryEntry::fromJson(*json);
}

// Rejects a non-finite duration and any date whose reference seconds do not convert back to a
// date, since such an entry would be stored but could not be read back.
bool storable(const SessionHistoryEntry& entry) {
    return std::isfinite(entry.duration) &&
           JsonForm::dateFromReferenceSeconds(JsonForm::referenceSeconds(entry.sessionDate));
}

namespace {

// AUTOINCREMENT keeps positions from being reused after rows are deleted or kept aside;
// history_unreadable's value column has no type, so it takes whatever the row held.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS history ("
    " position INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id TEXT, session_date REAL, entry TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS history_by_date ON history (session_date)",
    "CREATE INDEX IF NOT EXISTS history_by_id ON history (id)",
    "CREATE TABLE IF NOT EXISTS history_unreadable ("
    " position INTEGER, value NOT NULL, kept_at TEXT NOT NULL)",
};

// Every row written, by any program, is marked until a load has decoded it: the mark's
// number grows with each write, so a load clears only the marks it has seen.
const char* const kMarks[] = {
    "CREATE TABLE IF NOT EXISTS history_unchecked ("
    " mark INTEGER PRIMARY KEY, position INTEGER NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS history_unchecked_insert AFTER INSERT ON history"
    " BEGIN INSERT INTO history_unchecked (position) VALUES (NEW.position); END",
    "CREATE TRIGGER IF NOT EXISTS history_unchecked_update"
    " AFTER UPDATE OF position, session_date, entry ON history"
    " BEGIN INSERT INTO history_unchecked (position) VALUES (NEW.position); END",
};

} // namespace

// A failed prepare gives false; the statement is finalized on every path.
bool holdsTable(sqlite3* db, const char* name) {
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1", -1,
                           &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(statement) == SQLITE_ROW;
    }
    sqlite3_finalize(statement);
    return found;
}

// The seven names are the four tables, the two indexes and the two triggers; the result is true
// only when the count is exactly 7.
bool holdsTheTables(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    int found = 0;
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_schema WHERE name IN ('history', "
                           "'history_by_date', 'history_by_id', 'history_unreadable', "
                           "'history_unchecked', 'history_unchecked_insert', "
                           "'history_unchecked_update')",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        found = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return found == 7;
}

QString errorOf(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// The && chains stop at the first failing statement. Whether the mark table existed is read before
// kMarks creates it; if it did not, every existing row gets a mark so the next load decodes each
// one once. On a new file this insert adds nothing.
bool makeTables(sqlite3* db) {
    const auto exec = [db](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    bool ok = true;
    for (const char* statement : kSchema)
        ok = ok && exec(statement);
    const bool marked = ok && holdsTable(db, "history_unchecked");
    for (const char* statement : kMarks)
        ok = ok && exec(statement);
    if (ok && !marked)
        ok = exec("INSERT INTO history_unchecked (position) SELECT position FROM history");
    return ok;
}

} // namespace HistoryRows
