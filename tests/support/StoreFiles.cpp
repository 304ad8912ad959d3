/*
 * Helpers that make a store misbehave as a machine would. They read and write raw files, remove or
 * replace the store file under a running program, hold its locks from a child fixture process, cap
 * the pages of newly opened SQLite connections, and mount a small tmpfs to fill. Order matters:
 * enterPrivateMounts() runs before any thread starts and sets the problem text that each SmallDisk
 * checks before mounting. obeyFilePermissions() and the namespace path share the same capability
 * dropping.
 */
#include "support/StoreFiles.h"

#include "support/TestSupport.h"

#include "Platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Drops, for this thread and those it starts, the capabilities that pass over file permissions.
void dropPermissionCapabilities() {
    // Version 3 of the capability interface uses two 32-bit data words, so capability n sits in
    // word n/32 at bit n%32. A pid of 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        const __u32 bit = 1u << (capability % 32);
        // Clearing the bit from the permitted set as well as the effective one means it cannot be
        // raised again later.
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    ::syscall(SYS_capset, &header, data);
}

} // namespace

bool obeyFilePermissions() {
    if (::geteuid() == 0) {
        dropPermissionCapabilities();
    }
    // The proof: a file nobody may read cannot be opened.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("probe")));
    // A mode of 0000 only governs later opens, so this creating open for writing still succeeds.
    const int created = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0000);
    if (created < 0)
        return false;
    ::close(created);
    const int opened = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // Only EACCES counts as proof. A successful open means permissions are passed over, and any
    // other error proves nothing.
    const bool obeyed = opened < 0 && errno == EACCES;
    if (opened >= 0)
        ::close(opened);
    ::chmod(path.constData(), 0600);
    return obeyed;
}

QMap<QString, QByteArray> filesIn(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    // Hidden and System include names starting with a dot and special files. A file that cannot be
    // read maps to empty bytes.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, readFile(dir.filePath(name)));
    return files;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool takeStoreFileAway(const QString& storePath, const QString& how) {
    if (how == QStringLiteral("removed")) {
        // The -wal and -shm files are SQLite's write-ahead journal and shared-memory index. Only
        // the main file's absence is checked.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath + QLatin1String(suffix));
        return !QFile::exists(storePath);
    }
    const QString replacement = storePath + QStringLiteral(".new");
    // Builds a second store beside the first, holding one key. rename() then swaps it in
    // atomically, so a program with the old file open keeps that file while the path names the new
    // store.
    if (!Defaults(replacement).set(QStringLiteral("replacement"), 1))
        return false;
    return ::rename(QFile::encodeName(replacement).constData(),
                    QFile::encodeName(storePath).constData()) == 0;
}

StoreLockHolder::StoreLockHolder(const QString& storePath, Kind kind) {
    // Maps Write to "write", ReadMarks to "readers" and anything else to "exclusive" for the
    // fixture's second argument.
    const QString mode = kind == Write       ? QStringLiteral("write")
                         : kind == ReadMarks ? QStringLiteral("readers")
                                             : QStringLiteral("exclusive");
    m_process.start(fixturePath(QStringLiteral("hold_store_lock")), {storePath, mode});
    if (!m_process.waitForStarted(10000))
        return;
    // Waits for the fixture's first line. Only "locked" sets isLocked(); any other line, or
    // silence after 30 s, leaves it false.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
    }
    m_locked = m_process.readLine().trimmed() == "locked";
}

StoreLockHolder::~StoreLockHolder() {
    release();
}

void StoreLockHolder::release() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its input is how release() asks the fixture to end. A fixture still running after 30
    // s is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000))
        m_process.kill();
    m_locked = false;
}

namespace {

// Runs as each new connection opens: no page beyond those the file has now.
int limitToCurrentSize(sqlite3* db, char**, const sqlite3_api_routines*) {
    // SQLite will not set the cap below the pages already in use, so asking for 1 pins it at the
    // file's current size. For example, a 12-page file gets a cap of 12.
    sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

using Entry = void (*)();

} // namespace

FullDiskForNewConnections::FullDiskForNewConnections() {
    // An auto extension runs for every connection this process opens after registration. The cast
    // matches the entry-point type that sqlite3_auto_extension takes.
    sqlite3_auto_extension(reinterpret_cast<Entry>(&limitToCurrentSize));
}

FullDiskForNewConnections::~FullDiskForNewConnections() {
    // Connections opened from now on are uncapped, while those already capped keep their cap.
    sqlite3_cancel_auto_extension(reinterpret_cast<Entry>(&limitToCurrentSize));
}

namespace {

// Initialised on first use: enterPrivateMounts() runs from other files' static initialisers.
QString& privateMountsProblem() {
    // Starts out as a problem, so a SmallDisk made before enterPrivateMounts() refuses to mount.
    // Success clears it.
    static QString problem = QStringLiteral("enterPrivateMounts() was not called");
    return problem;
}

bool writeProcFile(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as failure, and the kernel wants each id map written in a single call.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

QString errnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

QString enterPrivateMounts() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return privateMountsProblem() = errnoText("unshare(CLONE_NEWNS)");
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return privateMountsProblem() = errnoText("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // The kernel requires setgroups to be denied before an unprivileged process writes
        // gid_map. Each map line reads "inside outside count", so "1000 1000 1" maps that one id
        // to itself.
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map",
                           QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1\n") ||
            !writeProcFile("/proc/self/gid_map",
                           QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1\n"))
            return privateMountsProblem() = errnoText("mapping the user into its namespace");
        // Full capabilities inside it: keep the one that mounts, drop those that pass over file
        // permissions.
        dropPermissionCapabilities();
    }
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return privateMountsProblem() = errnoText("making the mounts private");
    // An empty problem is what lets SmallDisk mount.
    privateMountsProblem().clear();
    return {};
}

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : m_folder(folder) {
    if (!privateMountsProblem().isEmpty()) {
        m_problem = QStringLiteral("no private mount namespace (%1)").arg(privateMountsProblem());
        return;
    }
    QDir().mkpath(folder);
    // For example, 1048576 bytes gives "size=1048576,mode=0700", with the root of the mount open
    // to its owner only.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0)
        m_problem = errnoText("mounting a tmpfs");
}

SmallDisk::~SmallDisk() {
    // Only a disk that mounted is unmounted. MNT_DETACH lets go even while files inside are still
    // open.
    if (m_problem.isEmpty())
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const {
    struct statvfs status {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &status) != 0)
        return -1;
    // f_bavail counts the blocks an unprivileged writer can use, in units of f_frsize. For
    // example, 100 blocks of 4096 bytes give 409600.
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}

bool SmallDisk::fill(qint64 leave) {
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(64 * 1024, 'f');
    // Large writes first, then page by page for the last of it.
    for (const qint64 step : {qint64(chunk.size()), qint64(4096)}) {
        while (::write(fd, chunk.constData(), size_t(step)) == step) {
        }
    }
    // errno still holds the last failed write's error, and anything but a full disk counts as
    // failure.
    if (errno != ENOSPC) {
        ::close(fd);
        return false;
    }
    struct stat status {};
    ::fstat(fd, &status);
    // Cutting `leave` bytes off the end frees whole pages. For example, leave 10000 on a 512-page
    // filler truncates to 2087152 bytes and keeps 510 pages, freeing 8192 bytes, which is under
    // the 14096 the check below allows.
    const bool done = ::ftruncate(fd, std::max<qint64>(0, status.st_size - leave)) == 0;
    ::close(fd);
    return done && freeBytes() >= 0 && freeBytes() < leave + 4096;
}

void SmallDisk::release() {
    ::unlink(QFile::encodeName(m_folder + QStringLiteral("/.filler")).constData());
}

bool damagePageHolding(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Finds the first occurrence in the whole file. Its offset, rounded down to a multiple of
    // 4096, picks the page, so offset 9000 overwrites bytes 8192 to 12287.
    const qsizetype at = file.readAll().indexOf(text);
    return at > 0 && file.seek(at / 4096 * 4096) &&
           file.write(QByteArray(4096, char(0x55))) == 4096;
}
