#pragma once

#include "Models/FocusSession.h"
#include "Models/SessionHistoryEntry.h"

#include <QDateTime>
#include <QList>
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
// it was adding, and a session is taken from the file only while the history does not hold it.
//
// What stands at the path is input: it is opened only as a regular file, without following a
// link and without waiting, and read up to a bound. At start, take() gives the sessions it holds
// to be written. Anything else that stands there (a folder, a link, a pipe, a file too large or
// that cannot be read or written, lines that cannot be read) is set aside whole as
// "<store>.kept.unusable-<UTC time>", and the room is taken anew.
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

    bool lostSome() const { return unreadable > 0 || unreadableWhole; }
    bool isEmpty() const { return sessions.isEmpty() && !lostSome(); }
    // Whether one of the sessions ended the countdown that started at `start`.
    bool endedCountdown(const QDateTime& start) const;
};

QString pathFor(const QString& storePath);

// At start: the sessions that an earlier run kept and the history does not hold yet; sets aside
// what cannot be used and takes the room. `now` dates what is set aside.
Taken take(const QString& storePath, const QDateTime& now);
// Adds `session` to the file; false (and a log line) when it could not be kept there.
bool add(const QString& storePath, const Session& session);
// The history holds the session kept as `record`: its line is blanked.
void written(const QString& storePath, const QUuid& record);

} // namespace KeptSessions
