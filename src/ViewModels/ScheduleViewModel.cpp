/*
 * Keeps the process's list of scheduled goals, reading it from the defaults store at construction
 * and writing the whole list back after each add, delete, toggle or confirmed reminder. The
 * composing fields (selected date, selected time, goal text) feed addGoal, which builds a goal,
 * appends and stores it, then asks the notification centre for its reminder. The centre's callback
 * later marks the goal as reminded and stores the list again. Each change emits
 * scheduledGoalsChanged and listsChanged so the screens reread the filtered lists, which are
 * rebuilt on every read from the one list and sorted by scheduled moment. Days and clock times are
 * all read in timeZone(), so setting a zone moves them together.
 */
#include "ViewModels/ScheduleViewModel.h"

#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/LocalCalendar.h"
#include "Platform/Log.h"
#include "Platform/UserNotifications.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Set by shared() on first use and cleared only by the destructor of that same instance;
// sharedExists() reads it without creating one.
ScheduleViewModel* s_shared = nullptr;

} // namespace

ScheduleViewModel::ScheduleViewModel(Clock& clock, Defaults& store,
                                     NotificationCenter& notifications, QObject* parent)
    : QObject(parent), m_clock(clock), m_store(store), m_notifications(notifications),
      m_selectedDate(clock.now()), m_selectedTime(clock.now()) {
    // Loading emits the change signals during construction, before any holder can have connected
    // to them.
    loadScheduledGoals();
    requestNotificationPermission();
}

ScheduleViewModel::~ScheduleViewModel() {
    // A scheduler built directly leaves the pointer alone; after the shared one is destroyed, the
    // next shared() builds a new one.
    if (s_shared == this)
        s_shared = nullptr;
}

ScheduleViewModel& ScheduleViewModel::shared() {
    // Parented to the application object, so it is destroyed with it; without an application
    // object it has no parent.
    if (!s_shared)
        s_shared =
            new ScheduleViewModel(Clock::system(), Defaults::standard(),
                                  UserNotifications::current(), QCoreApplication::instance());
    return *s_shared;
}

bool ScheduleViewModel::sharedExists() {
    return s_shared != nullptr;
}

QString ScheduleViewModel::reminderBody(const QString& goal) {
    // %1 is the goal text as stored, untrimmed.
    return tr("Your scheduled focus session '%1' starts in 1 hour").arg(goal);
}

// ---- Fields ----

void ScheduleViewModel::setScheduledGoals(const QList<ScheduledGoal>& goals) {
    // Replaces the list without saving it or touching reminders.
    m_scheduledGoals = goals;
    Q_EMIT scheduledGoalsChanged();
    Q_EMIT listsChanged();
}

void ScheduleViewModel::setSelectedDate(const QDateTime& date) {
    m_selectedDate = date;
    Q_EMIT selectedDateChanged();
    // goalsForSelectedDate depends on the selected day, so the lists are announced too.
    Q_EMIT listsChanged();
}

void ScheduleViewModel::setSelectedTime(const QDateTime& time) {
    m_selectedTime = time;
    // No list reads the selected time, so only its own signal is sent.
    Q_EMIT selectedTimeChanged();
}

void ScheduleViewModel::setGoalText(const QString& text) {
    m_goalText = text;
    Q_EMIT goalTextChanged();
}

bool ScheduleViewModel::canAddGoal() const {
    // QString::trimmed: spaces, tabs, line and paragraph separators and other breaks.
    return !m_goalText.trimmed().isEmpty();
}

void ScheduleViewModel::resetComposingFields() {
    // Each setter reads the clock on its own, so date and time can differ by the time between the
    // two reads.
    setSelectedDate(m_clock.now());
    setSelectedTime(m_clock.now());
    setGoalText(QString());
}

void ScheduleViewModel::setLocale(const QLocale& locale) {
    // Texts and row times are formatted with the locale, so the properties built from them are
    // announced again.
    m_locale = locale;
    Q_EMIT selectedDateChanged();
    Q_EMIT scheduledGoalsChanged();
    Q_EMIT listsChanged();
}

void ScheduleViewModel::setTimeZone(const QTimeZone& zone) {
    // Every day and clock time is read in the zone, so all of them may change.
    m_zone = zone;
    Q_EMIT selectedDateChanged();
    Q_EMIT selectedTimeChanged();
    Q_EMIT scheduledGoalsChanged();
    Q_EMIT listsChanged();
}

QTimeZone ScheduleViewModel::timeZone() const {
    return m_zone ? *m_zone : QTimeZone::systemTimeZone();
}

// ---- Store ----

void ScheduleViewModel::loadScheduledGoals() {
    // Missing or unreadable: the list stays as it is; an unreadable value is kept aside at
    // the next save.
    const auto stored = m_store.readRecord(QString::fromLatin1(ScheduledGoal::storeKey),
                                           &ScheduledGoal::listFromJson);
    // A missing or unreadable record yields no value, so a failed read at construction leaves the
    // list empty.
    if (stored.value)
        setScheduledGoals(*stored.value);
}

void ScheduleViewModel::saveScheduledGoals() {
    // The whole list is written every time, so the stored order is the insertion order.
    m_store.replaceRecord(QString::fromLatin1(ScheduledGoal::storeKey),
                          ScheduledGoal::listToJson(m_scheduledGoals), &ScheduledGoal::listFromJson,
                          m_clock.now());
}

// ---- Actions ----

void ScheduleViewModel::addGoal() {
    // Neither canAddGoal nor any other check runs here: an empty text still makes a goal.
    const ScheduledGoal goal = ScheduledGoal::make(m_selectedDate, m_selectedTime, m_goalText);
    m_scheduledGoals.append(goal);
    Q_EMIT scheduledGoalsChanged();
    Q_EMIT listsChanged();
    // Stored before the reminder is requested, so the goal is kept without notificationScheduled
    // even when the request fails; the callback stores it again once the reminder is confirmed.
    saveScheduledGoals();
    scheduleNotification(goal);
    // The selected date is kept, so further goals land on the same day.
    setGoalText(QString());
    setSelectedTime(m_clock.now());
}

void ScheduleViewModel::deleteGoal(const ScheduledGoal& goal) {
    // Removes every goal with that id. An id not in the list changes nothing, yet the signals, the
    // save and the withdrawal still happen.
    m_scheduledGoals.removeIf([&](const ScheduledGoal& item) { return item.id == goal.id; });
    Q_EMIT scheduledGoalsChanged();
    Q_EMIT listsChanged();
    saveScheduledGoals();
    cancelNotification(goal);
}

void ScheduleViewModel::toggleGoalCompletion(const ScheduledGoal& goal) {
    // Only the first goal with the id is flipped.
    auto found = std::find_if(m_scheduledGoals.begin(), m_scheduledGoals.end(),
                              [&](const ScheduledGoal& item) { return item.id == goal.id; });
    if (found == m_scheduledGoals.end())
        return;
    found->isCompleted = !found->isCompleted;
    // A completed goal needs no reminder; one opened again gets it back while it can come.
    const bool completed = found->isCompleted;
    if (completed)
        found->notificationScheduled = false;
    // Copied before the signals, because a slot reacting to them may change the list and
    // invalidate found.
    const ScheduledGoal toggled = *found;
    Q_EMIT scheduledGoalsChanged();
    Q_EMIT listsChanged();
    saveScheduledGoals();
    if (completed)
        cancelNotification(toggled);
    else if (m_clock.now() < toggled.notificationDateTime(timeZone()))
        scheduleNotification(toggled);
}

std::optional<ScheduledGoal> ScheduleViewModel::goalWithId(const QString& id) const {
    // Unreadable text gives a null id, which the loop then compares against each goal's id.
    const QUuid uuid = QUuid::fromString(id);
    for (const ScheduledGoal& goal : m_scheduledGoals)
        if (goal.id == uuid)
            return goal;
    return std::nullopt;
}

void ScheduleViewModel::deleteGoal(const QString& id) {
    ScheduledGoal goal;
    goal.id = QUuid::fromString(id);
    // Unreadable id text deletes nothing.
    if (goal.id.isNull())
        return;
    // An id missing from the list is still deleted by id: the list is stored unchanged and any
    // pending reminder under that id is withdrawn.
    deleteGoal(goalWithId(id).value_or(goal));
}

void ScheduleViewModel::toggleGoalCompletion(const QString& id) {
    // An unknown id does nothing.
    if (auto goal = goalWithId(id))
        toggleGoalCompletion(*goal);
}

// ---- Reminders ----

void ScheduleViewModel::requestNotificationPermission() {
    // Whether permission was granted is ignored; only an error is logged, and reminders are
    // requested either way.
    m_notifications.requestAuthorization([](bool, const QString& error) {
        if (!error.isEmpty())
            Log::line(QStringLiteral("Notification permission error: ") + error);
    });
}

void ScheduleViewModel::scheduleNotification(const ScheduledGoal& goal) {
    const QTimeZone zone = timeZone();
    const QDateTime remindAt = goal.notificationDateTime(zone);
    CalendarTrigger trigger = CalendarTrigger::fromDate(remindAt, false, zone);
    trigger.second = 0; // year, month, day, hour and minute
    NotificationRequest request;
    request.identifier = goal.idText();
    request.content = {tr(reminderTitle), reminderBody(goal.goal), true};
    request.trigger = trigger;
    // It says the goal starts in an hour, which is true only within the reminder's minute: one
    // that comes due later than that (after a sleep, or while the application was not
    // running) is not shown at all.
    request.staleAfter = remindAt.addSecs(60);

    // A reminder whose time has passed is accepted but never comes: it is not reported as set.
    const QDateTime fires = trigger.nextFireDate(zone);
    // Decided when the request is made, not when the centre answers, so a late answer still marks
    // a reminder that was ahead at request time.
    const bool willFire = fires.isValid() && m_clock.now() < fires;
    // The callback may run after this model is destroyed; the guarded pointer then turns null and
    // the callback does nothing more.
    QPointer<ScheduleViewModel> self(this);
    const QUuid id = goal.id;
    // The id is captured rather than the goal, so the callback finds the goal's current entry in
    // the list.
    m_notifications.add(request, [self, id, willFire](const QString& error) {
        if (!error.isEmpty()) {
            Log::line(QStringLiteral("Error scheduling notification: ") + error);
            return;
        }
        if (!self || !willFire)
            return;
        auto found = std::find_if(self->m_scheduledGoals.begin(), self->m_scheduledGoals.end(),
                                  [&](const ScheduledGoal& item) { return item.id == id; });
        if (found == self->m_scheduledGoals.end() || found->isCompleted)
            return; // deleted meanwhile, or completed and its reminder withdrawn
        // Only a successful add of a reminder still ahead, for a goal still present and open,
        // marks it and stores the list.
        found->notificationScheduled = true;
        Q_EMIT self->scheduledGoalsChanged();
        Q_EMIT self->listsChanged();
        self->saveScheduledGoals();
    });
}

void ScheduleViewModel::cancelNotification(const ScheduledGoal& goal) {
    // Uses the same identifier as the request, the goal's id text, and withdraws only a reminder
    // that is still pending.
    m_notifications.removePendingNotificationRequests({goal.idText()});
}

// ---- Lists ----

QList<ScheduledGoal> ScheduleViewModel::sortedBySchedule(QList<ScheduledGoal> goals) const {
    const QTimeZone zone = timeZone();
    // Each goal's moment is computed once here rather than on every comparison.
    std::vector<std::pair<QDateTime, ScheduledGoal>> keyed;
    keyed.reserve(size_t(goals.size()));
    for (ScheduledGoal& goal : goals)
        keyed.emplace_back(goal.scheduledDateTime(zone), std::move(goal));
    // Stable, so two goals at 09:00 keep their list order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ScheduledGoal> sorted;
    sorted.reserve(goals.size());
    for (auto& [moment, goal] : keyed)
        sorted.append(std::move(goal));
    return sorted;
}

QList<ScheduledGoal> ScheduleViewModel::goalsForSelectedDate() const {
    const QTimeZone zone = timeZone();
    const LocalCalendar calendar(zone);
    // A goal's day is taken from dateValue, while the ordering uses scheduledDateTime.
    const QDate day = calendar.date(m_selectedDate);
    QList<ScheduledGoal> result;
    for (const ScheduledGoal& goal : m_scheduledGoals)
        if (calendar.date(goal.dateValue()) == day)
            result.append(goal);
    return sortedBySchedule(result);
}

QList<ScheduledGoal> ScheduleViewModel::todaysGoals() const {
    const QDateTime now = m_clock.now();
    const QTimeZone zone = timeZone();
    QList<ScheduledGoal> result;
    for (const ScheduledGoal& goal : m_scheduledGoals)
        if (goal.isToday(now, zone))
            result.append(goal);
    return sortedBySchedule(result);
}

QList<ScheduledGoal> ScheduleViewModel::upcomingGoals() const {
    const QDateTime now = m_clock.now();
    const QTimeZone zone = timeZone();
    QList<ScheduledGoal> result;
    for (const ScheduledGoal& goal : m_scheduledGoals)
        if (!goal.isCompleted && goal.scheduledDateTime(zone) > now)
            result.append(goal);
    return sortedBySchedule(result);
}

QVariantMap ScheduleViewModel::rowData(const ScheduledGoal& goal) const {
    const QTimeZone zone = timeZone();
    // Converted into the zone so the time shown is the local clock time.
    const QTime clock = goal.scheduledDateTime(zone).toTimeZone(zone).time();
    return {{QStringLiteral("id"), goal.idText()},
            {QStringLiteral("goal"), goal.goal},
            {QStringLiteral("isCompleted"), goal.isCompleted},
            {QStringLiteral("notificationScheduled"), goal.notificationScheduled},
            {QStringLiteral("timeText"), timeOfDayText(clock, m_locale)}};
}

QVariantList ScheduleViewModel::toVariantList(const QList<ScheduledGoal>& goals) const {
    QVariantList list;
    list.reserve(goals.size());
    for (const ScheduledGoal& goal : goals)
        list.append(rowData(goal));
    return list;
}

QVariantList ScheduleViewModel::scheduledGoalsVariant() const {
    return toVariantList(m_scheduledGoals);
}

QVariantList ScheduleViewModel::goalsForSelectedDateVariant() const {
    return toVariantList(goalsForSelectedDate());
}

QVariantList ScheduleViewModel::todaysGoalsVariant() const {
    return toVariantList(todaysGoals());
}

QVariantList ScheduleViewModel::upcomingGoalsVariant() const {
    return toVariantList(upcomingGoals());
}

// ---- Texts ----

QString ScheduleViewModel::goalsCountText() const {
    // %n picks the translation's plural form for the count.
    return tr("%n goals scheduled", nullptr, int(goalsForSelectedDate().size()));
}

QString ScheduleViewModel::scheduledCountText(int count) const {
    return tr("%n scheduled", nullptr, count);
}

QString ScheduleViewModel::selectedDateText() const {
    return m_locale.toString(LocalCalendar(timeZone()).date(m_selectedDate), QLocale::LongFormat);
}

QString ScheduleViewModel::timeOfDayText(const QTime& time, const QLocale& locale) {
    // The short form, without the seconds some locales put in it (and their separator).
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Removes a run of s together with any separator before it: "h:mm:ss a" becomes "h:mm a" and
    // "HH:mm:ss" becomes "HH:mm". It is compiled once for all calls.
    static const QRegularExpression seconds(QStringLiteral("[^hHmaApPt\\s]*s+"));
    format.remove(seconds);
    // Trimming drops a space left behind at either end.
    return locale.toString(time, format.trimmed());
}

QString ScheduleViewModel::monthTitle(int year, int month) const {
    // The standalone form is the month name as used on its own, as in a heading.
    return m_locale.standaloneMonthName(month, QLocale::LongFormat) + QLatin1Char(' ') +
           QString::number(year);
}

// ---- Pickers ----

int ScheduleViewModel::selectedYear() const {
    return LocalCalendar(timeZone()).date(m_selectedDate).year();
}

int ScheduleViewModel::selectedMonth() const {
    return LocalCalendar(timeZone()).date(m_selectedDate).month();
}

int ScheduleViewModel::selectedDay() const {
    return LocalCalendar(timeZone()).date(m_selectedDate).day();
}

int ScheduleViewModel::selectedHour() const {
    // The hour comes from the selected time's clock time in the zone, 0 to 23.
    return m_selectedTime.toTimeZone(timeZone()).time().hour();
}

int ScheduleViewModel::selectedMinute() const {
    return m_selectedTime.toTimeZone(timeZone()).time().minute();
}

bool ScheduleViewModel::uses12HourClock() const {
    // "h:mm AP" gives true; "HH:mm" and "H:mm" give false.
    const QString format = m_locale.timeFormat(QLocale::ShortFormat);
    return format.contains(QLatin1Char('a'), Qt::CaseInsensitive) ||
           (format.contains(QLatin1Char('h')) && !format.contains(QLatin1Char('H')));
}

void ScheduleViewModel::selectDay(int year, int month, int day) {
    // Days that do not exist, such as 2025-02-30 or month 13, leave the selection as it is.
    const QDate date(year, month, day);
    if (!date.isValid())
        return;
    const QTimeZone zone = timeZone();
    // Keeps the clock time of the current selection on the new day.
    QDateTime picked = LocalCalendar::at(date, m_selectedDate.toTimeZone(zone).time(), zone);
    // When that clock time does not exist on the new day, or lands on another local day, the start
    // of that day is used instead.
    if (!picked.isValid() || LocalCalendar(zone).date(picked) != date)
        picked = LocalCalendar::startOfDay(date, zone);
    setSelectedDate(picked);
}

void ScheduleViewModel::selectTime(int hour, int minute) {
    // Out-of-range values such as 24:00 or 10:60 are ignored.
    const QTime time(hour, minute);
    if (!time.isValid())
        return;
    const QTimeZone zone = timeZone();
    // The day comes from the selected time, not from the selected date.
    const QDate day = m_selectedTime.toTimeZone(zone).date();
    QDateTime picked = LocalCalendar::at(day, time, zone);
    // Skipped on that day: only the hour and minute count, so take them from the day before.
    if (picked.toTimeZone(zone).time() != time)
        picked = LocalCalendar::at(day.addDays(-1), time, zone);
    setSelectedTime(picked);
}

bool ScheduleViewModel::isBeforeToday(int year, int month, int day) const {
    // Compared with today's date in the zone, so a change of zone can change the answer.
    return QDate(year, month, day) < LocalCalendar(timeZone()).date(m_clock.now());
}

bool ScheduleViewModel::isToday(int year, int month, int day) const {
    return QDate(year, month, day) == LocalCalendar(timeZone()).date(m_clock.now());
}
