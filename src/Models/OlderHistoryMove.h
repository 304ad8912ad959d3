#pragma once

#include "Models/HistoryStore.h"

#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

// The move of a history kept by an older version as one JSON array under the key
// "SessionHistory" into the history's rows, on a connection of its own to the store's file, so
// that it can run on a worker thread.
namespace OlderHistoryMove {

// What a move came to, for the store's thread.
struct Result {
    quint64 opened = 0; // which opening of the store it was for
    bool failed = false;
    QString step;  // what could not be done: "opened", "read", "converted to the current format"
    QString error; // SQLite's reason
    int movedCount = 0;
    QString keptKey;                  // where the older value is kept
    QStringList keptAside;            // entries that could not be read
    QList<SessionHistoryEntry> older; // when not moved: the entries as they are, to be shown
    QString journalLeft;              // a journal that could not be given back: why
};

// Whether the store that `db` has open still holds a history of the older form to move: a look,
// without a lock.
bool waits(sqlite3* db);

// The move itself, on a connection of its own to `path`: the history's tables and the older
// form become rows, and the value is kept under a new key (`stamp` dates it), all in one
// transaction. When it fails, nothing changes, the journal it grew is given back (a checkpoint
// that truncates it), and the older entries are read to be shown. Without `mayWrite`, they are
// only read.
void run(const QString& path, const QString& stamp, bool mayWrite, Result& result);

} // namespace OlderHistoryMove
