#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// Read-only view of the user-defaults store that the application writes
// ($XDG_DATA_HOME/orvne/defaults.sqlite3, one table `defaults(key, value)`). The host never
// writes the store and never creates it: while the file is missing every key is absent, and
// the file is looked for again on the next read.
//
// The store is only trusted as far as it must be. It is opened only when it (and any journal
// beside it) is a regular file; only the table `defaults` is read, never a view or anything
// else of that name; and every wait of a read (another program holding a lock) ends within
// readTimeBound, so the host always answers: every key then reads as absent. A read never
// creates a file next to the store.
class ExtensionDefaults {
public:
    // The longest a read of the store may wait before the host answers without it.
    static constexpr int readTimeBound = 1000; // milliseconds

    explicit ExtensionDefaults(const QString& filePath);
    ~ExtensionDefaults();
    ExtensionDefaults(const ExtensionDefaults&) = delete;
    ExtensionDefaults& operator=(const ExtensionDefaults&) = delete;

    // The process's store at StoreFormat::standardPath(), the same file the application opens,
    // opened on first use.
    static ExtensionDefaults& standard();

    // The stored values (qlonglong, double, QString or QByteArray) of the given keys, read
    // in one statement, so they all come from one committed state of the store. Absent
    // keys, and every key while the store cannot be read in time, are missing from the
    // result.
    QHash<QString, QVariant> values(const QStringList& keys);

private:
    bool open();
    void close();
    bool isPlainTable();

    // The statement of the last values() call, kept for the next call with the same keys.
    sqlite3_stmt* prepare(const QStringList& keys);

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_asItStands = false; // opened without the journal: reopened for every read
    sqlite3_stmt* m_statement = nullptr;
    QStringList m_statementKeys;
    QMutex m_mutex;
};
