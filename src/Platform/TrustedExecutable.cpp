#include "Platform/TrustedExecutable.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

// Links followed in one walk before it is given up as a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool ownedByUserOrRoot(const struct stat& info) {
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

bool inGroup(gid_t group) {
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    }
    return false;
}

bool executableByUs(const struct stat& info) {
    if (::geteuid() == 0)
        return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (info.st_uid == ::geteuid())
        return (info.st_mode & S_IXUSR) != 0;
    if (inGroup(info.st_gid))
        return (info.st_mode & S_IXGRP) != 0;
    return (info.st_mode & S_IXOTH) != 0;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArrayList components(const QByteArray& path) {
    QByteArrayList parts;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty() && part != ".")
            parts.append(part);
    }
    return parts;
}

} // namespace

std::optional<TrustedExecutable> TrustedExecutable::open(const QString& path, Refusal* refusal) {
    const QString shown = path;
    auto refuse = [&](const QString& reason, const QString& details) {
        if (refusal) {
            refusal->userDescription = QStringLiteral("“%1” %2").arg(shown, reason);
            refusal->fullDescription =
                QStringLiteral("refused to launch \"%1\": %2 (%3)").arg(shown, reason, details);
        }
        return std::nullopt;
    };
    auto describe = [](const struct stat& info) {
        return QStringLiteral("mode %1, owner %2")
            .arg(QString::number(info.st_mode & 07777, 8))
            .arg(info.st_uid);
    };
    auto systemError = [&](int code, const QByteArray& where) {
        const QString reason = QString::fromLocal8Bit(std::strerror(code));
        if (refusal) {
            refusal->userDescription = QStringLiteral("“%1”: %2").arg(shown, reason);
            refusal->fullDescription = QStringLiteral("cannot examine \"%1\": %2 (at %3)")
                                           .arg(shown, reason, QFile::decodeName(where));
        }
        return std::nullopt;
    };

    QByteArray absolute = QFile::encodeName(path);
    if (!absolute.startsWith('/'))
        absolute = joined(QFile::encodeName(QDir::currentPath()), absolute);

    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return systemError(errno, "/");
    QByteArray folderPath = "/";
    struct stat info;
    auto folderIsSafe = [&](int fd, const QByteArray& where) -> bool {
        if (::fstat(fd, &info) != 0)
            return false;
        // Others may write into a sticky folder (such as /tmp) but cannot replace what
        // someone else put there.
        const bool othersMayReplace = (info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX);
        if (!ownedByUserOrRoot(info) || othersMayReplace) {
            refuse(QStringLiteral("is in a folder that other users can change (%1)")
                       .arg(QFile::decodeName(where)),
                   describe(info));
            return false;
        }
        return true;
    };
    if (!folderIsSafe(folder, folderPath)) {
        closeFd(folder);
        return std::nullopt;
    }

    QByteArrayList pending = components(absolute);
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        int entry = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const QByteArray entryPath = name == ".." ? parentOf(folderPath) : joined(folderPath, name);
        if (entry < 0) {
            const int code = errno;
            closeFd(folder);
            return systemError(code, entryPath);
        }
        if (::fstat(entry, &info) != 0) {
            const int code = errno;
            closeFd(entry);
            closeFd(folder);
            return systemError(code, entryPath);
        }

        if (S_ISLNK(info.st_mode)) {
            // The link itself must be ours; then its target is walked like the rest.
            if (!ownedByUserOrRoot(info) || ++links > kMaxLinks) {
                const QString details =
                    describe(info) + QStringLiteral(", link ") + QFile::decodeName(entryPath);
                closeFd(entry);
                closeFd(folder);
                if (links > kMaxLinks)
                    return refuse(QStringLiteral("is reached through too many links"), details);
                return refuse(pending.isEmpty()
                                  ? QStringLiteral("is a link that is not owned by you or by root")
                                  : QStringLiteral("is reached through a link that is not owned "
                                                   "by you or by root"),
                              details);
            }
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(entry, "", target.data(), size_t(target.size()));
            const int code = errno;
            closeFd(entry);
            if (length < 0 || length >= target.size()) {
                closeFd(folder);
                return systemError(length < 0 ? code : ENAMETOOLONG, entryPath);
            }
            target.truncate(length);
            if (target.startsWith('/')) {
                closeFd(folder);
                folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                folderPath = "/";
                if (folder < 0)
                    return systemError(errno, "/");
            }
            pending = components(target) + pending;
            continue;
        }

        if (S_ISDIR(info.st_mode)) {
            if (pending.isEmpty()) {
                closeFd(entry);
                closeFd(folder);
                return refuse(QStringLiteral("is a folder, not a program"), describe(info));
            }
            if (!folderIsSafe(entry, entryPath)) {
                closeFd(entry);
                closeFd(folder);
                return std::nullopt;
            }
            closeFd(folder);
            folder = entry;
            folderPath = entryPath;
            continue;
        }

        closeFd(folder);
        if (!pending.isEmpty()) {
            closeFd(entry);
            return systemError(ENOTDIR, entryPath);
        }
        std::optional<QString> reason;
        if (!S_ISREG(info.st_mode))
            reason = QStringLiteral("is not a regular file");
        else if (!ownedByUserOrRoot(info))
            reason = QStringLiteral("is not owned by you or by root");
        else if (info.st_mode & (S_IWGRP | S_IWOTH))
            reason = QStringLiteral("can be changed by other users");
        else if (!executableByUs(info))
            reason = QStringLiteral("is not executable");
        if (reason) {
            closeFd(entry);
            return refuse(*reason, describe(info));
        }
        return TrustedExecutable(path, entry);
    }
    // Only "/" itself was named.
    const struct stat root = info;
    closeFd(folder);
    return refuse(QStringLiteral("is a folder, not a program"), describe(root));
}

TrustedExecutable::TrustedExecutable(TrustedExecutable&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)) {}

TrustedExecutable& TrustedExecutable::operator=(TrustedExecutable&& other) noexcept {
    if (this != &other) {
        closeFd(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

TrustedExecutable::~TrustedExecutable() {
    closeFd(m_fd);
}
