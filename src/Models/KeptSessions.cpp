#include "Models/KeptSessions.h"

#include "Platform/JsonForm.h"
#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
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
// is never opened (so nothing waits on it). `error` is errno when it was refused. Whether the file
// has other names is the caller's to look at (`status.st_nlink`).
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

// Writes `bytes` at `at`, whole; errno says why not.
bool putAt(int fd, const QByteArray& bytes, qint64 at) {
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
    return true;
}

// putAt(), then synced.
bool writeAt(int fd, const QByteArray& bytes, qint64 at) {
    return putAt(fd, bytes, at) && ::fdatasync(fd) == 0;
}

// Makes `path` anew (never over something standing there), holding `lines` and then blanks up to
// the room's size, written and synced whole; why not, or an empty text. What a failed write made
// is removed again.
QString makeFile(const QString& path, const QByteArray& lines = {}) {
    const QByteArray name = QFile::encodeName(path);
    File file(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0)
        return systemError(errno);
    QByteArray bytes = lines;
    if (bytes.size() < room)
        bytes.append(QByteArray(room - bytes.size(), ' '));
    if (!writeAt(file.fd, bytes, 0)) {
        const QString why = systemError(errno);
        ::unlink(name.constData());
        return why;
    }
    return {};
}

// Moves what stands at `from` (not what a link there names) to `to` unless something stands there.
// A file system that cannot rename without replacing (EINVAL, as NFS answers) gets a second name
// made and the first removed, which never replaces either. errno tells why not.
bool moveNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) != 0)
        return false;
    if (::unlink(from.constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(to.constData());
    errno = error;
    return false;
}

// What was renamed in `folder` stays renamed after a crash of the system too.
void syncFolder(const QString& path) {
    File folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0)
        ::fsync(folder.fd);
}

// Moves what stands at `path` (not what a link there names) to the first free name of
// "<path>.unusable-<UTC time>", -2, -3, ...; that name, or an empty text.
QString setAside(const QString& path, const QDateTime& now) {
    const QString base = path + QStringLiteral(".unusable-") +
                         now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target =
            attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (moveNoReplace(QFile::encodeName(path), QFile::encodeName(target)))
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

// A session of the file; `record` names one of the earlier form, whose sessions carry none.
std::optional<Session> sessionFrom(const QJsonValue& value,
                                   const std::optional<QUuid>& record = std::nullopt) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Session kept;
    const auto own = record ? record : JsonForm::uuidFromText(object.value(QLatin1String("kept")));
    const auto session = FocusSession::fromJson(object.value(QLatin1String("session")));
    const auto entry = SessionHistoryEntry::fromJson(object.value(QLatin1String("entry")));
    if (!own || !session || !entry)
        return std::nullopt;
    kept.record = *own;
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

// The record of the session at `index` of a file of the earlier form: the same at every start
// that reads that file.
QUuid olderRecord(int index, const QJsonValue& value) {
    static const QUuid kOlderForm(QStringLiteral("{5b7d5a8e-2f0c-4c53-9a55-0d7f3c1e6a41}"));
    return QUuid::createUuidV5(kOlderForm,
                               QByteArray::number(index) + ':' +
                                   QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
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
    const auto takeOne = [&](std::optional<Session> kept) {
        if (kept)
            parsed.sessions.append(*kept);
        else
            ++parsed.unreadable;
    };
    for (const Line& line : linesOf(bytes)) {
        const auto json = JsonForm::parse(line.text);
        if (json && json->isArray()) {
            parsed.older = true;
            const QJsonArray array = json->toArray();
            for (int i = 0; i < array.size(); ++i)
                takeOne(array[i].isObject() ? sessionFrom(array[i], olderRecord(i, array[i]))
                                            : std::nullopt);
        } else if (json && json->isObject()) {
            takeOne(sessionFrom(*json));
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
    if (older && !sessions.isEmpty())
        return true;
    return std::any_of(sessions.cbegin(), sessions.cend(), [&start](const Session& kept) {
        return kept.countdownStart && qAbs(kept.countdownStart->msecsTo(start)) <= 1;
    });
}

QString pathFor(const QString& storePath) {
    return storePath + QStringLiteral(".kept");
}

namespace {

QString sessionsText(int count) {
    return count == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(count);
}

// A start cut short after it set the file aside and before the fresh file took its place leaves
// that fresh file, whole, and nothing at the path: it takes the path now. Any other fresh file is
// what a start cut short was still writing, whose sessions the file at the path still holds.
void finishCutShortStart(const QString& path, const QString& fresh) {
    const QByteArray freshName = QFile::encodeName(fresh);
    struct stat status {};
    if (::lstat(freshName.constData(), &status) != 0)
        return;
    struct stat atPath {};
    if (S_ISREG(status.st_mode) && status.st_nlink == 1 &&
        ::lstat(QFile::encodeName(path).constData(), &atPath) != 0 && errno == ENOENT) {
        if (moveNoReplace(freshName, QFile::encodeName(path))) {
            Log::line(
                QStringLiteral("📱 %1, left by a start cut short, is taken as %2").arg(fresh, path));
            return;
        }
    }
    if (!S_ISDIR(status.st_mode))
        ::unlink(freshName.constData());
}

} // namespace

Taken take(const QString& storePath, const QDateTime& now) {
    Taken taken;
    taken.path = pathFor(storePath);
    const QByteArray name = QFile::encodeName(taken.path);
    const QString fresh = taken.path + QStringLiteral(".new");
    finishCutShortStart(taken.path, fresh);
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
        if (const QString why = makeFile(taken.path); !why.isEmpty())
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
    const bool otherNames = opened == Opened::File && status.st_nlink > 1;
    Parsed parsed;
    if (bytes)
        parsed = parse(*bytes);
    taken.sessions = parsed.sessions;
    taken.unreadable = parsed.unreadable;
    taken.older = parsed.older;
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
        Log::line(QStringLiteral("❌ %1 kept by an earlier run could not be read from %2")
                      .arg(sessionsText(taken.unreadable), taken.path));
    }
    for (const Session& kept : std::as_const(taken.sessions))
        Log::line(QStringLiteral("📱 Session kept by an earlier run, to be written to history: ") +
                  kept.session.goal);

    // Whether the sessions' lines can be blanked where they are. Where they cannot, the file still
    // holds them, and the history's notes keep them from being stored twice.
    const bool blankable = writable && bytes && !parsed.older && !otherNames;
    if (blankable && !taken.lostSome()) {
        // The file goes on holding them; a file cut short gets its room back.
        if (status.st_size < room &&
            !writeAt(file.fd, QByteArray(room - status.st_size, ' '), status.st_size))
            Log::line(QStringLiteral("⚠️ No room could be taken for kept sessions at %1: %2")
                          .arg(taken.path, systemError(errno)));
        return taken;
    }

    // Set aside whole, once the sessions that could be read are in the fresh file, which then
    // takes the path: at every step one of the two files holds them.
    file.close();
    QByteArray lines;
    for (const Session& kept : std::as_const(taken.sessions))
        lines += lineOf(kept);
    const QString noRoom = makeFile(fresh, lines);
    if (!noRoom.isEmpty() && bytes) {
        Log::line(QStringLiteral("⚠️ No room to set %1 aside and keep its sessions anew: %2")
                      .arg(taken.path, noRoom));
        return taken;
    }
    taken.setAside = setAside(taken.path, now);
    if (taken.setAside.isEmpty()) {
        ::unlink(QFile::encodeName(fresh).constData());
        return taken;
    }
    if (!noRoom.isEmpty()) { // nothing could be read: what stood there goes all the same
        Log::line(QStringLiteral("⚠️ %1 could not be used; it is kept as %2; no room was taken "
                                 "for kept sessions: %3")
                      .arg(taken.path, taken.setAside, noRoom));
        return taken;
    }
    if (!moveNoReplace(QFile::encodeName(fresh), name)) {
        // Something was put at the path meanwhile: the sessions are in memory only.
        Log::line(QStringLiteral("⚠️ Kept sessions could not be moved to %1: %2")
                      .arg(taken.path, systemError(errno)));
        ::unlink(QFile::encodeName(fresh).constData());
        for (Session& kept : taken.sessions)
            kept.inFile = false;
        return taken;
    }
    syncFolder(taken.path);
    if (parsed.older && !taken.lostSome() && writable && !otherNames) {
        // A file of the earlier form that was read whole is in the fresh one now.
        ::unlink(QFile::encodeName(taken.setAside).constData());
        taken.setAside.clear();
        Log::line(QStringLiteral("📱 %1 was of an earlier form; its %2 are kept anew")
                      .arg(taken.path, sessionsText(int(taken.sessions.size()))));
    } else {
        Log::line(QStringLiteral("⚠️ %1 could not be used as it was; it is kept as %2")
                      .arg(taken.path, taken.setAside));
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
        if (const QString why = makeFile(path); !why.isEmpty())
            return failed(why);
        opened = openRegular(name, O_RDWR, file, status, &error);
    }
    if (opened == Opened::NotAFile)
        return failed(QStringLiteral("it is not a file"));
    if (opened != Opened::File)
        return failed(systemError(error));
    if (status.st_nlink > 1)
        return failed(QStringLiteral("it has other names"));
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

std::optional<QSet<QUuid>> records(const QString& storePath) {
    File file;
    struct stat status {};
    int error = 0;
    const Opened opened =
        openRegular(QFile::encodeName(pathFor(storePath)), O_RDONLY, file, status, &error);
    if (opened == Opened::Absent)
        return QSet<QUuid>();
    if (opened != Opened::File)
        return std::nullopt;
    const auto bytes = readWhole(file.fd, status.st_size);
    if (!bytes)
        return std::nullopt;
    QSet<QUuid> found;
    for (const Session& kept : parse(*bytes).sessions)
        found.insert(kept.record);
    return found;
}

void written(const QString& storePath, const QSet<QUuid>& records) {
    if (records.isEmpty())
        return;
    const QString path = pathFor(storePath);
    File file;
    struct stat status {};
    int error = 0;
    if (openRegular(QFile::encodeName(path), O_RDWR, file, status, &error) != Opened::File ||
        status.st_nlink > 1)
        return;
    const auto bytes = readWhole(file.fd, status.st_size);
    if (!bytes)
        return;
    QByteArray after = *bytes;
    bool blanked = false;
    for (const Line& line : linesOf(*bytes)) {
        const auto json = JsonForm::parse(line.text);
        if (!json || !json->isObject())
            continue;
        const auto record = JsonForm::uuidFromText(json->toObject().value(QLatin1String("kept")));
        if (!record || !records.contains(*record))
            continue;
        const QByteArray blanks(line.text.size(), ' ');
        if (!putAt(file.fd, blanks, line.start)) {
            Log::line(
                QStringLiteral("⚠️ A session written to history could not be taken out of "
                               "%1: %2")
                    .arg(path, systemError(errno)));
            break;
        }
        after.replace(line.start, blanks.size(), blanks);
        blanked = true;
    }
    if (!blanked)
        return;
    ::fdatasync(file.fd);
    // Once nothing is kept, what a large session added to the room is given back.
    if (status.st_size > room && usedLength(after) == 0 && ::ftruncate(file.fd, room) != 0)
        Log::line(QStringLiteral("⚠️ %1 could not be cut back to its room").arg(path));
}

} // namespace KeptSessions
