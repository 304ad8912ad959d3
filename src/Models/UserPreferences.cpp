#include "Models/UserPreferences.h"

#include "Models/FocusSession.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace {

std::optional<UserPreferences> decode(const std::optional<QVariant>& stored) {
    if (!stored)
        return std::nullopt;
    QByteArray bytes;
    if (stored->typeId() == QMetaType::QByteArray)
        bytes = stored->toByteArray();
    else if (stored->typeId() == QMetaType::QString)
        bytes = stored->toString().toUtf8();
    else
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return UserPreferences::fromJson(document.object());
}

} // namespace

UserPreferences UserPreferences::load() {
    return load(Defaults::standard());
}

UserPreferences UserPreferences::load(const Defaults& store) {
    return loadIfReadable(store).value_or(UserPreferences{});
}

std::optional<UserPreferences> UserPreferences::loadIfReadable(const Defaults& store) {
    const Defaults::Read stored = store.read(QString::fromLatin1(storeKey));
    if (stored.status == Defaults::Read::Failed)
        return std::nullopt;
    if (stored.status == Defaults::Read::Absent)
        return UserPreferences{};
    return decode(stored.value).value_or(UserPreferences{});
}

void UserPreferences::save() const {
    save(Defaults::standard());
}

void UserPreferences::save(Defaults& store) const {
    if (!std::isfinite(defaultDuration))
        return; // JSON cannot carry it; the stored record stays as it is
    const QByteArray bytes = QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
    const QString key = QString::fromLatin1(storeKey);
    const Defaults::Read stored = store.read(key);
    if (stored.status == Defaults::Read::Failed)
        return; // what is stored could not be read: it is not overwritten
    std::optional<QVariant> unreadable;
    if (stored.status == Defaults::Read::Found && !decode(stored.value))
        unreadable = stored.value;
    UnreadableValue::replace(store, key, bytes, unreadable, Clock::system().now());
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

namespace UnreadableValue {

QString asideBase(const QString& key, const QDateTime& now) {
    return key + QStringLiteral(".unreadable-") +
           now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

bool replace(Defaults& store, const QString& key, const QVariant& newValue,
             const std::optional<QVariant>& unreadable, const QDateTime& now) {
    if (!unreadable)
        return store.set(key, newValue);
    // The kept copy is made from what the store holds, so it keeps the value's stored type and
    // bytes.
    const auto aside = store.writeKeepingAside(key, asideBase(key, now), {{key, newValue}});
    if (aside && !aside->isEmpty())
        Log::line(QStringLiteral("⚠️ Stored %1 could not be read; the old value is kept as %2")
                      .arg(key, *aside));
    return aside.has_value();
}

} // namespace UnreadableValue

SessionNotifications& SessionNotifications::instance() {
    static SessionNotifications* notifications = new SessionNotifications;
    return *notifications;
}
