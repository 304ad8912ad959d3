#pragma once

#include "Models/ScheduledGoal.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Clock;
class Defaults;
class NotificationCenter;

// The goal scheduler behind the schedule screen and the add-goal sheet: the scheduled goals
// (stored as one JSON array under "ScheduledGoals"), the day, time and text being composed,
// the lists the screen shows, and a reminder one hour before each goal. One per process
// owns the list (shared()), so two holders never overwrite each other's changes; each new
// schedule screen starts composing afresh (resetComposingFields()).
class ScheduleViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per process: GoalScheduling.scheduleViewModel")

    // Every goal in insertion order, each as the map of rowData().
    Q_PROPERTY(QVariantList scheduledGoals READ scheduledGoalsVariant NOTIFY scheduledGoalsChanged)
    Q_PROPERTY(
        QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(
        QDateTime selectedTime READ selectedTime WRITE setSelectedTime NOTIFY selectedTimeChanged)
    Q_PROPERTY(QString goalText READ goalText WRITE setGoalText NOTIFY goalTextChanged)
    Q_PROPERTY(bool canAddGoal READ canAddGoal NOTIFY goalTextChanged)

    // The three lists, read afresh whenever the goals or the selected day change.
    Q_PROPERTY(
        QVariantList goalsForSelectedDate READ goalsForSelectedDateVariant NOTIFY listsChanged)
    Q_PROPERTY(QVariantList todaysGoals READ todaysGoalsVariant NOTIFY listsChanged)
    Q_PROPERTY(QVariantList upcomingGoals READ upcomingGoalsVariant NOTIFY listsChanged)
    Q_PROPERTY(QString goalsCountText READ goalsCountText NOTIFY listsChanged)

    // The selected day and time in the pieces the pickers show.
    Q_PROPERTY(QString selectedDateText READ selectedDateText NOTIFY selectedDateChanged)
    Q_PROPERTY(int selectedYear READ selectedYear NOTIFY selectedDateChanged)
    Q_PROPERTY(int selectedMonth READ selectedMonth NOTIFY selectedDateChanged)
    Q_PROPERTY(int selectedDay READ selectedDay NOTIFY selectedDateChanged)
    Q_PROPERTY(int selectedHour READ selectedHour NOTIFY selectedTimeChanged)
    Q_PROPERTY(int selectedMinute READ selectedMinute NOTIFY selectedTimeChanged)
    Q_PROPERTY(bool uses12HourClock READ uses12HourClock CONSTANT)
    Q_PROPERTY(QString amText READ amText CONSTANT)
    Q_PROPERTY(QString pmText READ pmText CONSTANT)

public:
    // Loads the stored goals, then asks for permission to notify.
    ScheduleViewModel(Clock& clock, Defaults& store, NotificationCenter& notifications,
                      QObject* parent = nullptr);
    ~ScheduleViewModel() override;

    // The process's scheduler over the system clock, the standard store and the
    // application's notification centre, made on first use.
    static ScheduleViewModel& shared();
    static bool sharedExists();

    static constexpr const char* reminderTitle = QT_TR_NOOP("Focus Session Reminder");
    static QString reminderBody(const QString& goal);

    QList<ScheduledGoal> scheduledGoals() const { return m_scheduledGoals; }
    void setScheduledGoals(const QList<ScheduledGoal>& goals);
    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime& date);
    QDateTime selectedTime() const { return m_selectedTime; }
    void setSelectedTime(const QDateTime& time);
    QString goalText() const { return m_goalText; }
    void setGoalText(const QString& text);
    // The goal text holds something besides white space and line breaks.
    bool canAddGoal() const;
    // The day and the time back to now and the goal text empty, as a new scheduler starts:
    // what a new schedule screen shows.
    Q_INVOKABLE void resetComposingFields();

    // Replaces the list with the stored one when that can be read; else leaves it.
    void loadScheduledGoals();
    // Writes the whole list. A stored value that cannot be read is kept aside first.
    void saveScheduledGoals();

    // Creates a goal from the selected day, time and text (kept as typed), stores it,
    // requests its reminder, then clears the text and sets the time to now.
    Q_INVOKABLE void addGoal();
    // Removes every goal with the goal's id, stores the list and withdraws its reminder.
    void deleteGoal(const ScheduledGoal& goal);
    // Flips the first goal with the goal's id and stores the list; nothing when it is gone.
    // A completed goal's pending reminder is withdrawn; a goal opened again is reminded
    // anew while its reminder time is still ahead.
    void toggleGoalCompletion(const ScheduledGoal& goal);
    // The same for the screens, by the id text.
    Q_INVOKABLE void deleteGoal(const QString& id);
    Q_INVOKABLE void toggleGoalCompletion(const QString& id);

    // Goals dated on the selected day; goals dated today; open goals still ahead. Each sorted
    // by scheduledDateTime, ties in list order.
    QList<ScheduledGoal> goalsForSelectedDate() const;
    QList<ScheduledGoal> todaysGoals() const;
    QList<ScheduledGoal> upcomingGoals() const;

    // What the screens draw of a goal: {id, goal, isCompleted, notificationScheduled,
    // timeText}; the time is the clock time of its scheduledDateTime().
    QVariantMap rowData(const ScheduledGoal& goal) const;
    QVariantList scheduledGoalsVariant() const;
    QVariantList goalsForSelectedDateVariant() const;
    QVariantList todaysGoalsVariant() const;
    QVariantList upcomingGoalsVariant() const;

    // "<n> goals scheduled" for the selected day.
    QString goalsCountText() const;
    // "<value> scheduled", the line under an overview label.
    Q_INVOKABLE QString scheduledCountText(int count) const;
    // The selected day written out in the locale's long form.
    QString selectedDateText() const;

    int selectedYear() const;
    int selectedMonth() const; // 1 to 12
    int selectedDay() const;
    int selectedHour() const; // 0 to 23
    int selectedMinute() const;

    // The pickers: a day (month 1 to 12) keeps the selected date's clock time; a time keeps
    // the selected time's day.
    Q_INVOKABLE void selectDay(int year, int month, int day);
    Q_INVOKABLE void selectTime(int hour, int minute);
    // Whether a day lies before the current local day, or is it.
    Q_INVOKABLE bool isBeforeToday(int year, int month, int day) const;
    Q_INVOKABLE bool isToday(int year, int month, int day) const;
    // "March 2026" in the locale (month 1 to 12).
    Q_INVOKABLE QString monthTitle(int year, int month) const;

    bool uses12HourClock() const;
    QString amText() const { return m_locale.amText(); }
    QString pmText() const { return m_locale.pmText(); }

    // Hours and minutes in the locale's short time form (no seconds).
    static QString timeOfDayText(const QTime& time, const QLocale& locale);
    // Tests: the locale for texts (default: the user's).
    void setLocale(const QLocale& locale);
    // The zone that days and clock times are read in: by default the system's, read anew at
    // each use. Tests set their own.
    void setTimeZone(const QTimeZone& zone);
    QTimeZone timeZone() const;

Q_SIGNALS:
    void scheduledGoalsChanged();
    void selectedDateChanged();
    void selectedTimeChanged();
    void goalTextChanged();
    void listsChanged();

private:
    void requestNotificationPermission();
    void scheduleNotification(const ScheduledGoal& goal);
    void cancelNotification(const ScheduledGoal& goal);
    QList<ScheduledGoal> sortedBySchedule(QList<ScheduledGoal> goals) const;
    std::optional<ScheduledGoal> goalWithId(const QString& id) const;
    QVariantList toVariantList(const QList<ScheduledGoal>& goals) const;

    Clock& m_clock;
    Defaults& m_store;
    NotificationCenter& m_notifications;
    QLocale m_locale;
    std::optional<QTimeZone> m_zone;

    QList<ScheduledGoal> m_scheduledGoals;
    QDateTime m_selectedDate;
    QDateTime m_selectedTime;
    QString m_goalText;
};
