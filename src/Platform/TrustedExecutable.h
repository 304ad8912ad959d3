#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <optional>

// An executable that only this user (or root) can have put in place, held open so that the
// file that is launched is the file that was checked, whatever happens to its path
// afterwards.
//
// The path is walked one component at a time from "/", each component opened relative to
// the folder before it without following links, so nothing can be swapped in between:
// - every folder on the way must belong to this user or root and must not be writable by
//   others, unless its sticky bit is set (as on /tmp);
// - a symbolic link counts only when the link itself belongs to this user or root; its
//   target is then walked the same way;
// - the file at the end must be a regular file of this user or root that neither its group
//   nor others can change, and that this user may execute.
//
// A program is launched from the open file itself. A script (a file that begins with "#!")
// is launched by its real path instead, so that its interpreter is given a path it can find
// the script's own files beside; right before that launch, stillInPlace() walks the path
// again and confirms that it still leads, through places only this user or root can change,
// to the very file that was checked.
class TrustedExecutable {
public:
    struct Refusal {
        QString userDescription; // short, for the screens
        QString fullDescription; // with modes and owners, for the log
    };

    // Opens `path`; on refusal nothing is held and `refusal` (when given) says why.
    static std::optional<TrustedExecutable> open(const QString& path, Refusal* refusal = nullptr);

    TrustedExecutable(TrustedExecutable&& other) noexcept;
    TrustedExecutable& operator=(TrustedExecutable&& other) noexcept;
    TrustedExecutable(const TrustedExecutable&) = delete;
    TrustedExecutable& operator=(const TrustedExecutable&) = delete;
    ~TrustedExecutable();

    QString path() const { return m_path; }
    // The path with every link resolved: the checked folders and the file's own name.
    QByteArray realPath() const { return m_realPath; }
    // The open file (an O_PATH descriptor, close-on-exec); valid while this object lives.
    int descriptor() const { return m_fd; }
    // True when the file began with "#!" when it was checked.
    bool isScript() const { return m_isScript; }

    // Walks realPath() again as open() did and tells whether it still names the checked file
    // (the same file system and inode), through folders only this user or root can change,
    // with no link on the way, and whether that file is still safe to run. Makes system calls
    // only and allocates nothing, so a forked child can call it right before its exec.
    bool stillInPlace() const noexcept;

private:
    TrustedExecutable(const QString& path, const QByteArray& realPath, int fd, dev_t device,
                      ino_t inode, bool isScript)
        : m_path(path), m_realPath(realPath), m_fd(fd), m_device(device), m_inode(inode),
          m_isScript(isScript) {}

    QString m_path;
    QByteArray m_realPath;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_isScript = false;
};
