#pragma once

#include "Models/FocusSession.h"
#include "Models/SessionHistoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// The finished sessions that the history keeps until it can write them, kept in a small file
// beside the store ("<store>.kept") as well, so that a run that ends first leaves them to the
// next start.
//
// The file's room (blanks) is taken at start while the disk has room, so that a full disk still
// takes a kept session: each is added as one line of JSON in the blanks after the last, and its
// line is blanked again once the history holds it. A write cut short thus loses at most the line
// it was adding. Whether the history holds a kept session is the history's to say (it notes the
// session's record in the same transaction that writes it), so a line that could not be blanked
// is never stored twice.
//
// What stands at the path is input: it is opened only as a regular file with no other name,
// without following a link and without waiting, and read up to a bound. At start, take() gives
// the sessions it holds. Anything else that stands there (a folder, a link, a pipe, a file with
// other names, too large, or that cannot be read or written, lines that cannot be read, the form
// of an earlier version) is set aside whole as "<store>.kept.unusable-<UTC time>", once the
// sessions that could be read are in a fresh file ("<store>.kept.new") that then takes its
// place; a start cut short between the two finds that fresh file and takes it. Without room for
// the fresh file, a file whose sessions could be read stays where it is.
namespace KeptSessions {

// The blanks taken at start.
constexpr qint64 room = 64 * 1024;
// The most that is read of the file.
constexpr qint64 readLimit = 16 * 1024 * 1024;

struct Session {
    // Names the session's line in the file.
    QUuid record = QUuid::createUuid();
    FocusSession session;
    SessionHistoryEntry details;
    // The start of the countdown stored for the session when it ended, if one was.
    std::optional<QDateTime> countdownStart;
    // Whether the file holds it (else it is kept in memory only).
    bool inFile = false;
    // Taken from the file at start (kept by an earlier run).
    bool fromEarlierRun = false;
};

// What take() found.
struct Taken {
    QList<Session> sessions;
    // Lines that could not be read (each a session lost), or, with `unreadableWhole`, what stood
    // at the path could not be read at all (how many sessions it held is not known).
    int unreadable = 0;
    bool unreadableWhole = false;
    // Where what stood at the path was moved, when it was set aside.
    QString setAside;
    QString path;
    // The file was of the form an earlier version wrote, without the countdown each session
    // ended: whatever countdown is stored is older than its sessions.
    bool older = false;

    bool lostSome() const { return unreadable > 0 || unreadableWhole; }
    bool isEmpty() const { return sessions.isEmpty() && !lostSome(); }
    // Whether one of the sessions ended the countdown that started at `start`; any stored
    // countdown, for sessions of the earlier form.
    bool endedCountdown(const QDateTime& start) const;
};

QString pathFor(const QString& storePath);

// At start: the sessions that an earlier run kept and the history does not hold yet; sets aside
// what cannot be used and takes the room. `now` dates what is set aside.
Taken take(const QString& storePath, const QDateTime& now);
// Adds `session` to the file; false (and a log line) when it could not be kept there.
bool add(const QString& storePath, const Session& session);
// The records of the sessions that the file at the path holds now; none when it cannot be read.
std::optional<QSet<QUuid>> records(const QString& storePath);
// The history holds the sessions kept as `records`: their lines are blanked, in one pass.
void written(const QString& storePath, const QSet<QUuid>& records);

} // namespace KeptSessions
