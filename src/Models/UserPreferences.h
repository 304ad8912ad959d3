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
// (UTF-8 bytes) under "UserPreferences". The application's holders share one record
// (Preferences); save() replaces the whole stored record.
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
    // False when the store did not take it.
    bool save() const;
    bool save(Defaults& store) const;

    QJsonObject toJson() const;
    // The eight keys of the first stored form are required; a key added since gives its
    // default when it is missing. Unknown keys are ignored.
    static std::optional<UserPreferences> fromJson(const QJsonValue& value);

    bool operator==(const UserPreferences& other) const = default;
};

// The process-wide notification centre for in-process announcements.
class SessionNotifications : public QObject {
    Q_OBJECT
public:
    static SessionNotifications& instance();

Q_SIGNALS:
    // Posted after every save of a session into the history.
    void sessionHistoryUpdated();
    // The finished sessions that a history keeps until it can write them have changed.
    void keptSessionsChanged();

private:
    SessionNotifications() = default;
};
