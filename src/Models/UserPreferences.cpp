#include "Models/UserPreferences.h"

#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"

#include <QJsonArray>

#include <cmath>

UserPreferences UserPreferences::load() {
    return load(Defaults::standard());
}

UserPreferences UserPreferences::load(const Defaults& store) {
    return loadIfReadable(store).value_or(UserPreferences{});
}

std::optional<UserPreferences> UserPreferences::loadIfReadable(const Defaults& store) {
    const auto stored = store.readRecord(QString::fromLatin1(storeKey), &UserPreferences::fromJson);
    if (stored.status == Defaults::RecordStatus::Failed)
        return std::nullopt;
    return stored.value.value_or(UserPreferences{});
}

bool UserPreferences::save() const {
    return save(Defaults::standard());
}

bool UserPreferences::save(Defaults& store) const {
    if (!std::isfinite(defaultDuration))
        return true; // JSON cannot carry it; the stored record stays as it is
    return store.replaceRecord(QString::fromLatin1(storeKey), toJson(), &UserPreferences::fromJson,
                               Clock::system().now());
}

QJsonObject UserPreferences::toJson() const {
    return {
        {QStringLiteral("defaultDuration"), defaultDuration},
        {QStringLiteral("defaultBlockedApps"), QJsonArray::fromStringList(defaultBlockedApps)},
        {QStringLiteral("defaultBlockedWebsites"),
         QJsonArray::fromStringList(defaultBlockedWebsites)},
        {QStringLiteral("notificationsEnabled"), notificationsEnabled},
        {QStringLiteral("soundEnabled"), soundEnabled},
        {QStringLiteral("lastGoal"), lastGoal},
        {QStringLiteral("lastReflection"), lastReflection},
        {QStringLiteral("hasCompletedOnboarding"), hasCompletedOnboarding},
    };
}

namespace {

// How each key of the stored record is read. The keys of the first stored form are required: a
// record without one of them reads as the defaults. A key added since then is marked `later`:
// every record stored before it lacks it, and such a record reads with that field's default
// (and the user's other preferences as stored). A key present with a value of another kind
// makes the record unreadable either way.
struct PreferenceKey {
    const char* name;
    bool later;
    bool (*read)(const QJsonValue& value, UserPreferences& preferences);
};

template <bool UserPreferences::*field>
bool readSwitch(const QJsonValue& value, UserPreferences& preferences) {
    preferences.*field = value.toBool();
    return value.isBool();
}

template <QString UserPreferences::*field>
bool readText(const QJsonValue& value, UserPreferences& preferences) {
    preferences.*field = value.toString();
    return value.isString();
}

template <QStringList UserPreferences::*field>
bool readList(const QJsonValue& value, UserPreferences& preferences) {
    const auto list = JsonForm::stringList(value);
    preferences.*field = list.value_or(QStringList());
    return list.has_value();
}

const PreferenceKey kPreferenceKeys[] = {
    {"defaultDuration", false,
     [](const QJsonValue& value, UserPreferences& preferences) {
         preferences.defaultDuration = value.toDouble();
         return value.isDouble();
     }},
    {"defaultBlockedApps", false, readList<&UserPreferences::defaultBlockedApps>},
    {"defaultBlockedWebsites", false, readList<&UserPreferences::defaultBlockedWebsites>},
    {"notificationsEnabled", false, readSwitch<&UserPreferences::notificationsEnabled>},
    {"soundEnabled", false, readSwitch<&UserPreferences::soundEnabled>},
    {"lastGoal", false, readText<&UserPreferences::lastGoal>},
    {"lastReflection", false, readText<&UserPreferences::lastReflection>},
    {"hasCompletedOnboarding", false, readSwitch<&UserPreferences::hasCompletedOnboarding>},
};

} // namespace

std::optional<UserPreferences> UserPreferences::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    UserPreferences preferences;
    for (const PreferenceKey& key : kPreferenceKeys) {
        const QJsonValue field = object.value(QLatin1String(key.name));
        if (key.later && field.isUndefined())
            continue;
        if (!key.read(field, preferences))
            return std::nullopt;
    }
    return preferences;
}

SessionNotifications& SessionNotifications::instance() {
    static SessionNotifications* notifications = new SessionNotifications;
    return *notifications;
}
