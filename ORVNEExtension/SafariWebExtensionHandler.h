#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <optional>

// Answers the browser extension's native messages from the shared session keys that the
// application publishes in the user-defaults store. Keeps no state between requests.
class SafariWebExtensionHandler {
public:
    SafariWebExtensionHandler() = default;

    // Answers one message (nothing = no message arrived) from the given browser profile
    // (nothing = unknown). Always returns exactly one reply.
    QJsonObject beginRequest(const std::optional<QJsonValue>& message,
                             const std::optional<QUuid>& profile);

private:
    // The six-entry session dictionary read from the shared session keys.
    QJsonObject getCurrentSessionGoals();
};
