#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class Defaults;

// Settings and remembered values that outlive a launch, stored as one JSON document
// (UTF-8 bytes) under "UserPreferences". Every holder keeps its own copy; save() replaces
// the whole stored record.
struct UserPreferences {
    double defaultDuration = 1500.0;
    QStringList defaultBlockedApps;
    QStringList defaultBlockedWebsites;
    bool notificationsEnabled = true;
    bool soundEnabled = true;
    QString lastGoal;
    QString lastReflection;
    bool hasCompletedOnboarding = false;

    static constexpr const char* storeKey = "UserPreferences";

    // The stored record, or the defaults when nothing readable is stored. Never fails.
    static UserPreferences load();
    static UserPreferences load(const Defaults& store);
    // As load(), but nothing when the store could not be read: a read error is not taken
    // for a record that was never stored.
    static std::optional<UserPreferences> loadIfReadable(const Defaults& store);
    // Stores the whole record. A record that JSON cannot carry (a non-finite duration) is
    // not written. A stored value that cannot be decoded is kept aside before it is
    // replaced; when the store cannot be read at all, nothing is written.
    void save() const;
    void save(Defaults& store) const;

    QJsonObject toJson() const;
    // Every key is required; unknown keys are ignored.
    static std::optional<UserPreferences> fromJson(const QJsonValue& value);

    bool operator==(const UserPreferences& other) const = default;
};

// Stored JSON values that exist but cannot be read must not be lost when they are
// overwritten: they are copied to "<key>.unreadable-<UTC timestamp>" (with "-2", "-3", ...
// when that key is taken) in the same transaction as the new value.
namespace UnreadableValue {
// The key under which an unreadable value of `key` is kept at `now`, before any counter.
QString asideBase(const QString& key, const QDateTime& now);
// Writes `newValue` under `key` and, when `unreadable` holds the previous value, first keeps
// the value stored under `key` (as stored: same type, same bytes) under a free key of
// asideBase(), all in one transaction; logs a warning line for the kept value.
bool replace(Defaults& store, const QString& key, const QVariant& newValue,
             const std::optional<QVariant>& unreadable, const QDateTime& now);
} // namespace UnreadableValue

// The process-wide notification centre for in-process announcements.
class SessionNotifications : public QObject {
    Q_OBJECT
public:
    static SessionNotifications& instance();

Q_SIGNALS:
    // Posted after every save of a session into the history.
    void sessionHistoryUpdated();

private:
    SessionNotifications() = default;
};
