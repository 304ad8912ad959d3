#include "ExtensionDefaults.h"

#include "Platform/StoreFormat.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// When the read under way must have given up. Every wait inside SQLite ends there.
thread_local QDeadlineTimer t_readDeadline;

// Every file SQLite opens here (the store, its journal, its shared-memory index) is opened
// without blocking and kept only when it is a regular file: a FIFO or a device in place of
// one can neither hold up the host nor be read as a store. Checking the open file itself
// leaves no gap in which the name could be swapped for something else.
int openRegularFileOnly(const char* path, int flags, int mode) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return fd;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // SQLite seeds its random numbers from this device; nothing else of that kind passes.
    const bool randomSource = S_ISCHR(status.st_mode) && std::strcmp(path, "/dev/urandom") == 0;
    if (!regular && !randomSource) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// SQLite's own pauses (lock retries inside the journal code that never ask the busy handler)
// end with the read's time bound; after it they return at once, so the retries run out.
int boundedSleep(sqlite3_vfs*, int microseconds) {
    const qint64 left = t_readDeadline.remainingTimeNSecs() / 1000;
    const int pause = int(std::clamp<qint64>(left, 0, microseconds));
    if (pause > 0)
        ::usleep(useconds_t(pause));
    return pause;
}

constexpr const char* boundedVfsName = "orvne-extension";

// The system's file layer with the two changes above, registered once per process.
void registerBoundedVfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        if (!system)
            return;
        if (system->iVersion >= 3 && system->xSetSystemCall)
            system->xSetSystemCall(system, "open",
                                   reinterpret_cast<sqlite3_syscall_ptr>(openRegularFileOnly));
        static sqlite3_vfs bounded = *system;
        bounded.zName = boundedVfsName;
        bounded.xSleep = boundedSleep;
        sqlite3_vfs_register(&bounded, 0);
    });
}

// For a store read as it stands, without SQLite's own locking: what SQLite does before it
// reads, a read lock on the bytes that a writer must hold exclusively to change the file,
// waited for only until the time bound.
class ReaderLock {
public:
    explicit ReaderLock(const QString& path)
        : m_fd(openRegularFileOnly(QFile::encodeName(path).constData(), O_RDONLY, 0)) {
        if (m_fd < 0)
            return;
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0x40000002; // SQLite's shared-lock range, after its pending byte
        range.l_len = 510;
        while (::fcntl(m_fd, F_SETLK, &range) != 0) {
            if ((errno != EACCES && errno != EAGAIN) || t_readDeadline.hasExpired()) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            boundedSleep(nullptr, 5000);
        }
    }
    ~ReaderLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool exists(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Statements may read the table "defaults" and the schema, directly, and nothing else: not
// through a view or a trigger, and no function.
int authorize(void*, int action, const char* first, const char*, const char*, const char* inside) {
    if (inside)
        return SQLITE_DENY;
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_READ:
        if (first && (sqlite3_stricmp(first, "defaults") == 0 ||
                      sqlite3_stricmp(first, "sqlite_master") == 0 ||
                      sqlite3_stricmp(first, "sqlite_schema") == 0))
            return SQLITE_OK;
        return SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

} // namespace

ExtensionDefaults::ExtensionDefaults(const QString& filePath) : m_path(filePath) {
    registerBoundedVfs();
}

ExtensionDefaults::~ExtensionDefaults() {
    close();
}

ExtensionDefaults& ExtensionDefaults::standard() {
    static ExtensionDefaults instance(StoreFormat::standardPath());
    return instance;
}

bool ExtensionDefaults::open() {
    if (m_db)
        return true;
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(m_path, "/") + "?mode=ro" +
                           (m_asItStands ? "&immutable=1" : "");
    // Read-only and without SQLITE_OPEN_CREATE: a missing file stays missing.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        boundedVfsName) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20); // no value is ever that long
    sqlite3_set_authorizer(db, authorize, nullptr);
    // The application may be in the middle of a write; wait for it, but only so long.
    sqlite3_busy_handler(
        db,
        [](void*, int) {
            if (t_readDeadline.hasExpired())
                return 0;
            sqlite3_sleep(5);
            return 1;
        },
        nullptr);
    sqlite3_progress_handler(
        db, 1000, [](void*) { return t_readDeadline.hasExpired() ? 1 : 0; }, nullptr);
    m_db = db;
    return true;
}

void ExtensionDefaults::close() {
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_statementKeys.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
}

QHash<QString, QVariant> ExtensionDefaults::values(const QStringList& keys) {
    QMutexLocker lock(&m_mutex);
    t_readDeadline = QDeadlineTimer(readTimeBound);
    QHash<QString, QVariant> result;
    if (keys.isEmpty())
        return result;
    std::optional<ReaderLock> readerLock;
    if (!m_db) {
        // The application keeps its journal and shared-memory index beside the store while
        // it runs. Without them the store is read as it stands, so that a read never creates
        // them: the host leaves no file behind, least of all one with a read-only store's
        // permissions.
        m_asItStands =
            !exists(m_path + QStringLiteral("-wal")) || !exists(m_path + QStringLiteral("-shm"));
        if (m_asItStands && !readerLock.emplace(m_path).isHeld())
            return result; // missing, not a regular file, or being written for too long
        if (!open())
            return result;
    }

    sqlite3_stmt* statement = prepare(keys);
    if (!statement) {
        // Not a store (yet), not one of ours, or not readable in time. Look again next time.
        close();
        return result;
    }
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const QVariant value = StoreFormat::columnValue(statement, 1);
        if (value.isValid())
            result.insert(QString::fromUtf8(key, sqlite3_column_bytes(statement, 0)), value);
    }
    // Ends the read transaction; the next read sees the latest committed state.
    sqlite3_reset(statement);
    if (status != SQLITE_DONE) {
        // A failed read gives no half answer: every key reads as absent.
        result.clear();
        close();
    } else if (m_asItStands) {
        close(); // such a connection never sees a change: open afresh next time
    }
    return result;
}

bool ExtensionDefaults::isPlainTable() {
    // "defaults" must be an ordinary table: not a view, not a virtual table.
    sqlite3_stmt* schema = nullptr;
    if (sqlite3_prepare_v2(m_db,
                           "SELECT type, sql FROM sqlite_schema "
                           "WHERE name = 'defaults' COLLATE NOCASE",
                           -1, &schema, nullptr) != SQLITE_OK) {
        sqlite3_finalize(schema);
        return false;
    }
    int rows = 0;
    bool plain = false;
    while (sqlite3_step(schema) == SQLITE_ROW) {
        ++rows;
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(schema, 0));
        const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(schema, 1));
        plain = type && sql && qstrcmp(type, "table") == 0 &&
                QByteArray(sql).simplified().toUpper().startsWith("CREATE TABLE");
    }
    sqlite3_finalize(schema);
    return rows == 1 && plain;
}

sqlite3_stmt* ExtensionDefaults::prepare(const QStringList& keys) {
    if (m_statement && m_statementKeys == keys)
        return m_statement;
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_statementKeys.clear();
    if (!isPlainTable())
        return nullptr;

    QByteArray sql = "SELECT key, value FROM main.defaults WHERE key IN (?";
    for (qsizetype i = 1; i < keys.size(); ++i)
        sql += ",?";
    sql += ')';
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QByteArray key = keys.at(i).toUtf8();
        sqlite3_bind_text(statement, static_cast<int>(i + 1), key.constData(),
                          static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }
    m_statement = statement;
    m_statementKeys = keys;
    return statement;
}
