#include "support/StoreFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

bool obeyFilePermissions() {
    if (::geteuid() == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                const __u32 bit = 1u << (capability % 32);
                data[capability / 32].effective &= ~bit;
                data[capability / 32].permitted &= ~bit;
                data[capability / 32].inheritable &= ~bit;
            }
            ::syscall(SYS_capset, &header, data);
        }
    }
    // The proof: a file nobody may read cannot be opened.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("probe")));
    const int created = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0000);
    if (created < 0)
        return false;
    ::close(created);
    const int opened = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const bool obeyed = opened < 0 && errno == EACCES;
    if (opened >= 0)
        ::close(opened);
    ::chmod(path.constData(), 0600);
    return obeyed;
}

QMap<QString, QByteArray> filesIn(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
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
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

StoreLockHolder::StoreLockHolder(const QString& storePath, Kind kind) {
    const QString mode = kind == Write       ? QStringLiteral("write")
                         : kind == ReadMarks ? QStringLiteral("readers")
                                             : QStringLiteral("exclusive");
    m_process.start(fixturePath(QStringLiteral("hold_store_lock")), {storePath, mode});
    if (!m_process.waitForStarted(10000))
        return;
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
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000))
        m_process.kill();
    m_locked = false;
}

namespace {

// Runs as each new connection opens: no page beyond those the file has now.
int limitToCurrentSize(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

using Entry = void (*)();

} // namespace

FullDiskForNewConnections::FullDiskForNewConnections() {
    sqlite3_auto_extension(reinterpret_cast<Entry>(&limitToCurrentSize));
}

FullDiskForNewConnections::~FullDiskForNewConnections() {
    sqlite3_cancel_auto_extension(reinterpret_cast<Entry>(&limitToCurrentSize));
}
