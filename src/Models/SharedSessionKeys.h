#pragma once

#include <QDateTime>
#include <QString>

class Defaults;

// The snapshot of the running countdown that the application publishes for the browser
// extension's native-messaging host. Both deliverables read and write these key names.
namespace SharedSessionKeys {

inline constexpr const char* sessionActive = "SessionActive";     // integer 1 or 0
inline constexpr const char* sessionGoals = "SessionGoals";       // text
inline constexpr const char* sessionId = "SessionId";             // text, upper-case UUID
inline constexpr const char* timeRemaining = "TimeRemaining";     // real, seconds
inline constexpr const char* sessionDuration = "SessionDuration"; // real, seconds
inline constexpr const char* sessionProgress = "SessionProgress"; // real, fraction remaining
inline constexpr const char* lastUpdate = "LastUpdate";           // real, seconds since 1970

struct Snapshot {
    QString goals;
    QString sessionId;
    double timeRemaining = 0.0;
    double duration = 0.0;
    double progress = 0.0;
};

// Writes the running form (SessionActive 1, the snapshot and LastUpdate = now) as one
// transaction.
bool publishActive(Defaults& store, const Snapshot& snapshot, const QDateTime& now);

// Writes the idle form (SessionActive 0, empty texts, zeros) as one transaction;
// LastUpdate is left as it is.
bool publishIdle(Defaults& store);

} // namespace SharedSessionKeys
