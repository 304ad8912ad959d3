#include "Platform/StoreLock.h"

#include "Platform/Defaults.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

StoreLock::StoreLock(const QString& storePath) : m_lockPath(lockPathFor(storePath)) {}

StoreLock::~StoreLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString StoreLock::lockPathFor(const QString& storePath) {
    return storePath + QStringLiteral(".lock");
}

bool StoreLock::stillAtPath() const {
    if (m_state != State::Held || m_fd < 0)
        return false;
    struct stat held {};
    struct stat atPath {};
    return ::fstat(m_fd, &held) == 0 &&
           ::stat(QFile::encodeName(m_lockPath).constData(), &atPath) == 0 &&
           held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino;
}

StoreLock::State StoreLock::take() {
    if (m_state == State::Held) {
        if (stillAtPath())
            return m_state;
        // The file went from its path: the lock on it keeps no other copy out.
        ::close(m_fd);
        m_fd = -1;
        m_state = State::NotTaken;
    }
    const auto unavailable = [this](const QString& what, int error) {
        m_reason =
            QStringLiteral("%1 (%2)").arg(what, QString::fromLocal8Bit(std::strerror(error)));
        m_state = State::Unavailable;
        return m_state;
    };
    if (m_fd < 0) {
        const QString folder = QFileInfo(m_lockPath).absolutePath();
        if (const int error = Defaults::makeFolder(folder))
            return unavailable(QStringLiteral("its folder %1 cannot be created").arg(folder),
                               error);
        // Read-only is enough to lock it. Not inherited by the programs this one starts, so
        // a child that outlives the application never keeps the store held.
        m_fd = ::open(QFile::encodeName(m_lockPath).constData(),
                      O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (m_fd < 0)
            return unavailable(QStringLiteral("%1 cannot be opened").arg(m_lockPath), errno);
    }
    // flock(), not a POSIX record lock: it belongs to this open file, so no other open and
    // close of the same file in this process (as a POSIX lock would) can drop it.
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::Held;
        m_reason.clear();
    } else if (errno == EWOULDBLOCK) {
        m_state = State::InUse;
    } else {
        return unavailable(QStringLiteral("%1 cannot be locked").arg(m_lockPath), errno);
    }
    return m_state;
}
