#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <optional>

// The browser's native-messaging framing: a 32-bit length in native byte order, then that
// many bytes of UTF-8 JSON.
namespace NativeMessaging {

// The most a browser sends to a host in one message; a longer length is refused unread.
inline constexpr std::uint32_t maxIncomingLength = 64u * 1024u * 1024u;
// The most a browser accepts from a host in one message.
inline constexpr qsizetype maxOutgoingLength = 1024 * 1024;

enum class ReadStatus {
    Frame,      // a whole frame was read into `body`
    EndOfInput, // the input closed between frames
    Truncated,  // the input closed inside a frame
    TooLong,    // the length exceeds maxIncomingLength (`length` holds it); nothing was read
    Failed,     // reading failed (`error` holds errno)
};

struct ReadResult {
    ReadStatus status = ReadStatus::Failed;
    QByteArray body;
    std::uint32_t length = 0;
    int error = 0;
};

// Reads one frame from `fd`. The body grows as its bytes arrive, so a frame that announces a
// large length but ends early never costs the whole allocation.
ReadResult readFrame(int fd);

// The message a frame carries: any JSON value, or nothing when the body is not one JSON value
// (empty, malformed, invalid UTF-8).
std::optional<QJsonValue> parseMessage(const QByteArray& body);

// The frame body of a reply; a reply longer than maxOutgoingLength is replaced by an echo of
// empty text, which the browser will accept.
QByteArray encodeReply(const QJsonObject& reply);

// Writes the length and the body to `fd`, resuming after partial writes and signals.
// False when the output is gone.
bool writeFrame(int fd, const QByteArray& body);

} // namespace NativeMessaging
