#pragma once

#include "Models/HistoryStore.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// How the history's rows are laid out in the store's SQLite file, shared by the history and the
// parts of it that write rows on connections of their own (the move of the older form).
namespace HistoryRows {

// Entries decoded by any connection of this process.
std::atomic<quint64>& decoded();

// The text or blob in `column` of the current row, as bytes.
QByteArray columnBytes(sqlite3_stmt* statement, int column);
void bindText(sqlite3_stmt* statement, int index, const QByteArray& bytes);
// An entry's stored form: its compact JSON.
QByteArray entryText(const SessionHistoryEntry& entry);
std::optional<SessionHistoryEntry> decodeEntry(const QByteArray& bytes);
// A date and an id the row can carry: the JSON form must read back.
bool storable(const SessionHistoryEntry& entry);

// Whether the database `db` holds a table named `name`.
bool holdsTable(sqlite3* db, const char* name);
// Whether every table, index and trigger of the history is in `db`, read without a write lock.
bool holdsTheTables(sqlite3* db);
QString errorOf(sqlite3* db);
// Inside a transaction on `db`: makes the history's tables that are missing. Rows of a file
// without the marks were written unmarked: each is checked once.
bool makeTables(sqlite3* db);

} // namespace HistoryRows
