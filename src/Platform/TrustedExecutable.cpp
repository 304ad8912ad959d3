/*
 * Checks a program before it is launched. open() turns the path into an absolute one and walks it
 * from "/" one component at a time on O_PATH descriptors. It checks the owner and write bits of
 * each folder and expands each link itself, with the link's owner checked and at most 40 links.
 * The last entry must be a regular file that is owned by the user or root, has no group or other
 * write bit and can be run by the effective ids. The object keeps that descriptor, the walked
 * path, the device and inode and whether the file starts with "#!". stillInPlace() walks the kept
 * path again with system calls and stack buffers only, and the move operations hand the descriptor
 * over.
 */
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

// Resetting to -1 makes a second call on the same variable close nothing.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool ownedByUserOrRoot(const struct stat& info) {
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// Others may write into a sticky folder (such as /tmp) but cannot replace what someone else
// put there.
bool folderIsTrusted(const struct stat& info) {
    // For example, /tmp with mode 01777 owned by root passes because its sticky bit is set. A
    // folder with mode 0777 and no sticky bit fails.
    const bool othersMayReplace = (info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX);
    return ownedByUserOrRoot(info) && !othersMayReplace;
}

// True when the file begins with "#!". `folder` holds it as `name`; `checked` is what the
// walk found there, and only that file is read.
bool beginsWithHashBang(int folder, const char* name, const struct stat& checked) {
    // O_NOFOLLOW and the device and inode comparison mean only the entry the walk examined is
    // read. If another file now stands at the name, the result is false. pread takes the two bytes
    // at offset 0.
    const int fd =
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false; // not readable: no interpreter could read it either
    struct stat info;
    char head[2] = {0, 0};
    const bool script = ::fstat(fd, &info) == 0 && info.st_dev == checked.st_dev &&
                        info.st_ino == checked.st_ino && ::pread(fd, head, 2, 0) == 2 &&
                        head[0] == '#' && head[1] == '!';
    ::close(fd);
    return script;
}

bool inGroup(gid_t group) {
    if (group == ::getegid())
        return true;
    // getgroups(0, nullptr) gives the count. The loop runs over what the second call returned, so
    // a -1 from it matches nothing.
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

// Apart from root, only the permission class that applies is used. For example, a file of our own
// with mode 0070 is refused even though its group bit is set.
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

// "/a/b" gives "/a", while "/a" and "/" both give "/". This keeps the shown path for ".." at "/"
// when the walk is already at the top.
QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// "/usr//bin/./env" gives ["usr", "bin", "env"]. ".." is kept, so openat resolves it against the
// current folder's descriptor.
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
    // Fills both texts when a Refusal is given: a short one with the path and reason, and a long
    // one that adds the mode and owner details. The result is always nothing.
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
    // Used when a system call fails rather than a check. It names the walked path at which the
    // failure happened.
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

    // The walk always starts from a descriptor on "/", even for a relative path, because that path
    // was joined onto the current folder above.
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return systemError(errno, "/");
    QByteArray folderPath = "/";
    struct stat info;
    auto folderIsSafe = [&](int fd, const QByteArray& where) -> bool {
        if (::fstat(fd, &info) != 0)
            return false;
        if (!folderIsTrusted(info)) {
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

    // The queue of names still to open; a link's target is put in front of it.
    QByteArrayList pending = components(absolute);
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        // With O_PATH and O_NOFOLLOW a link is opened as the link itself, so fstat below sees
        // S_ISLNK instead of the target.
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

        // When the owner check fails, the counter is not raised, and the test on links below picks
        // which refusal applies. The 41st link met in one walk gives "too many links".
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
            // An empty name makes readlinkat read the link that the descriptor refers to. A result
            // that fills the whole buffer may be cut off, so it is reported as ENAMETOOLONG.
            const ssize_t length = ::readlinkat(entry, "", target.data(), size_t(target.size()));
            const int code = errno;
            closeFd(entry);
            if (length < 0 || length >= target.size()) {
                closeFd(folder);
                return systemError(length < 0 ? code : ENAMETOOLONG, entryPath);
            }
            target.truncate(length);
            // An absolute target starts again from "/". A relative one goes on from the folder
            // that holds the link.
            if (target.startsWith('/')) {
                closeFd(folder);
                folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                folderPath = "/";
                if (folder < 0)
                    return systemError(errno, "/");
            }
            // For example, pending ["env"] and a link "bin" pointing to "usr/bin" becomes ["usr",
            // "bin", "env"].
            pending = components(target) + pending;
            continue;
        }

        // A folder as the last name is refused. Otherwise it is checked and becomes the current
        // folder, and its descriptor's ownership moves to `folder`.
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

        // Something other than a folder with names still left to walk cannot be walked into.
        if (!pending.isEmpty()) {
            closeFd(entry);
            closeFd(folder);
            return systemError(ENOTDIR, entryPath);
        }
        // The checks run in order, and the first one that fails gives the reason.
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
            closeFd(folder);
            return refuse(*reason, describe(info));
        }
        // The descriptor of the entry goes into the result. The folder is needed only to read the
        // file's first two bytes.
        const bool script = beginsWithHashBang(folder, name.constData(), info);
        closeFd(folder);
        return TrustedExecutable(path, entryPath, entry, info.st_dev, info.st_ino, script);
    }
    // Only "/" itself was named.
    const struct stat root = info;
    // Reached when the names run out before a file is found, as for "/". `info` then holds the
    // last fstat result.
    closeFd(folder);
    return refuse(QStringLiteral("is a folder, not a program"), describe(root));
}

// The kept path was built from the walk with links already expanded and ".." already resolved. So
// any link now found on it fails the folder test below.
bool TrustedExecutable::stillInPlace() const noexcept {
    // In a forked child: system calls, the stack and the path prepared by open() only.
    const char* at = m_realPath.constData();
    if (m_fd < 0 || !at || *at != '/')
        return false;
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (folder < 0 || ::fstat(folder, &info) != 0 || !folderIsTrusted(info)) {
        closeFd(folder);
        return false;
    }
    char name[NAME_MAX + 1];
    for (;;) {
        while (*at == '/')
            ++at;
        const char* end = at;
        while (*end && *end != '/')
            ++end;
        const size_t length = size_t(end - at);
        // An empty name (a trailing slash) or one longer than NAME_MAX would not fit the stack
        // buffer, and either counts as moved.
        if (length == 0 || length > NAME_MAX) {
            closeFd(folder);
            return false;
        }
        std::memcpy(name, at, length);
        name[length] = '\0';
        int entry = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        closeFd(folder);
        if (entry < 0 || ::fstat(entry, &info) != 0) {
            closeFd(entry);
            return false;
        }
        if (*end == '\0') {
            // The file itself: the one that was checked, and still only ours to change.
            closeFd(entry);
            // The final file must be the same device and inode that open() checked. It must still
            // be regular, owned by the user or root and have no group or other write bit.
            return S_ISREG(info.st_mode) && info.st_dev == m_device && info.st_ino == m_inode &&
                   ownedByUserOrRoot(info) && !(info.st_mode & (S_IWGRP | S_IWOTH));
        }
        // A link here, where the check found a folder, means the path has changed.
        if (!S_ISDIR(info.st_mode) || !folderIsTrusted(info)) {
            closeFd(entry);
            return false;
        }
        folder = entry;
        at = end;
    }
}

// The source's descriptor becomes -1, so its destructor closes nothing.
TrustedExecutable::TrustedExecutable(TrustedExecutable&& other) noexcept
    : m_path(std::move(other.m_path)), m_realPath(std::move(other.m_realPath)),
      m_fd(std::exchange(other.m_fd, -1)), m_device(other.m_device), m_inode(other.m_inode),
      m_isScript(other.m_isScript) {}

// A self-move is skipped so the descriptor is not closed and then taken back.
TrustedExecutable& TrustedExecutable::operator=(TrustedExecutable&& other) noexcept {
    if (this != &other) {
        closeFd(m_fd);
        m_path = std::move(other.m_path);
        m_realPath = std::move(other.m_realPath);
        m_fd = std::exchange(other.m_fd, -1);
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_isScript = other.m_isScript;
    }
    return *this;
}

TrustedExecutable::~TrustedExecutable() {
    closeFd(m_fd);
}
