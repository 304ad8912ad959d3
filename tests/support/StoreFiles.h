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
bool writeFile(const QString& path, const QByteArray& bytes);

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
