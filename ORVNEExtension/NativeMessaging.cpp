/*
 * Reads and writes the framed messages of the native-messaging protocol on raw file descriptors.
 * readFrame takes the four length bytes and then the body, growing its buffer as bytes arrive.
 * parseMessage turns a body into one JSON value. encodeReply serializes a reply and falls back to
 * a small one when it is too long. writeFrame puts the length first and loops until every byte is
 * written. Reads and writes interrupted by a signal are retried, and other failures go back to the
 * caller.
 */
#include "NativeMessaging.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace NativeMessaging {

namespace {

// Reads what is available, up to `size` bytes; 0 at end of input, -1 on failure.
ssize_t readSome(int fd, char* data, size_t size) {
    // A read interrupted by a signal is started again; any other result, including a failure with
    // its errno intact, goes back as it is.
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Reads exactly `size` bytes unless the input ends or fails first; returns the count read.
ssize_t readFully(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = readSome(fd, data + done, size - done);
        // On a failure the bytes already read are dropped, and errno is left for readFrame to
        // report.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

constexpr qsizetype initialBodyCapacity = 64 * 1024;

} // namespace

ReadResult readFrame(int fd) {
    ReadResult result;
    char header[sizeof(std::uint32_t)];
    // No header byte at all is a clean end between frames; one to three bytes mean the input
    // closed inside a frame.
    const ssize_t headerRead = readFully(fd, header, sizeof header);
    if (headerRead < 0) {
        result.status = ReadStatus::Failed;
        result.error = errno;
        return result;
    }
    if (headerRead == 0) {
        result.status = ReadStatus::EndOfInput;
        return result;
    }
    if (headerRead < static_cast<ssize_t>(sizeof header)) {
        result.status = ReadStatus::Truncated;
        return result;
    }
    // The length is copied in native byte order, as it was sent; it stays in the result even when
    // refused, so the caller can report it.
    std::memcpy(&result.length, header, sizeof header);
    if (result.length > maxIncomingLength) {
        result.status = ReadStatus::TooLong;
        return result;
    }

    // A zero length skips the loop and gives an empty body, which parseMessage then reads as no
    // message.
    const auto length = static_cast<qsizetype>(result.length);
    QByteArray body;
    qsizetype have = 0;
    while (have < length) {
        // Double the buffer as the bytes come in, never beyond the announced length.
        const qsizetype room = std::min(length, std::max(initialBodyCapacity, 2 * have));
        body.resize(room);
        const ssize_t n = readSome(fd, body.data() + have, static_cast<size_t>(room - have));
        if (n < 0) {
            result.status = ReadStatus::Failed;
            result.error = errno;
            return result;
        }
        if (n == 0) {
            result.status = ReadStatus::Truncated;
            return result;
        }
        have += n;
    }
    body.resize(have);
    result.body = std::move(body);
    result.status = ReadStatus::Frame;
    return result;
}

std::optional<QJsonValue> parseMessage(const QByteArray& body) {
    // The JSON reader only takes an object or an array at the top; a message may be any
    // value, so read it as the single element of an array.
    QByteArray wrapped;
    // Two extra bytes are reserved for the brackets, so the appends need no second allocation.
    wrapped.reserve(body.size() + 2);
    wrapped.append('[').append(body).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray values = document.array();
    // A body of "1,2" parses as a two-element array and an empty body as an empty one; only a body
    // holding exactly one value is a message.
    if (values.size() != 1)
        return std::nullopt;
    return values.first();
}

QByteArray encodeReply(const QJsonObject& reply) {
    QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (body.size() > maxOutgoingLength)
        body = QJsonDocument(QJsonObject{{QStringLiteral("echo"), QString()}})
                   .toJson(QJsonDocument::Compact);
    return body;
}

bool writeFrame(int fd, const QByteArray& body) {
    // The length goes first, in native byte order, and the body is packed into the same buffer so
    // that the loop below can send both together.
    const auto length = static_cast<std::uint32_t>(body.size());
    QByteArray frame(static_cast<qsizetype>(sizeof length) + body.size(), Qt::Uninitialized);
    std::memcpy(frame.data(), &length, sizeof length);
    std::memcpy(frame.data() + sizeof length, body.constData(), static_cast<size_t>(body.size()));

    const char* data = frame.constData();
    size_t left = static_cast<size_t>(frame.size());
    while (left > 0) {
        // After a partial write, the loop moves past the bytes taken and writes the rest. A signal
        // causes a retry, and any other failure, such as a closed pipe, returns false.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace NativeMessaging
