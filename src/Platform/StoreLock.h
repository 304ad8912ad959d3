#pragma once

#include <QString>

// One running application per data store. The preferences, the history and the shared
// session keys that the browser extension's host reads are all in the one store file, so
// only one copy of the application may use it: one in this desktop session or in another
// login of the same user on this computer is kept out. (A copy on another computer that
// mounts the same home folder is kept out only where the network file system carries the
// lock between computers.) The copy that uses the store holds an exclusive lock on a file
// beside it ("<store>.lock") for the whole life of its process; the kernel drops the lock
// when the process ends in any way, a kill included, so a lock is never left behind. The
// lock file itself stays (empty); it is what is locked, not a sign of anything.
//
// Readers that only read the store (the extension's host, tests and benchmarks that open it
// in their own process) never take it.
class StoreLock {
public:
    enum class State {
        NotTaken,    // take() not called yet
        Held,        // this process holds the store
        InUse,       // another process holds it
        Unavailable, // the lock file could not be made or opened (reason())
    };

    explicit StoreLock(const QString& storePath);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // "<store>.lock".
    static QString lockPathFor(const QString& storePath);

    // Takes the lock without waiting. Once Held, it stays held until this object goes, as long
    // as its file stays at its path: a lock whose file was removed (or replaced) locks nothing
    // another copy would see, so take() then makes the file anew and takes that.
    State take();
    // Held, and the file locked is still the one at the lock's path. One stat() of the path.
    bool stillAtPath() const;
    // Why the lock file could not be used, when Unavailable.
    QString reason() const { return m_reason; }

private:
    QString m_lockPath;
    int m_fd = -1;
    State m_state = State::NotTaken;
    QString m_reason;
};
