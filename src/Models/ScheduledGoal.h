#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// One focus goal planned for a day and a time of day. The two moments are kept as the
// stored numbers of seconds since 1 January 2001, so a goal read and written again keeps
// them bit for bit. Calendar work is done in the zone it is given (the user's, at the moment
// it is done), and a day and clock time become a moment one way, through LocalCalendar: a
// clock time the day skips moves forward by the gap, one the day holds twice is its first
// occurrence.
struct ScheduledGoal {
    QUuid id = QUuid::createUuid();
    double date = 0.0; // the planned day: only its local year, month and day count
    double time = 0.0; // the planned time of day: only its local hour and minute count
    QString goal;      // kept as typed
    bool isCompleted = false;
    bool notificationScheduled = false; // the reminder was accepted and will fire

    static constexpr const char* storeKey = "ScheduledGoals";

    // A fresh goal: new id, the texts and moments unchanged, both flags false.
    static ScheduledGoal make(const QDateTime& date, const QDateTime& time, const QString& goal);

    QString idText() const;
    QDateTime dateValue() const;
    QDateTime timeValue() const;

    // The planned day (the day that holds `date`) and clock time (the hour and minute of
    // `time`) in `zone`.
    QDate day(const QTimeZone& zone) const;
    QTime clockTime(const QTimeZone& zone) const;
    // The moment of day() at clockTime(), seconds zero.
    QDateTime scheduledDateTime(const QTimeZone& zone) const;
    // When the reminder comes: an hour of elapsed time before scheduledDateTime(), whatever
    // clock time that is (on the night the clocks go back, perhaps the second pass of the
    // doubled hour).
    QDateTime notificationDateTime(const QTimeZone& zone) const;
    // `date` falls on the day of `now` in `zone`.
    bool isToday(const QDateTime& now, const QTimeZone& zone) const;
    // `date` lies from `now` to the same clock time seven calendar days later.
    bool isUpcoming(const QDateTime& now, const QTimeZone& zone) const;

    // All six keys: "id" (upper-case), "date", "time", "goal", "isCompleted",
    // "notificationScheduled".
    QJsonObject toJson() const;
    // Every key with its exact JSON type, and a hyphenated 8-4-4-4-12 id (either case);
    // other keys are ignored.
    static std::optional<ScheduledGoal> fromJson(const QJsonValue& value);

    // The stored list: one JSON array in list order.
    static QJsonArray listToJson(const QList<ScheduledGoal>& goals);
    // The whole array or nothing: one unreadable element makes the list unreadable.
    static std::optional<QList<ScheduledGoal>> listFromJson(const QJsonValue& value);
};
