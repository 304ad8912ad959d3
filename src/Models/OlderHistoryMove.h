#pragma once

#include "Models/HistoryStore.h"

#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

// The move of a history kept by an older version as one JSON array under the key
// "SessionHistory" into the history's rows, on a connection of its own to the store's file, so
// that it can run on a worker thread.
//
// It moves the array in batches, each one transaction whose journal is given back (a checkpoint
// that truncates it) once it commits, so that it needs the room of its rows beside the older
// value and little more. The first batch also renames the value's key; a move of more batches
// records, with each, where it stands (the table "history_move": the key that keeps the value
// and the element to move next), and the last batch drops that record. A move that stops, killed
// or failed, goes on from there at the next run, so no entry is moved twice or left behind.
namespace OlderHistoryMove {

// What a move came to, for the store's thread.
struct Result {
    quint64 opened = 0; // which opening of the store it was for
    bool failed = false;
    QString step;  // what could not be done: "opened", "read", "converted to the current format"
    QString error; // why: SQLite's reason, or the room the disk lacks
    int movedCount = 0;
    QString keptKey;       // where the older value is kept, once the move is done
    QStringList keptAside; // entries that could not be read, kept aside by this run
    // When not moved (or only in part): the entries of the older form not moved yet, as they are,
    // to be shown after the rows.
    QList<SessionHistoryEntry> older;
    QString journalLeft; // a journal that could not be given back: why
    // Only read (the store cannot write), on a disk without the room to move them: how much room
    // the move needs and how much there is.
    QString roomLacking;
};

// Whether the store that `db` has open still holds a history of the older form to move, or a
// move of one under way: a look, without a lock.
bool waits(sqlite3* db);

// The move itself, on a connection of its own to `path`: the history's tables are made, and the
// older form becomes rows, batch by batch; the value is kept under a new key (`stamp` dates it).
// It does not begin on a disk without the room it needs (the error says how much that is). When
// a batch fails, only that batch is undone, the journal it grew is given back, and the entries
// not moved yet are read to be shown. Without `mayWrite`, they are only read, and the room their
// move would need is weighed against the disk's.
void run(const QString& path, const QString& stamp, bool mayWrite, Result& result);

} // namespace OlderHistoryMove
