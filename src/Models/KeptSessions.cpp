#include "Models/KeptSessions.h"

#include "Platform/JsonForm.h"
#include "Platform/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KeptSessions {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\0';
}

// An open file descriptor, closed with its holder.
struct File {
    int fd = -1;
    File() = default;
    explicit File(int descriptor) : fd(descriptor) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// How opening what stands at a path went.
enum class Opened { File, Absent, NotAFile, Refused };

// Opens `path` only when a regular file stands there: a link is not followed, a pipe or a device
// is never opened (so nothing waits on it). `error` is errno when it was refused.
Opened openRegular(const QByteArray& path, int access, File& file, struct stat& status,
                   int* error) {
    struct stat seen {};
    if (::lstat(path.constData(), &seen) != 0) {
        *error = errno;
        return errno == ENOENT ? Opened::Absent : Opened::Refused;
    }
    if (!S_ISREG(seen.st_mode))
        return Opened::NotAFile;
    const int fd =
        ::open(path.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return errno == ELOOP ? Opened::NotAFile : Opened::Refused;
    }
    file.fd = fd;
    // What was opened is what was looked at, not something put there since.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != seen.st_dev ||
        status.st_ino != seen.st_ino)
        return Opened::NotAFile;
    return Opened::File;
}

// The whole file, when it is no larger than the bound.
std::optional<QByteArray> readWhole(int fd, qint64 size) {
    if (size > readLimit)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size_t(size - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return bytes;
}

bool writeAt(int fd, const QByteArray& bytes, qint64 at) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return ::fdatasync(fd) == 0;
}

// Makes `path` anew, as blanks of the room's size; why not, or an empty text.
QString makeRoom(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    File file(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0)
        return systemError(errno);
    if (!writeAt(file.fd, QByteArray(room, ' '), 0)) {
        const QString why = systemError(errno);
        ::unlink(name.constData());
        return why;
    }
    return {};
}

// Moves what stands at `path` (not what a link there names) to the first free name of
// "<path>.unusable-<UTC time>", -2, -3, ...; that name, or an empty text.
QString setAside(const QString& path, const QDateTime& now) {
    const QString base = path + QStringLiteral(".unusable-") +
                         now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target =
            attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                        QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST) {
            Log::line(QStringLiteral("⚠️ %1 could not be set aside: %2")
                          .arg(path, systemError(errno)));
            return {};
        }
    }
    return {};
}

QJsonObject toJson(const Session& kept) {
    QJsonObject object{{QStringLiteral("kept"), JsonForm::uuidText(kept.record)},
                       {QStringLiteral("session"), kept.session.toJson()},
                       {QStringLiteral("entry"), kept.details.toJson()}};
    if (kept.countdownStart)
        object.insert(QStringLiteral("countdownStart"),
                      JsonForm::referenceSeconds(*kept.countdownStart));
    return object;
}

std::optional<Session> sessionFrom(const QJsonValue& value, bool needsRecord) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Session kept;
    const auto record = JsonForm::uuidFromText(object.value(QLatin1String("kept")));
    const auto session = FocusSession::fromJson(object.value(QLatin1String("session")));
    const auto entry = SessionHistoryEntry::fromJson(object.value(QLatin1String("entry")));
    if ((needsRecord && !record) || !session || !entry)
        return std::nullopt;
    if (record)
        kept.record = *record;
    kept.session = *session;
    kept.details = *entry;
    const QJsonValue start = object.value(QLatin1String("countdownStart"));
    if (!start.isUndefined()) {
        kept.countdownStart = JsonForm::dateFromReferenceSeconds(start);
        if (!kept.countdownStart)
            return std::nullopt;
    }
    kept.inFile = true;
    kept.fromEarlierRun = true;
    return kept;
}

QByteArray lineOf(const Session& kept) {
    return QJsonDocument(toJson(kept)).toJson(QJsonDocument::Compact) + '\n';
}

// One line of the file: where it stands and what it says.
struct Line {
    qint64 start = 0;
    QByteArray text; // without blanks around it
};

QList<Line> linesOf(const QByteArray& bytes) {
    QList<Line> lines;
    qint64 at = 0;
    while (at < bytes.size()) {
        qint64 end = bytes.indexOf('\n', at);
        if (end < 0)
            end = bytes.size();
        qint64 first = at;
        while (first < end && isBlank(bytes[first]))
            ++first;
        qint64 last = end;
        while (last > first && isBlank(bytes[last - 1]))
            --last;
        if (last > first)
            lines.append({first, bytes.mid(first, last - first)});
        at = end + 1;
    }
    return lines;
}

// What the file says: its sessions, in order, and how many lines could not be read. A line of
// the form an earlier version wrote (one array of every session kept) counts as `older`.
struct Parsed {
    QList<Session> sessions;
    int unreadable = 0;
    bool older = false;
};

Parsed parse(const QByteArray& bytes) {
    Parsed parsed;
    const auto takeOne = [&](const QJsonValue& value, bool needsRecord) {
        if (auto kept = sessionFrom(value, needsRecord))
            parsed.sessions.append(*kept);
        else
            ++parsed.unreadable;
    };
    for (const Line& line : linesOf(bytes)) {
        const auto json = JsonForm::parse(line.text);
        if (json && json->isArray()) {
            parsed.older = true;
            for (const QJsonValue& value : json->toArray())
                takeOne(value, false);
        } else if (json && json->isObject()) {
            takeOne(*json, true);
        } else {
            ++parsed.unreadable;
        }
    }
    return parsed;
}

// Where the next line goes: after the last one, on a line of its own.
qint64 usedLength(const QByteArray& bytes) {
    qint64 used = bytes.size();
    while (used > 0 && isBlank(bytes[used - 1]))
        --used;
    return used;
}

} // namespace

bool Taken::endedCountdown(const QDateTime& start) const {
    return std::any_of(sessions.cbegin(), sessions.cend(), [&start](const Session& kept) {
        return kept.countdownStart && qAbs(kept.countdownStart->msecsTo(start)) <= 1;
    });
}

QString pathFor(const QString& storePath) {
    return storePath + QStringLiteral(".kept");
}

Taken take(const QString& storePath, const QDateTime& now) {
    Taken taken;
    taken.path = pathFor(storePath);
    const QByteArray name = QFile::encodeName(taken.path);
    File file;
    struct stat status {};
    int error = 0;
    Opened opened = openRegular(name, O_RDWR, file, status, &error);
    bool writable = opened == Opened::File;
    if (opened == Opened::Refused && (error == EACCES || error == EPERM || error == EROFS)) {
        opened = openRegular(name, O_RDONLY, file, status, &error);
        writable = false;
    }
    if (opened == Opened::Absent) {
        if (const QString why = makeRoom(taken.path); !why.isEmpty())
            Log::line(QStringLiteral("⚠️ No room could be taken for kept sessions at %1: %2")
                          .arg(taken.path, why));
        return taken;
    }

    std::optional<QByteArray> bytes;
    QString unread =
        opened == Opened::NotAFile ? QStringLiteral("it is not a file") : systemError(error);
    if (opened == Opened::File) {
        bytes = readWhole(file.fd, status.st_size);
        unread = status.st_size > readLimit
                     ? QStringLiteral("it is larger than %1 bytes").arg(readLimit)
                     : QStringLiteral("it could not be read whole");
    }
    Parsed parsed;
    if (bytes)
        parsed = parse(*bytes);
    taken.sessions = parsed.sessions;
    taken.unreadable = parsed.unreadable;
    if (!bytes) {
        taken.unreadableWhole = true;
        Log::line(QStringLiteral("❌ Sessions kept by an earlier run could not be read from %1: %2")
                      .arg(taken.path, unread));
    } else if (taken.sessions.isEmpty() && taken.unreadable > 0) {
        taken.unreadableWhole = true; // nothing of it reads: how many it held is not known
        taken.unreadable = 0;
        Log::line(QStringLiteral("❌ Sessions kept by an earlier run could not be read from %1")
                      .arg(taken.path));
    } else if (taken.unreadable > 0) {
        Log::line(QStringLiteral("❌ %1 sessions kept by an earlier run could not be read from %2")
                      .arg(taken.unreadable)
                      .arg(taken.path));
    }
    for (const Session& kept : std::as_const(taken.sessions))
        Log::line(QStringLiteral("📱 Session kept by an earlier run, to be written to history: ") +
                  kept.session.goal);

    if (writable && !parsed.older && !taken.lostSome()) {
        // The file goes on holding them; a file cut short gets its room back.
        if (status.st_size < room &&
            !writeAt(file.fd, QByteArray(room - status.st_size, ' '), status.st_size))
            Log::line(QStringLiteral("⚠️ No room could be taken for kept sessions at %1: %2")
                          .arg(taken.path, systemError(errno)));
        return taken;
    }

    // Set aside whole, and the sessions that could be read kept in a new file. The new file is
    // made before the old one goes, so that on a full disk a file that can still be written keeps
    // them where they are; one that cannot is set aside even then, so that they are taken once.
    file.close();
    const QString fresh = taken.path + QStringLiteral(".new");
    ::unlink(QFile::encodeName(fresh).constData());
    const QString noRoom = makeRoom(fresh);
    if (!noRoom.isEmpty() && writable && bytes && !parsed.older) {
        Log::line(QStringLiteral("⚠️ No room to set %1 aside and keep its sessions anew: %2")
                      .arg(taken.path, noRoom));
        return taken;
    }
    taken.setAside = setAside(taken.path, now);
    if (!noRoom.isEmpty() || taken.setAside.isEmpty() ||
        ::renameat2(AT_FDCWD, QFile::encodeName(fresh).constData(), AT_FDCWD, name.constData(),
                    RENAME_NOREPLACE) != 0) {
        ::unlink(QFile::encodeName(fresh).constData());
        for (Session& kept : taken.sessions)
            kept.inFile = false;
        return taken;
    }
    Log::line(QStringLiteral("⚠️ %1 could not be used as it was; it is kept as %2")
                  .arg(taken.path, taken.setAside));
    bool allAdded = true;
    for (Session& kept : taken.sessions) {
        kept.inFile = add(storePath, kept);
        allAdded = allAdded && kept.inFile;
    }
    // A file of the earlier form that was read whole is in the new one now.
    if (parsed.older && !taken.lostSome() && writable && allAdded) {
        ::unlink(QFile::encodeName(taken.setAside).constData());
        taken.setAside.clear();
    }
    return taken;
}

bool add(const QString& storePath, const Session& session) {
    const QString path = pathFor(storePath);
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&path](const QString& why) {
        Log::line(QStringLiteral("❌ Kept session could not be written to %1: %2").arg(path, why));
        return false;
    };
    File file;
    struct stat status {};
    int error = 0;
    Opened opened = openRegular(name, O_RDWR, file, status, &error);
    if (opened == Opened::Absent) { // no room at start: perhaps there is now
        if (const QString why = makeRoom(path); !why.isEmpty())
            return failed(why);
        opened = openRegular(name, O_RDWR, file, status, &error);
    }
    if (opened == Opened::NotAFile)
        return failed(QStringLiteral("it is not a file"));
    if (opened != Opened::File)
        return failed(systemError(error));
    const auto bytes = readWhole(file.fd, status.st_size);
    if (!bytes)
        return failed(QStringLiteral("it could not be read"));
    const qint64 used = usedLength(*bytes);
    QByteArray line = lineOf(session);
    if (used > 0 && bytes->at(used - 1) != '\n')
        line.prepend('\n');
    if (used + line.size() > readLimit)
        return failed(QStringLiteral("it would grow too large"));
    // More than its room: the disk's room for the rest is taken first, so that a full disk never
    // leaves the line half written.
    if (used + line.size() > status.st_size) {
        if (const int refused =
                ::posix_fallocate(file.fd, status.st_size, used + line.size() - status.st_size)) {
            if (::ftruncate(file.fd, status.st_size) != 0)
                Log::line(QStringLiteral("⚠️ %1 could not be cut back to its room").arg(path));
            return failed(systemError(refused));
        }
    }
    if (!writeAt(file.fd, line, used)) {
        const QString why = systemError(errno);
        writeAt(file.fd, QByteArray(line.size(), ' '), used); // what went in is taken out
        return failed(why);
    }
    return true;
}

void written(const QString& storePath, const QUuid& record) {
    const QString path = pathFor(storePath);
    File file;
    struct stat status {};
    int error = 0;
    if (openRegular(QFile::encodeName(path), O_RDWR, file, status, &error) != Opened::File)
        return;
    const auto bytes = readWhole(file.fd, status.st_size);
    if (!bytes)
        return;
    const QByteArray id = JsonForm::uuidText(record).toLatin1();
    for (const Line& line : linesOf(*bytes)) {
        if (!line.text.contains(id))
            continue;
        const auto json = JsonForm::parse(line.text);
        if (!json || !json->isObject() ||
            JsonForm::uuidFromText(json->toObject().value(QLatin1String("kept"))) != record)
            continue;
        const QByteArray blanks(line.text.size(), ' ');
        if (!writeAt(file.fd, blanks, line.start)) {
            Log::line(
                QStringLiteral("⚠️ A session written to history could not be taken out of "
                               "%1: %2")
                    .arg(path, systemError(errno)));
            return;
        }
        // Once nothing is kept, what a large session added to the room is given back.
        QByteArray after = *bytes;
        after.replace(line.start, blanks.size(), blanks);
        if (status.st_size > room && usedLength(after) == 0 && ::ftruncate(file.fd, room) != 0)
            Log::line(QStringLiteral("⚠️ %1 could not be cut back to its room").arg(path));
        return;
    }
}

} // namespace KeptSessions
