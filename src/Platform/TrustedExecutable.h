#pragma once

#include <QString>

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
    // The open file (an O_PATH descriptor, close-on-exec); valid while this object lives.
    int descriptor() const { return m_fd; }

private:
    TrustedExecutable(const QString& path, int fd) : m_path(path), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
};
