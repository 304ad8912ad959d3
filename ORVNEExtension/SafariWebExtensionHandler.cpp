/*
 * Turns one browser message into one reply object. beginRequest starts from an echo of the
 * message. When the message is an object with a text "action", it replaces that echo with the
 * session dictionary, an acknowledgment of ending, or an echo of the whole message. The session
 * dictionary comes from one read of the shared keys through ExtensionDefaults, converted by
 * StoreFormat.
 */
#include "SafariWebExtensionHandler.h"

#include "ExtensionDefaults.h"
#include "Platform/StoreFormat.h"

#include <QStringList>

#include <cmath>
#include <syslog.h>

namespace {

// These are built once and passed in the same order on every read, so ExtensionDefaults sees the
// same key list and reuses its prepared statement.
const QString sessionActiveKey = QLatin1String(SharedSessionKeys::sessionActive);
const QString sessionGoalsKey = QLatin1String(SharedSessionKeys::sessionGoals);
const QString sessionIdKey = QLatin1String(SharedSessionKeys::sessionId);
const QString timeRemainingKey = QLatin1String(SharedSessionKeys::timeRemaining);
const QString sessionDurationKey = QLatin1String(SharedSessionKeys::sessionDuration);
const QString sessionProgressKey = QLatin1String(SharedSessionKeys::sessionProgress);

// Tells an absent key (nothing) apart from a stored value and leaves the conversion of both cases
// to StoreFormat.
std::optional<QVariant> lookup(const QHash<QString, QVariant>& values, const QString& key) {
    const auto found = values.constFind(key);
    if (found == values.cend())
        return std::nullopt;
    return *found;
}

// JSON has no infinities or NaN; a corrupt stored number reads as zero.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

QJsonObject SafariWebExtensionHandler::beginRequest(const std::optional<QJsonValue>& message,
                                                    const std::optional<QUuid>& profile) {
    // The message and the profile are the user's data: they never reach the system log.
    Q_UNUSED(profile);
    // The format is "%s" with constant text, so nothing taken from the message is ever formatted
    // or logged.
    syslog(LOG_NOTICE, "%s",
           "ORVNE Extension: Received message from browser.runtime.sendNativeMessage: "
           "<private> (profile: <private>)");

    // This is the default reply: an echo of the message, or of empty text when none arrived. It
    // stays the answer for a message that is not an object or has no text action.
    QJsonObject reply{{QStringLiteral("echo"), message ? *message : QJsonValue(QString())}};
    if (message && message->isObject()) {
        const QJsonValue action = message->toObject().value(QLatin1String("action"));
        if (action.isString()) {
            const QString name = action.toString();
            if (name == QLatin1String("getGoals")) {
                reply = getCurrentSessionGoals();
            } else if (name == QLatin1String("getSessionStatus")) {
                // Both queries get the same six-entry dictionary.
                reply = getCurrentSessionGoals();
            } else if (name == QLatin1String("endSession")) {
                // Only acknowledged: the session goes on in the application.
                reply = QJsonObject{{QStringLiteral("action"), QStringLiteral("sessionEnded")},
                                    {QStringLiteral("success"), true}};
            } else {
                // An unknown action echoes the whole message, which is the same as the default.
                reply = QJsonObject{{QStringLiteral("echo"), *message}};
            }
        }
    }
    return reply;
}

QJsonObject SafariWebExtensionHandler::getCurrentSessionGoals() {
    // One call for all six keys, so they all come from one committed state; when the store cannot
    // be read in time, every key is absent at once rather than only some of them.
    const QHash<QString, QVariant> stored = ExtensionDefaults::standard().values(
        {sessionActiveKey, sessionGoalsKey, sessionIdKey, timeRemainingKey, sessionDurationKey,
         sessionProgressKey});

    const bool active = StoreFormat::boolean(lookup(stored, sessionActiveKey));
    // When StoreFormat::string gives nothing, the field reads as empty text rather than null.
    const QString goals = StoreFormat::string(lookup(stored, sessionGoalsKey)).value_or(QString());
    const QString sessionId = StoreFormat::string(lookup(stored, sessionIdKey)).value_or(QString());
    // Each number goes through finiteOrZero, so the reply always holds finite numbers that JSON
    // can carry.
    const double timeRemaining =
        finiteOrZero(StoreFormat::doubleValue(lookup(stored, timeRemainingKey)));
    const double duration =
        finiteOrZero(StoreFormat::doubleValue(lookup(stored, sessionDurationKey)));
    const double progress =
        finiteOrZero(StoreFormat::doubleValue(lookup(stored, sessionProgressKey)));

    return QJsonObject{
        {QStringLiteral("active"), active},       {QStringLiteral("goals"), goals},
        {QStringLiteral("sessionId"), sessionId}, {QStringLiteral("timeRemaining"), timeRemaining},
        {QStringLiteral("duration"), duration},   {QStringLiteral("progress"), progress},
    };
}
