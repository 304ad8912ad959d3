#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>

// When the tests run as root, file permissions do not stop them. This drops, for the whole
// process, the capabilities that pass over permissions (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER), so chmod means to the test what it means to a user.
// Call it before any thread starts (capabilities are per thread and inherited). Returns
// whether permissions now apply: a file of mode 000 cannot be opened.
bool obeyFilePermissions();

// The bytes of every file in `folder`, by name.
QMap<QString, QByteArray> filesIn(const QString& folder);

QByteArray readFile(const QString& path);
// Overwrites the 4 KiB page of the closed SQLite file at `path` that holds `text` with bytes that
// no page holds. Whether done.
bool damagePageHolding(const QString& path, const QByteArray& text);
bool writeFile(const QString& path, const QByteArray& bytes);

// Takes the store's file from its path while a program uses it: "removed" (its journal and index
// with it), or "renamed over" by another store (holding the key "replacement"). Whether done.
bool takeStoreFileAway(const QString& storePath, const QString& how);

// Another program holding a lock on a store (the fixture hold_store_lock) until release()
// or its end: an exclusive one keeps readers out too, a write lock only other writers, and
// the read marks of the shared-memory index make readers retry for a long while.
class StoreLockHolder {
public:
    enum Kind { Exclusive, Write, ReadMarks };
    explicit StoreLockHolder(const QString& storePath, Kind kind = Exclusive);
    ~StoreLockHolder();
    bool isLocked() const { return m_locked; }
    void release();

private:
    QProcess m_process;
    bool m_locked = false;
};

// A full disk for the store connections that this process opens while it exists: each can
// make its file no larger than it is when opened, so a write that needs another page fails
// with "database or disk is full". Connections opened before it keep their room.
class FullDiskForNewConnections {
public:
    FullDiskForNewConnections();
    ~FullDiskForNewConnections();
    FullDiskForNewConnections(const FullDiskForNewConnections&) = delete;
    FullDiskForNewConnections& operator=(const FullDiskForNewConnections&) = delete;
};

// Gives this process a mount namespace of its own, so that it can mount a small file system
// (SmallDisk) that nothing else on the machine sees: as root a mount namespace alone; as anyone
// else also a user namespace that maps the user to themselves, so the session bus and the files
// still know them by their own id (the capabilities that pass over file permissions are dropped
// there, as obeyFilePermissions() drops them for root). Call it from a static initialiser, before
// any thread starts. Returns why it could not be done, or an empty text.
QString enterPrivateMounts();

// A small, real file system to fill: a tmpfs of `bytes` mounted on `folder` (made when missing)
// in the namespace of enterPrivateMounts(), unmounted when this goes. fill() takes its free
// space with a file of its own (".filler" in the folder), as other programs filling a disk do,
// and release() gives that space back.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when mounted, else why not.
    QString problem() const { return m_problem; }
    qint64 freeBytes() const;
    // Leaves `leave` bytes free (rounded down to whole pages).
    bool fill(qint64 leave = 0);
    void release();

private:
    QString m_folder;
    QString m_problem;
};
