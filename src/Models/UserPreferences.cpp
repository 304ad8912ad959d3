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

void UserPreferences::save() const {
    save(Defaults::standard());
}

void UserPreferences::save(Defaults& store) const {
    if (!std::isfinite(defaultDuration))
        return; // JSON cannot carry it; the stored record stays as it is
    store.replaceRecord(QString::fromLatin1(storeKey), toJson(), &UserPreferences::fromJson,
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

std::optional<UserPreferences> UserPreferences::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue duration = object.value(QStringLiteral("defaultDuration"));
    const auto apps = JsonForm::stringList(object.value(QStringLiteral("defaultBlockedApps")));
    const auto websites =
        JsonForm::stringList(object.value(QStringLiteral("defaultBlockedWebsites")));
    const QJsonValue notifications = object.value(QStringLiteral("notificationsEnabled"));
    const QJsonValue sound = object.value(QStringLiteral("soundEnabled"));
    const QJsonValue lastGoal = object.value(QStringLiteral("lastGoal"));
    const QJsonValue lastReflection = object.value(QStringLiteral("lastReflection"));
    const QJsonValue onboarding = object.value(QStringLiteral("hasCompletedOnboarding"));
    if (!duration.isDouble() || !apps || !websites || !notifications.isBool() || !sound.isBool() ||
        !lastGoal.isString() || !lastReflection.isString() || !onboarding.isBool())
        return std::nullopt;
    UserPreferences preferences;
    preferences.defaultDuration = duration.toDouble();
    preferences.defaultBlockedApps = *apps;
    preferences.defaultBlockedWebsites = *websites;
    preferences.notificationsEnabled = notifications.toBool();
    preferences.soundEnabled = sound.toBool();
    preferences.lastGoal = lastGoal.toString();
    preferences.lastReflection = lastReflection.toString();
    preferences.hasCompletedOnboarding = onboarding.toBool();
    return preferences;
}

SessionNotifications& SessionNotifications::instance() {
    static SessionNotifications* notifications = new SessionNotifications;
    return *notifications;
}
