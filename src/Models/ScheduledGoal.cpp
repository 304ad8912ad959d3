/*
 * Converts scheduled goals between their stored JSON form and values. Dates and times are kept as
 * reference seconds (doubles) and turned into QDateTime through JsonForm. Views that depend on a
 * zone build the day from `date` and the hour and minute from `time`, then join them with
 * LocalCalendar. Reading is strict: any bad field rejects a goal, and any bad goal rejects the
 * whole list.
 */
#include "Models/ScheduledGoal.h"

#include "Platform/JsonForm.h"
#include "Platform/LocalCalendar.h"

namespace {

QDateTime fromReferenceSeconds(double seconds) {
    // Every stored value was checked to be within the dates the history accepts.
    return *JsonForm::dateFromReferenceSeconds(QJsonValue(seconds));
}

bool isHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Exactly 36 characters in 8-4-4-4-12 groups of hexadecimal digits: no braces, no other form.
std::optional<QUuid> strictUuid(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        // Indices are 0-based, so the hyphens sit right after the 8, 4, 4 and 4 digit groups.
        // Every other position must be a hex digit in either case.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != QLatin1Char('-') : !isHex(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<double> storedDate(const QJsonValue& value) {
    // The raw double is kept as stored, not rebuilt from the parsed date, so a value read and
    // written back stays the same. The parse only decides whether the value is accepted.
    if (!JsonForm::dateFromReferenceSeconds(value))
        return std::nullopt;
    return value.toDouble();
}

} // namespace

ScheduledGoal ScheduledGoal::make(const QDateTime& date, const QDateTime& time,
                                  const QString& goal) {
    ScheduledGoal made;
    made.date = JsonForm::referenceSeconds(date);
    made.time = JsonForm::referenceSeconds(time);
    made.goal = goal;
    return made;
}

QString ScheduledGoal::idText() const {
    return JsonForm::uuidText(id);
}

QDateTime ScheduledGoal::dateValue() const {
    return fromReferenceSeconds(date);
}

QDateTime ScheduledGoal::timeValue() const {
    return fromReferenceSeconds(time);
}

QDate ScheduledGoal::day(const QTimeZone& zone) const {
    return LocalCalendar(zone).date(dateValue());
}

QTime ScheduledGoal::clockTime(const QTimeZone& zone) const {
    // The time is taken in `zone`, and then seconds and milliseconds are dropped, e.g. 09:30:45.5
    // becomes 09:30.
    const QTime clock = timeValue().toTimeZone(zone).time();
    return QTime(clock.hour(), clock.minute());
}

QDateTime ScheduledGoal::scheduledDateTime(const QTimeZone& zone) const {
    const QDateTime composed = LocalCalendar::at(day(zone), clockTime(zone), zone);
    // When the day and clock time cannot form a valid moment in `zone`, the stored date itself is
    // used as it is.
    return composed.isValid() ? composed : dateValue();
}

QDateTime ScheduledGoal::notificationDateTime(const QTimeZone& zone) const {
    const QDateTime scheduled = scheduledDateTime(zone);
    const QDateTime hourBefore = scheduled.addSecs(-3600);
    // If the moment an hour earlier is invalid, the notice falls on the scheduled moment itself.
    return hourBefore.isValid() ? hourBefore : scheduled;
}

bool ScheduledGoal::isToday(const QDateTime& now, const QTimeZone& zone) const {
    const LocalCalendar calendar(zone);
    return calendar.date(dateValue()) == calendar.date(now);
}

bool ScheduledGoal::isUpcoming(const QDateTime& now, const QTimeZone& zone) const {
    QDateTime weekAhead = LocalCalendar::addDays(now, 7, zone);
    if (!weekAhead.isValid())
        weekAhead = now;
    const QDateTime day = dateValue();
    // Both ends are inclusive. Only the stored date is compared, not the composed scheduled
    // moment.
    return day >= now && day <= weekAhead;
}

QJsonObject ScheduledGoal::toJson() const {
    // The keys are the ones fromJson requires, so a written goal reads back.
    return {
        {QStringLiteral("id"), idText()},
        {QStringLiteral("date"), date},
        {QStringLiteral("time"), time},
        {QStringLiteral("goal"), goal},
        {QStringLiteral("isCompleted"), isCompleted},
        {QStringLiteral("notificationScheduled"), notificationScheduled},
    };
}

std::optional<ScheduledGoal> ScheduledGoal::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = strictUuid(object.value(QStringLiteral("id")));
    const auto date = storedDate(object.value(QStringLiteral("date")));
    const auto time = storedDate(object.value(QStringLiteral("time")));
    const QJsonValue goal = object.value(QStringLiteral("goal"));
    const QJsonValue completed = object.value(QStringLiteral("isCompleted"));
    const QJsonValue scheduled = object.value(QStringLiteral("notificationScheduled"));
    // No field has a default: a missing or wrongly typed field rejects the whole goal.
    if (!id || !date || !time || !goal.isString() || !completed.isBool() || !scheduled.isBool())
        return std::nullopt;
    ScheduledGoal read;
    read.id = *id;
    read.date = *date;
    read.time = *time;
    read.goal = goal.toString();
    read.isCompleted = completed.toBool();
    read.notificationScheduled = scheduled.toBool();
    return read;
}

QJsonArray ScheduledGoal::listToJson(const QList<ScheduledGoal>& goals) {
    QJsonArray array;
    for (const ScheduledGoal& goal : goals)
        array.append(goal.toJson());
    return array;
}

std::optional<QList<ScheduledGoal>> ScheduledGoal::listFromJson(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<ScheduledGoal> goals;
    for (const QJsonValue& item : value.toArray()) {
        auto goal = fromJson(item);
        // One unreadable element rejects the whole list instead of being skipped.
        if (!goal)
            return std::nullopt;
        goals.append(std::move(*goal));
    }
    return goals;
}
