#include "Platform/Defaults.h"

#include "Platform/Clock.h"
#include "Platform/JsonForm.h"
#include "Platform/Log.h"
#include "Platform/StoreFormat.h"
#include "Platform/StoreLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace {

std::unique_ptr<Defaults>& standardInstance() {
    static std::unique_ptr<Defaults> instance;
    return instance;
}

StoreLock*& standardLock() {
    static StoreLock* lock = nullptr;
    return lock;
}

QMutex& standardMutex() {
    static QMutex mutex;
    return mutex;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

const char* const kSelect = "SELECT value FROM defaults WHERE key = ?1";

// The files SQLite keeps beside the store while it is in use.
const char* const kSideSuffixes[] = {"-wal", "-shm", "-journal"};

bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool isLocked(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Whether `code`, SQLite's answer on `db` to a step at the file at `path`, comes of a full disk:
// SQLite says so itself, or the system refused it room, or (for an input or output error, which
// is what a shared-memory index that cannot grow gives) the disk has none left.
bool isDiskFull(sqlite3* db, int code, const QString& path) {
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL)
        return true;
    if (primary != SQLITE_IOERR)
        return false;
    const int error = sqlite3_system_errno(db);
    return error == ENOSPC || error == EDQUOT || Defaults::roomOnDisk(path) == 0;
}

// Whether an existing file can be opened for writing and is a regular file; the reason when
// not. A missing file is fine. Opening never blocks, whatever the file is.
bool writableRegularFile(const QString& path, const QString& name, QString* reason) {
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return true;
        if (error == EISDIR) {
            *reason = QStringLiteral("%1 is not a regular file").arg(name);
            return false;
        }
        *reason =
            QStringLiteral("%1 cannot be opened for writing (%2)").arg(name, systemError(error));
        return false;
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    if (!regular)
        *reason = QStringLiteral("%1 is not a regular file").arg(name);
    return regular;
}

} // namespace

int Defaults::makeFolder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return 0;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (const int error = makeFolder(parent))
            return error;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

Defaults::Defaults(const QString& filePath, StoreLock* lock) : m_path(filePath), m_lock(lock) {
    const QString reason = openFile();
    if (!reason.isEmpty()) {
        m_failure = reason;
        m_failedToOpen = !m_readsOnly;
        Log::line((m_readsOnly ? QStringLiteral("❌ The defaults store at %1 is only read: %2")
                               : QStringLiteral("❌ Cannot use the defaults store at %1: %2"))
                      .arg(filePath, reason));
    }
}

QString Defaults::openFile() {
    m_readsOnly = false;
    const QString& filePath = m_path;
    const QString folder = QFileInfo(filePath).absolutePath();
    QString reason;
    if (const int error = makeFolder(folder)) {
        reason =
            QStringLiteral("its folder %1 cannot be created (%2)").arg(folder, systemError(error));
    } else if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK,
                           AT_EACCESS) != 0) {
        reason =
            QStringLiteral("its folder %1 cannot be written (%2)").arg(folder, systemError(errno));
    } else if (writableRegularFile(filePath, QStringLiteral("the file"), &reason)) {
        for (const char* suffix : kSideSuffixes) {
            const QString side = filePath + QLatin1String(suffix);
            if (!writableRegularFile(side, QStringLiteral("its side file ") + side, &reason))
                break;
        }
    }

    if (reason.isEmpty())
        reason = takeLock();
    if (reason.isEmpty()) {
        switch (openDatabase(&reason)) {
        case Check::Usable:
            break;
        case Check::Damaged: {
            closeDatabase();
            QString kept;
            if (!moveAside(&kept, &reason)) {
                reason =
                    QStringLiteral("it is damaged and could not be moved aside (%1)").arg(reason);
                break;
            }
            m_keptDamagedPath = kept;
            Log::line(
                QStringLiteral("⚠️ The defaults store at %1 was damaged; it is kept as %2 "
                               "and a new store was created")
                    .arg(filePath, kept));
            reason.clear();
            if (openDatabase(&reason) == Check::Damaged)
                reason = QStringLiteral("a new store could not be created");
            break;
        }
        case Check::Unusable:
            break;
        case Check::Full:
            // Not even the index that SQLite keeps beside the file can be made: what is stored is
            // read without it, and nothing is written.
            closeDatabase();
            m_readsOnly = openForReading(m_path, &m_db, SQLITE_OPEN_FULLMUTEX) == SQLITE_OK &&
                          sqlite3_prepare_v2(m_db, kSelect, -1, &m_select, nullptr) == SQLITE_OK;
            break;
        }
    }
    if (!reason.isEmpty() && !m_readsOnly)
        closeDatabase();
    if (m_db)
        rememberFile();
    return reason;
}

QString Defaults::takeLock() {
    if (!m_lock)
        return {};
    switch (m_lock->take()) {
    case StoreLock::State::Held:
        return {};
    case StoreLock::State::InUse:
        return QStringLiteral("it is in use by another copy of ORVNE");
    default:
        return m_lock->reason();
    }
}

int Defaults::openForReading(const QString& path, sqlite3** db, int threading) {
    const int flags = SQLITE_OPEN_READONLY | threading;
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), db, flags, nullptr);
    if (code != SQLITE_OK)
        return code;
    // A first read shows whether there is room for what SQLite keeps beside the file to read it.
    sqlite3_extended_result_codes(*db, 1);
    const int read =
        sqlite3_exec(*db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (read == SQLITE_OK || !isDiskFull(*db, read, path))
        return SQLITE_OK;
    // A full disk has no room for the shared-memory index of the file's journal. This connection
    // keeps one of its own, in memory (which its exclusive locking mode asks for), and takes no
    // lock, so that it never keeps another connection out: nothing can write to the full disk
    // meanwhile.
    sqlite3_close(*db);
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=ro&vfs=unix-none";
    const int reopened = sqlite3_open_v2(uri.constData(), db, flags | SQLITE_OPEN_URI, nullptr);
    if (reopened == SQLITE_OK) {
        sqlite3_extended_result_codes(*db, 1);
        sqlite3_exec(*db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    return reopened;
}

qint64 Defaults::roomOnDisk(const QString& path) {
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

QString Defaults::fullDiskReason() {
    return QStringLiteral("it could not be written (%1)")
        .arg(QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)));
}

// The file SQLite has just opened, and its journal and index, by the identities that their
// paths have now.
void Defaults::rememberFile() {
    const auto identity = [](const QString& path) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return std::pair<quint64, quint64>();
        return std::pair(quint64(status.st_dev), quint64(status.st_ino));
    };
    std::tie(m_fileDevice, m_fileInode) = identity(m_path);
    m_sideFiles = {identity(m_path + QStringLiteral("-wal")),
                   identity(m_path + QStringLiteral("-shm"))};
}

Defaults::~Defaults() {
    closeDatabase();
}

Defaults::Check Defaults::openDatabase(QString* reason) {
    const QByteArray path = QFile::encodeName(m_path);
    // A file that does not even start like a database is damage; SQLite need not look at it
    // (nor at its journal) to say so.
    {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly) && file.size() > 0 &&
            file.read(16) != QByteArrayLiteral("SQLite format 3\0"))
            return Check::Damaged;
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    int code = sqlite3_open_v2(path.constData(), &m_db, flags, nullptr);
    const auto message = [this] { return QString::fromUtf8(sqlite3_errmsg(m_db)); };
    if (code != SQLITE_OK) {
        *reason = QStringLiteral("it cannot be opened (%1)").arg(message());
        return Check::Unusable;
    }
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        *reason = QStringLiteral("the file cannot be written");
        return Check::Unusable;
    }
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_extended_result_codes(m_db, 1);
    // Until the store has passed its check, closing it must not write into it: no
    // checkpoint, and its journal stays where it is.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // Anything that is not a readable database of ours is damage; a lock held elsewhere
    // or a refused write is not.
    const auto classify = [&](int result, const char* doing) {
        if (isDamage(result))
            return Check::Damaged;
        if (isDiskFull(m_db, result, m_path)) {
            *reason = fullDiskReason();
            return Check::Full;
        }
        if (isLocked(result))
            *reason = QStringLiteral("it is in use by another program (%1)").arg(message());
        else
            *reason =
                QStringLiteral("it could not be %1 (%2)").arg(QLatin1String(doing), message());
        return Check::Unusable;
    };

    code = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return classify(code, "read");
    sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);

    // A database of another shape (for example a view named "defaults") is no store of ours.
    sqlite3_stmt* schema = nullptr;
    code = sqlite3_prepare_v2(m_db, "SELECT type FROM sqlite_schema WHERE name = 'defaults'", -1,
                              &schema, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(schema);
        return classify(code, "read");
    }
    code = sqlite3_step(schema);
    const bool hasTable =
        code == SQLITE_ROW &&
        qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)), "table") == 0;
    sqlite3_finalize(schema);
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        return classify(code, "read");
    if (code == SQLITE_ROW && !hasTable)
        return Check::Damaged;

    // Everything start reads is in that table: SQLite checks it (and its index) now. The rest
    // of the file, the history, waits for checkInBackground().
    if (hasTable) {
        sqlite3_stmt* check = nullptr;
        code = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(defaults)", -1, &check, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(check);
            return classify(code, "read");
        }
        code = sqlite3_step(check);
        const bool passed =
            code == SQLITE_ROW &&
            qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
        if (code != SQLITE_ROW && code != SQLITE_DONE)
            return classify(code, "read");
        if (!passed)
            return Check::Damaged;
    }

    // Taking the write lock shows that the file can be written now.
    code =
        sqlite3_exec(m_db,
                     "BEGIN IMMEDIATE; "
                     "CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, value); "
                     "COMMIT",
                     nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        const Check result = classify(code, "written");
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    }
    const char* statements[][2] = {
        {kSelect, nullptr},
        {"INSERT INTO defaults (key, value) VALUES (?1, ?2) "
         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
         nullptr},
        {"DELETE FROM defaults WHERE key = ?1", nullptr},
    };
    sqlite3_stmt** targets[] = {&m_select, &m_upsert, &m_delete};
    for (size_t i = 0; i < std::size(targets); ++i) {
        code = sqlite3_prepare_v2(m_db, statements[i][0], -1, targets[i], nullptr);
        if (code != SQLITE_OK) {
            // The table has columns of another store.
            if ((code & 0xff) == SQLITE_ERROR)
                return Check::Damaged;
            return classify(code, "read");
        }
    }
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return Check::Usable;
}

void Defaults::closeDatabase() {
    for (sqlite3_stmt** statement : {&m_select, &m_upsert, &m_delete}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Moves the store and its side files to "<name>.damaged-<UTC time>", never over a file that
// is there already. The side files go first, so a new store never meets the old journal.
bool Defaults::moveAside(QString* keptPath, QString* reason) {
    const QString stamp =
        Clock::system().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = m_path + QStringLiteral(".damaged-") + stamp;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target =
            attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        bool taken = QFileInfo::exists(target);
        for (const char* suffix : kSideSuffixes)
            taken = taken || QFileInfo::exists(target + QLatin1String(suffix));
        if (taken)
            continue;
        QStringList names;
        for (const char* suffix : kSideSuffixes)
            names.append(QLatin1String(suffix));
        names.append(QString()); // the store itself, last
        const auto rename = [](const QString& from, const QString& to) {
            return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                               QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
        };
        QStringList moved;
        int error = 0;
        for (const QString& suffix : names) {
            if (rename(m_path + suffix, target + suffix)) {
                moved.append(suffix);
            } else if (errno != ENOENT) {
                error = errno;
                break;
            }
        }
        if (error == 0 && !QFileInfo::exists(m_path)) {
            *keptPath = target;
            return true;
        }
        // The store and its journal stay together: what was moved goes back.
        for (const QString& suffix : moved)
            rename(target + suffix, m_path + suffix);
        if (error != 0 && error != EEXIST) { // EEXIST: the name was taken meanwhile
            *reason = systemError(error);
            return false;
        }
    }
    *reason = QStringLiteral("no free name beside it");
    return false;
}

QString Defaults::standardPath() {
    return StoreFormat::standardPath();
}

Defaults& Defaults::standard() {
    QMutexLocker lock(&standardMutex());
    auto& instance = standardInstance();
    if (!instance)
        instance = std::make_unique<Defaults>(standardPath(), standardLock());
    return *instance;
}

void Defaults::setStandardLock(StoreLock* lock) {
    QMutexLocker locker(&standardMutex());
    standardLock() = lock;
}

void Defaults::resetStandard() {
    QMutexLocker lock(&standardMutex());
    standardInstance().reset();
}

bool Defaults::isOpen() const {
    QMutexLocker lock(&m_mutex);
    return m_db != nullptr && m_failure.isEmpty();
}

QString Defaults::failure() const {
    QMutexLocker lock(&m_mutex);
    return m_failure;
}

void Defaults::fail(const QString& what) const {
    if (!m_failure.isEmpty())
        return;
    recordFailure(QStringLiteral("it could not be %1 (%2)")
                      .arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void Defaults::reportFailure(const QString& reason) {
    QMutexLocker lock(&m_mutex);
    if (m_failure.isEmpty())
        recordFailure(reason);
}

void Defaults::amendFailure(const QString& fuller) {
    QMutexLocker lock(&m_mutex);
    if (m_failure.isEmpty() || fuller == m_failure || !fuller.startsWith(m_failure))
        return;
    m_failure = fuller;
    QMetaObject::invokeMethod(this, &Defaults::failureAmended, Qt::QueuedConnection);
}

void Defaults::recordFailure(const QString& reason) const {
    m_failure = reason;
    Log::line(QStringLiteral("❌ The defaults store at %1 failed: %2; nothing more is written "
                             "to it")
                  .arg(m_path, m_failure));
    // Queued: the receiver may be on another thread, and the lock is held here.
    QMetaObject::invokeMethod(const_cast<Defaults*>(this), &Defaults::failed, Qt::QueuedConnection);
}

bool Defaults::stillAtPath() const {
    return !fileHasMoved(m_db) && (!m_lock || m_lock->stillAtPath());
}

bool Defaults::lockStillAtPath() const {
    QMutexLocker lock(&m_mutex);
    return !m_lock || m_lock->stillAtPath();
}

QString Defaults::lockGoneReason() {
    return QStringLiteral("its lock file was removed or replaced while in use");
}

bool Defaults::fileHasMoved(sqlite3* db) {
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

QString Defaults::fileGoneReason() {
    return QStringLiteral("its file was removed or replaced while in use");
}

bool Defaults::isFile(quint64 device, quint64 inode) const {
    QMutexLocker lock(&m_mutex);
    return !m_db || (m_fileDevice == 0 && m_fileInode == 0) ||
           (device == m_fileDevice && inode == m_fileInode);
}

void Defaults::failGone() const {
    if (m_failure.isEmpty())
        recordFailure(fileHasMoved(m_db) ? fileGoneReason() : lockGoneReason());
}

bool Defaults::reopen() {
    {
        QMutexLocker lock(&m_mutex);
        if (m_db && m_failure.isEmpty())
            return true;
        // A worker still has the file open: once it lets go.
        if (m_writeHolds > 0 || m_holds > 0) {
            m_reopenWhenFree = true;
            return false;
        }
    }
    // Every connection of this process to the file closes first. A file that is no longer at
    // its path leaves its journal and index behind (SQLite does not take them along from a file
    // that has moved): they go, so that the file now at the path is never read through them.
    const bool gone = [this] {
        QMutexLocker lock(&m_mutex);
        return m_db && fileHasMoved(m_db);
    }();
    Q_EMIT replacing();
    {
        QMutexLocker lock(&m_mutex);
        closeDatabase();
        if (gone) {
            const QString sides[] = {m_path + QStringLiteral("-wal"),
                                     m_path + QStringLiteral("-shm")};
            for (int i = 0; i < 2; ++i) {
                const QByteArray side = QFile::encodeName(sides[i]);
                struct stat status {};
                if (m_sideFiles[i].second != 0 && ::stat(side.constData(), &status) == 0 &&
                    std::pair(quint64(status.st_dev), quint64(status.st_ino)) == m_sideFiles[i])
                    ::unlink(side.constData());
            }
        }
        m_failure.clear();
        m_keptDamagedPath.clear();
        QString reason = openFile();
        // Still read, as before the retry, when it cannot be written.
        if (reason.isEmpty())
            reason = writeProbe(m_db);
        m_failure = reason;
        // What was held back and not written yet goes first, in its order.
        if (m_failure.isEmpty())
            writeHeld();
    }
    if (isOpen())
        Log::line(QStringLiteral("📱 The defaults store at %1 is written again").arg(m_path));
    else
        Log::line(QStringLiteral("❌ The defaults store at %1 still cannot be written: %2")
                      .arg(m_path, failure()));
    Q_EMIT reopened();
    return isOpen();
}

// A failure while in use is often a full disk: a page written (the header's user version, set to
// what it is) shows that there is room again.
QString Defaults::writeProbe(sqlite3* db) {
    sqlite3_stmt* version = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK &&
        sqlite3_step(version) == SQLITE_ROW)
        value = sqlite3_column_int64(version, 0);
    sqlite3_finalize(version);
    const QByteArray probe =
        "BEGIN IMMEDIATE; PRAGMA user_version = " + QByteArray::number(value) + "; COMMIT";
    if (sqlite3_exec(db, probe.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    const int code = sqlite3_extended_errcode(db);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    const bool full = isDiskFull(db, code, QString::fromUtf8(sqlite3_db_filename(db, "main")));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (full)
        return fullDiskReason();
    if (isLocked(code))
        return QStringLiteral("it is in use by another program (%1)").arg(message);
    return QStringLiteral("it could not be written (%1)").arg(message);
}

void Defaults::retryInBackground() {
    if (m_retrying)
        return;
    m_retrying = true;
    QPointer<Defaults> self(this);
    const QString path = m_path;
    // Another program's write is waited for a moment, not for the store's own busy timeout.
    QThreadPool::globalInstance()->start([self, path] {
        QString reason;
        if (QFileInfo::exists(path)) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                nullptr) == SQLITE_OK) {
                sqlite3_busy_timeout(db, 2000);
                sqlite3_extended_result_codes(db, 1);
                sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                reason = writeProbe(db);
            } else {
                reason = QStringLiteral("it cannot be opened (%1)")
                             .arg(QString::fromUtf8(sqlite3_errmsg(db)));
            }
            sqlite3_close(db);
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, reason] {
                if (self)
                    self->retryProbed(reason);
            },
            Qt::QueuedConnection);
    });
}

// A file that can be written is opened again (as when it was found missing: reopen() makes it);
// one that cannot is left as it was, and says why now.
void Defaults::retryProbed(const QString& reason) {
    if (reason.isEmpty()) {
        reopen();
    } else {
        {
            QMutexLocker lock(&m_mutex);
            if (!m_failure.isEmpty())
                m_failure = reason;
        }
        Log::line(QStringLiteral("❌ The defaults store at %1 still cannot be written: %2")
                      .arg(m_path, reason));
    }
    m_retrying = false;
    Q_EMIT retried();
}

bool Defaults::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Defaults::Read Defaults::read(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    Read result;
    if (!m_db) {
        result.status = Read::Failed;
        return result;
    }
    // A write held back is what the store holds for its readers.
    for (auto write = m_held.crbegin(); write != m_held.crend(); ++write) {
        for (auto entry = write->entries.crbegin(); entry != write->entries.crend(); ++entry) {
            if (entry->first == key) {
                result.value = entry->second;
                result.status = entry->second.isValid() ? Read::Found : Read::Absent;
                return result;
            }
        }
    }
    const QByteArray keyBytes = key.toUtf8();
    sqlite3_reset(m_select);
    sqlite3_bind_text(m_select, 1, keyBytes.constData(), static_cast<int>(keyBytes.size()),
                      SQLITE_TRANSIENT);
    const int code = sqlite3_step(m_select);
    if (code == SQLITE_ROW) {
        result.value = StoreFormat::columnValue(m_select, 0);
        result.status = result.value.isValid() ? Read::Found : Read::Absent;
    } else if (code == SQLITE_DONE) {
        result.status = Read::Absent;
    } else {
        result.status = Read::Failed;
        fail(QStringLiteral("read"));
    }
    sqlite3_reset(m_select);
    return result;
}

std::optional<QVariant> Defaults::value(const QString& key) const {
    Read stored = read(key);
    if (stored.status != Read::Found)
        return std::nullopt;
    return stored.value;
}

qint64 Defaults::integer(const QString& key) const {
    return StoreFormat::integer(value(key));
}

double Defaults::doubleValue(const QString& key) const {
    return StoreFormat::doubleValue(value(key));
}

bool Defaults::boolean(const QString& key) const {
    return StoreFormat::boolean(value(key));
}

std::optional<QString> Defaults::string(const QString& key) const {
    return StoreFormat::string(value(key));
}

std::optional<QByteArray> Defaults::data(const QString& key) const {
    return StoreFormat::data(value(key));
}

std::optional<QString> Defaults::setting(const QString& key) const {
    const auto text = string(key);
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

// ---- JSON records ----

namespace {

Defaults::RecordStatus parsed(const QByteArray& bytes, QJsonValue* json) {
    const auto document = JsonForm::parse(bytes);
    if (!document)
        return Defaults::RecordStatus::Unreadable;
    *json = *document;
    return Defaults::RecordStatus::Found;
}

} // namespace

Defaults::JsonRead Defaults::readJson(const QString& key) const {
    const Read stored = read(key);
    JsonRead result;
    switch (stored.status) {
    case Read::Failed:
        result.status = RecordStatus::Failed;
        break;
    case Read::Absent:
        result.status = RecordStatus::Absent;
        break;
    case Read::Found:
        if (const auto bytes = StoreFormat::data(stored.value))
            result.status = parsed(*bytes, &result.json);
        else
            result.status = RecordStatus::Unreadable;
        break;
    }
    return result;
}

Defaults::JsonRead Defaults::readJson(sqlite3* db, const QString& key) {
    JsonRead result;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM defaults WHERE key = ?1", -1, &select, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(select);
        result.status = RecordStatus::Failed;
        return result;
    }
    const QByteArray keyBytes = key.toUtf8();
    sqlite3_bind_text(select, 1, keyBytes.constData(), static_cast<int>(keyBytes.size()),
                      SQLITE_TRANSIENT);
    const int code = sqlite3_step(select);
    if (code == SQLITE_ROW) {
        const int type = sqlite3_column_type(select, 0);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 0));
            result.status =
                parsed(QByteArray(bytes, sqlite3_column_bytes(select, 0)), &result.json);
        } else {
            result.status = RecordStatus::Unreadable; // a number, or a row that holds NULL
        }
    } else {
        result.status = code == SQLITE_DONE ? RecordStatus::Absent : RecordStatus::Failed;
    }
    sqlite3_finalize(select);
    return result;
}

QString Defaults::asideBase(const QString& key, const QDateTime& now) {
    return key + QStringLiteral(".unreadable-") +
           now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

bool Defaults::replaceJson(const QString& key, const QJsonValue& record,
                           const std::function<bool(const QJsonValue&)>& readable,
                           const QDateTime& now) {
    const JsonRead stored = readJson(key);
    if (stored.status == RecordStatus::Failed)
        return false; // what is stored could not be read: it is not overwritten
    QVariant value;   // undefined: the key goes
    if (record.isObject())
        value = QJsonDocument(record.toObject()).toJson(QJsonDocument::Compact);
    else if (record.isArray())
        value = QJsonDocument(record.toArray()).toJson(QJsonDocument::Compact);
    else
        Q_ASSERT(record.isUndefined());
    const bool unreadable = stored.status == RecordStatus::Unreadable ||
                            (stored.status == RecordStatus::Found && !readable(stored.json));
    if (!unreadable) {
        if (!value.isValid() && stored.status == RecordStatus::Absent)
            return true;
        return set(key, value);
    }
    // The kept copy is made from what the store holds, so it keeps the value's stored type and
    // bytes.
    return writeKeepingAside(key, asideBase(key, now), {{key, value}}).has_value();
}

namespace {

void bindValue(sqlite3_stmt* statement, int index, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(statement, index, bytes.constData(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(statement, index, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        break;
    }
    }
}

// `value` as a read gives it back once it is stored (bindValue()).
QVariant storedForm(const QVariant& value) {
    if (!value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QVariant::fromValue<qlonglong>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant::fromValue<double>(value.toDouble());
    case QMetaType::QByteArray:
        return QVariant::fromValue(value.toByteArray());
    default:
        return QVariant::fromValue(value.toString());
    }
}

} // namespace

bool Defaults::writeOne(const QString& key, const QVariant& value) {
    const QByteArray keyBytes = key.toUtf8();
    sqlite3_stmt* statement = value.isValid() ? m_upsert : m_delete;
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, keyBytes.constData(), static_cast<int>(keyBytes.size()),
                      SQLITE_TRANSIENT);
    if (value.isValid())
        bindValue(statement, 2, value);
    const bool ok = sqlite3_step(statement) == SQLITE_DONE;
    if (!ok)
        fail(QStringLiteral("written"));
    sqlite3_reset(statement);
    return ok;
}

bool Defaults::set(const QString& key, const QVariant& value) {
    QMutexLocker lock(&m_mutex);
    if (!m_db || !m_failure.isEmpty())
        return false;
    if (m_writeHolds > 0) {
        holdWrite(QString(), QString(), {{key, value}});
        return true;
    }
    if (!writeOne(key, value))
        return false;
    if (!stillAtPath()) {
        failGone();
        return false;
    }
    return true;
}

bool Defaults::remove(const QString& key) {
    return set(key, QVariant());
}

bool Defaults::write(const QList<QPair<QString, QVariant>>& entries) {
    return writeKeepingAside(QString(), QString(), entries).has_value();
}

std::optional<QString> Defaults::writeKeepingAside(const QString& keptKey, const QString& asideBase,
                                                   const QList<QPair<QString, QVariant>>& entries) {
    QMutexLocker lock(&m_mutex);
    if (!m_db || !m_failure.isEmpty())
        return std::nullopt;
    if (m_writeHolds > 0) {
        holdWrite(keptKey, asideBase, entries);
        return QString();
    }
    return writeNow(keptKey, asideBase, entries);
}

std::optional<QString> Defaults::writeNow(const QString& keptKey, const QString& asideBase,
                                          const QList<QPair<QString, QVariant>>& entries) {
    if (!exec("BEGIN IMMEDIATE")) {
        fail(QStringLiteral("written"));
        return std::nullopt;
    }
    const auto rollBack = [this] {
        fail(QStringLiteral("written"));
        exec("ROLLBACK");
        return std::nullopt;
    };
    QString asideKey;
    if (!asideBase.isEmpty()) {
        const std::optional<QString> kept = copyAside(m_db, keptKey, asideBase);
        if (!kept)
            return rollBack();
        asideKey = *kept;
    }
    for (const auto& [key, value] : entries) {
        if (!writeOne(key, value)) {
            exec("ROLLBACK");
            return std::nullopt;
        }
    }
    if (!exec("COMMIT"))
        return rollBack();
    if (!stillAtPath()) {
        failGone();
        return std::nullopt;
    }
    if (!asideKey.isEmpty())
        Log::line(QStringLiteral("⚠️ Stored %1 could not be read; the old value is kept as %2")
                      .arg(keptKey, asideKey));
    return asideKey;
}

void Defaults::holdWrite(const QString& keptKey, const QString& asideBase,
                         QList<QPair<QString, QVariant>> entries) {
    // Held as it will be stored, so that reads see what they would read from the file.
    for (auto& entry : entries)
        entry.second = storedForm(entry.second);
    // Plain writes in a row become one, each key with its latest value: what is held stays as
    // small as the keys written.
    if (keptKey.isEmpty() && !m_held.isEmpty() && m_held.last().keptKey.isEmpty()) {
        QList<QPair<QString, QVariant>>& held = m_held.last().entries;
        for (const auto& entry : entries) {
            const auto same = std::find_if(held.begin(), held.end(), [&](const auto& existing) {
                return existing.first == entry.first;
            });
            if (same != held.end())
                same->second = entry.second;
            else
                held.append(entry);
        }
        return;
    }
    m_held.append({keptKey, asideBase, entries});
}

std::shared_ptr<void> Defaults::holdWrites() {
    {
        QMutexLocker lock(&m_mutex);
        ++m_writeHolds;
    }
    return holdEndingWith(&Defaults::releaseWrites);
}

std::shared_ptr<void> Defaults::holdEndingWith(void (Defaults::*release)()) {
    QPointer<Defaults> self(this);
    return std::shared_ptr<void>(nullptr, [self, release](void*) {
        QMetaObject::invokeMethod(
            qApp,
            [self, release] {
                if (self)
                    (self.data()->*release)();
            },
            Qt::QueuedConnection);
    });
}

void Defaults::releaseWrites() {
    {
        QMutexLocker lock(&m_mutex);
        if (--m_writeHolds > 0)
            return;
        writeHeld();
    }
    if (m_holds == 0 && std::exchange(m_reopenWhenFree, false))
        reopen();
}

void Defaults::writeHeld() {
    // A held write was reported done: one that cannot be written now stays held, with all
    // after it (reads still see them), until the store is opened again.
    while (!m_held.isEmpty() && m_db && m_failure.isEmpty()) {
        const HeldWrite& write = m_held.first();
        if (!writeNow(write.keptKey, write.asideBase, write.entries))
            return;
        m_held.removeFirst();
    }
}

namespace {

// Binds `text` as UTF-8 text to parameter `index`.
void bind(sqlite3_stmt* statement, int index, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(statement, index, bytes.constData(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

} // namespace

std::optional<QString> Defaults::copyAside(sqlite3* db, const QString& key,
                                           const QString& asideBase) {
    sqlite3_stmt* exists = nullptr;
    sqlite3_stmt* copy = nullptr;
    const auto finish = [&](std::optional<QString> result) {
        sqlite3_finalize(exists);
        sqlite3_finalize(copy);
        return result;
    };
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM defaults WHERE key = ?1", -1, &exists, nullptr) !=
        SQLITE_OK)
        return finish(std::nullopt);
    bind(exists, 1, key);
    const int found = sqlite3_step(exists);
    if (found == SQLITE_DONE)
        return finish(QString());
    if (found != SQLITE_ROW)
        return finish(std::nullopt);
    // The WHERE clause keeps SQLite from reading ON CONFLICT as part of the SELECT.
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO defaults (key, value) "
                           "SELECT ?1, value FROM defaults WHERE key = ?2 "
                           "ON CONFLICT(key) DO NOTHING",
                           -1, &copy, nullptr) != SQLITE_OK)
        return finish(std::nullopt);
    // The first free name, found inside the caller's transaction, so no other writer takes it
    // between the look and the write.
    for (int counter = 1;; ++counter) {
        const QString candidate =
            counter == 1 ? asideBase : asideBase + QLatin1Char('-') + QString::number(counter);
        sqlite3_reset(copy);
        bind(copy, 1, candidate);
        bind(copy, 2, key);
        if (sqlite3_step(copy) != SQLITE_DONE)
            return finish(std::nullopt);
        if (sqlite3_changes(db) == 1)
            return finish(candidate);
    }
}

std::optional<QString> Defaults::renameAside(sqlite3* db, const QString& key,
                                             const QString& asideBase) {
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    const auto finish = [&](std::optional<QString> result) {
        sqlite3_finalize(read);
        sqlite3_finalize(remove);
        sqlite3_finalize(insert);
        return result;
    };
    if (sqlite3_prepare_v2(db, "SELECT value FROM defaults WHERE key = ?1", -1, &read, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db, "DELETE FROM defaults WHERE key = ?1", -1, &remove, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO defaults (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT(key) DO NOTHING",
                           -1, &insert, nullptr) != SQLITE_OK)
        return finish(std::nullopt);
    bind(read, 1, key);
    const int found = sqlite3_step(read);
    if (found == SQLITE_DONE)
        return finish(QString());
    if (found != SQLITE_ROW)
        return finish(std::nullopt);
    // The stored value as SQLite holds it (type, encoding and bytes), copied into the insert,
    // whose binding stays through its resets.
    if (sqlite3_bind_value(insert, 2, sqlite3_column_value(read, 0)) != SQLITE_OK)
        return finish(std::nullopt);
    sqlite3_reset(read);
    bind(remove, 1, key);
    if (sqlite3_step(remove) != SQLITE_DONE)
        return finish(std::nullopt);
    for (int counter = 1;; ++counter) {
        const QString candidate =
            counter == 1 ? asideBase : asideBase + QLatin1Char('-') + QString::number(counter);
        sqlite3_reset(insert);
        bind(insert, 1, candidate);
        if (sqlite3_step(insert) != SQLITE_DONE)
            return finish(std::nullopt);
        if (sqlite3_changes(db) == 1)
            return finish(candidate);
    }
}

QStringList Defaults::keys() const {
    QMutexLocker lock(&m_mutex);
    QStringList result;
    if (!m_db)
        return result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT key FROM defaults ORDER BY key", -1, &statement,
                           nullptr) == SQLITE_OK) {
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW)
            result.append(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        if (code != SQLITE_DONE)
            fail(QStringLiteral("read"));
    }
    sqlite3_finalize(statement);
    return result;
}

// ---- The check of the whole file, after start ----

namespace {

// SQLite's check of every table and index of the file at `path`, on a connection of its own:
// true when it found damage. A check that could not run (the file is in use elsewhere, say)
// finds nothing.
bool findsDamage(const QString& path) {
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    bool damaged = false;
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_extended_result_codes(db, 1);
        sqlite3_stmt* check = nullptr;
        code = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
        if (code == SQLITE_OK) {
            code = sqlite3_step(check);
            if (code == SQLITE_ROW)
                damaged = qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)),
                                  "ok") != 0;
        }
        sqlite3_finalize(check);
    }
    damaged = damaged || isDamage(code);
    if (!damaged && code != SQLITE_ROW && code != SQLITE_DONE)
        Log::line(QStringLiteral("⚠️ The defaults store at %1 could not be checked: %2")
                      .arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
    sqlite3_close(db);
    return damaged;
}

} // namespace

void Defaults::checkInBackground() {
    if (m_checkStarted || !isOpen())
        return;
    m_checkStarted = true;
    m_checkRunning = true;
    QPointer<Defaults> self(this);
    const QString path = m_path;
    QThreadPool::globalInstance()->start([self, path] {
        const bool damaged = findsDamage(path);
        // The connection is closed by now; the verdict goes to the store's thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, damaged] {
                if (self)
                    self->checkFinished(damaged);
            },
            Qt::QueuedConnection);
    });
}

void Defaults::checkFinished(bool damaged) {
    m_checkRunning = false;
    if (damaged) {
        if (!isOpen()) {
            Log::line(QStringLiteral("⚠️ The defaults store at %1 is damaged; it is left as it "
                                     "is until the next start, since nothing more is written "
                                     "to it")
                          .arg(m_path));
        } else if (m_holds > 0) {
            m_replaceWhenFree = true;
        } else {
            replaceDamaged();
        }
    }
    Q_EMIT checked();
}

std::shared_ptr<void> Defaults::holdFile() {
    ++m_holds;
    return holdEndingWith(&Defaults::releaseFile);
}

void Defaults::releaseFile() {
    if (--m_holds > 0)
        return;
    if (m_writeHolds == 0 && std::exchange(m_reopenWhenFree, false))
        reopen();
    if (!std::exchange(m_replaceWhenFree, false))
        return;
    if (isOpen())
        replaceDamaged();
}

// The damaged file goes aside whole, with everything written to it in this run, and a fresh
// store takes its place. Nothing of this process uses the file meanwhile: the other
// connections close on replacing(), no worker holds it, and this store's own callers wait
// for the lock.
void Defaults::replaceDamaged() {
    Q_EMIT replacing();
    QMutexLocker lock(&m_mutex);
    if (m_db && m_failure.isEmpty()) {
        // The journal holds this run's writes: it goes with the file as it is.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        closeDatabase();
        QString reason;
        QString kept;
        if (moveAside(&kept, &reason)) {
            m_keptDamagedPath = kept;
            Log::line(
                QStringLiteral("⚠️ The defaults store at %1 was damaged; it is kept as %2 "
                               "and a new store was created")
                    .arg(m_path, kept));
            if (openDatabase(&reason) != Check::Usable) {
                closeDatabase();
                if (reason.isEmpty())
                    reason = QStringLiteral("a new store could not be created");
            } else {
                rememberFile();
            }
        } else {
            reason = QStringLiteral("it is damaged and could not be moved aside (%1)").arg(reason);
        }
        if (!reason.isEmpty()) {
            m_failure = reason;
            Log::line(QStringLiteral("❌ The defaults store at %1 failed: %2; nothing more is "
                                     "written to it")
                          .arg(m_path, m_failure));
            QMetaObject::invokeMethod(this, &Defaults::failed, Qt::QueuedConnection);
        }
    }
    lock.unlock();
    Q_EMIT replaced();
}
