// Scheduled goals and the goal scheduler: the stored JSON form and its strict read, the
// composition of day, time and reminder in Europe/Berlin (given to the scheduler, not set for
// the process), the lists at a fixed clock, and the scheduler over a stand-in notification
// centre and a manual clock.
#include "Models/ScheduledGoal.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "ViewModels/ScheduleViewModel.h"
#include "ViewModels/SessionViewModel.h"
#include "support/FakeNotificationCenter.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cstring>

namespace {

const QTimeZone kBerlin("Europe/Berlin");

// Builds a Berlin wall-clock time. Rows that fall in a skipped or repeated hour use utc() instead,
// so the expected instant is fixed rather than left to how QDateTime resolves such a clock time.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), kBerlin);
}

// Pins an exact instant. It is used where a Berlin clock time is missing or occurs twice, and for
// the clock value that names the aside key.
QDateTime utc(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// Monday 2 March 2026, 10:00 in Berlin.
const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

// A well-formed upper-case hyphenated 36-character id. The strictRead rows derive each malformed
// id from this text.
const char* kGoodId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// One stored record carrying all six keys with their expected JSON types. strictRead_data changes
// copies of it one key at a time.
QJsonObject goodObject() {
    return {{"id", kGoodId},   {"date", 794'000'000.0}, {"time", 794'000'000.0},
            {"goal", "Write"}, {"isCompleted", false},  {"notificationScheduled", true}};
}

// Serialises without whitespace, so the bytes are predictable when compared with a literal such as
// "[]".
QByteArray compact(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Members are constructed in declaration order, so home exists before any store access. They are
// destroyed in reverse, so the scheduler goes first, before the centre and clock it was given.
struct Rig {
    ScopedDataHome home;
    ManualClock clock{kNow};
    FakeNotificationCenter centre;
    std::unique_ptr<ScheduleViewModel> scheduler;

    // The store the scheduler is handed in make(), so the helpers below read what the scheduler
    // wrote.
    Defaults& store() { return Defaults::standard(); }
    // Destroys any previous scheduler before building the next one. The new one then reads the
    // store afresh, as unreadableListIsKeptAside needs. The zone is applied only after
    // construction.
    ScheduleViewModel& make() {
        scheduler.reset();
        scheduler = std::make_unique<ScheduleViewModel>(clock, store(), centre);
        scheduler->setTimeZone(kBerlin);
        return *scheduler;
    }
    // Raw stored bytes. An absent key yields an empty array, so tests can tell "[]" from nothing.
    QByteArray stored() { return store().data("ScheduledGoals").value_or(QByteArray()); }
    // Strict read of the stored list. A missing list and an unreadable one both come back empty
    // here.
    QList<ScheduledGoal> storedGoals() {
        return store()
            .readRecord("ScheduledGoals", &ScheduledGoal::listFromJson)
            .value.value_or(QList<ScheduledGoal>{});
    }
    // Drives the same three composing setters a user would before addGoal. It relies on the new
    // goal being appended at the end of scheduledGoals().
    ScheduledGoal add(const QDateTime& day, const QDateTime& time, const QString& text) {
        scheduler->setSelectedDate(day);
        scheduler->setSelectedTime(time);
        scheduler->setGoalText(text);
        scheduler->addGoal();
        return scheduler->scheduledGoals().last();
    }
};

// Keeps list order, so comparisons of these lists also check ordering.
QStringList texts(const QList<ScheduledGoal>& goals) {
    QStringList result;
    for (const ScheduledGoal& goal : goals)
        result.append(goal.goal);
    return result;
}

} // namespace

// QTest runs these private slots in declaration order. Each *_data slot supplies the rows for the
// slot of the same name.
class TestScheduling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void jsonRoundTripKeepsEveryBit();
    void strictRead_data();
    void strictRead();
    void composition_data();
    void composition();
    void todayAndUpcomingAtAFixedClock();
    void timeTexts_data();
    void timeTexts();
    void canAddGoal_data();
    void canAddGoal();
    void addedGoalIsStoredVerbatimAndRequestsItsReminder();
    void reminderAnswers();
    void lateAnswerAfterDeleteWritesNothing();
    void pastReminderIsNotReportedAsSet();
    void toggleAndDelete();
    void completionWithdrawsTheReminderAndOpeningRestoresIt();
    void unreadableListIsKeptAside();
    void permissionErrorIsPrinted();
    void focusSessionLeavesRemindersPending();
};

// Fails early if the time-zone database lacks Berlin. It also confirms kNow, 09:00 UTC, is 10:00
// CET (UTC+1), since 2 March is before the 29 March switch.
void TestScheduling::initTestCase() {
    QVERIFY(kBerlin.isValid());
    QCOMPARE(kNow.toTimeZone(kBerlin).time(), QTime(10, 0));
}

void TestScheduling::jsonRoundTripKeepsEveryBit() {
    ScheduledGoal goal;
    // A fraction below a millisecond survives only if the value is kept as a double and not
    // rounded through a millisecond time type.
    goal.date = 794'000'000.123456789; // finer than a millisecond
    // 0.1 + 0.2 is not exactly 0.3 in binary, so reading it back unchanged needs a
    // round-trip-exact number text.
    goal.time = 0.1 + 0.2;
    goal.goal = QStringLiteral("  two blanks  ");
    goal.isCompleted = false;
    goal.notificationScheduled = false;

    const QJsonObject object = goal.toJson();
    // QJsonObject::keys() returns keys sorted, so this checks the exact set of six keys and no
    // extras.
    QCOMPARE(object.keys(),
             (QStringList{"date", "goal", "id", "isCompleted", "notificationScheduled", "time"}));
    QCOMPARE(object.value("id").toString(), goal.idText());
    QCOMPARE(goal.idText(), goal.idText().toUpper());
    QCOMPARE(goal.idText().size(), 36);
    QCOMPARE(object.value("isCompleted"), QJsonValue(false));
    QCOMPARE(object.value("notificationScheduled"), QJsonValue(false));

    ScheduledGoal second = ScheduledGoal::make(local(2026, 3, 2, 9, 30), local(2026, 3, 2, 14, 5),
                                               QStringLiteral("Read"));
    second.isCompleted = true;
    second.notificationScheduled = true;
    // Full path through bytes: listToJson, compact text, JsonForm::parse, listFromJson. The parse
    // result is dereferenced, so a parse failure would not be reported cleanly here.
    const auto read = ScheduledGoal::listFromJson(*JsonForm::parse(
        QJsonDocument(ScheduledGoal::listToJson({goal, second})).toJson(QJsonDocument::Compact)));
    QVERIFY(read);
    QCOMPARE(read->size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Index 0 is the first goal and index 1 the second, so list order must be preserved too.
        const ScheduledGoal& before = i ? second : goal;
        const ScheduledGoal& after = read->at(i);
        QCOMPARE(after.id, before.id);
        // memcmp compares bit patterns. Unlike QCOMPARE on doubles, which tolerates tiny
        // differences, it fails on any change in the last bit.
        QVERIFY(std::memcmp(&after.date, &before.date, sizeof(double)) == 0);
        QVERIFY(std::memcmp(&after.time, &before.time, sizeof(double)) == 0);
        QCOMPARE(after.goal, before.goal);
        QCOMPARE(after.isCompleted, before.isCompleted);
        QCOMPARE(after.notificationScheduled, before.notificationScheduled);
    }
    // Seconds since 1 January 2001.
    QCOMPARE(second.date, double(local(2026, 3, 2, 9, 30).toSecsSinceEpoch() - 978'307'200));
}

void TestScheduling::strictRead_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("readable");

    // Yields a two-element list: an intact record followed by the altered one. A false row
    // therefore shows that one bad element makes the whole list unreadable. An undefined value
    // removes the key instead of setting it.
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject object = goodObject();
        if (value.isUndefined())
            object.remove(QLatin1String(key));
        else
            object.insert(QLatin1String(key), value);
        return compact({goodObject(), object});
    };
    QTest::newRow("valid") << compact({goodObject()}) << true;
    // An empty array is a readable, empty list, not an unreadable one.
    QTest::newRow("empty array") << QByteArray("[]") << true;
    // Ids are written upper case but read case-insensitively.
    QTest::newRow("lower-case id") << with("id", QString::fromLatin1(kGoodId).toLower()) << true;
    // Extra keys are ignored, not rejected.
    QTest::newRow("unknown key") << with("colour", "blue") << true;
    // Each of the six keys is required; dropping any one of them rejects the list.
    for (const char* key : {"id", "date", "time", "goal", "isCompleted", "notificationScheduled"})
        QTest::addRow("missing %s", key) << with(key, QJsonValue::Undefined) << false;
    QTest::newRow("id number") << with("id", 7) << false;
    // The id must be the bare 8-4-4-4-12 hex form: no braces, exact length, hex digits only,
    // hyphens in place.
    QTest::newRow("id braces") << with("id", QStringLiteral("{%1}").arg(kGoodId)) << false;
    QTest::newRow("id 35 chars") << with("id", QString::fromLatin1(kGoodId).left(35)) << false;
    QTest::newRow("id not hex") << with("id", QString::fromLatin1(kGoodId).replace(
                                                  0, 1, QLatin1Char('G')))
                                << false;
    QTest::newRow("id hyphens moved")
        << with("id", QStringLiteral("0F8FAD5BD-9CB-469F-A165-70867728950E")) << false;
    // Types are not coerced: a numeric string is not a number, 0 is not false, and null is not a
    // string or a bool.
    QTest::newRow("date string") << with("date", "794000000") << false;
    // A number of the right type is still rejected when it lies this far outside the accepted
    // range.
    QTest::newRow("date far out") << with("date", 1e15) << false;
    QTest::newRow("time bool") << with("time", true) << false;
    QTest::newRow("goal number") << with("goal", 3) << false;
    QTest::newRow("goal null") << with("goal", QJsonValue::Null) << false;
    QTest::newRow("isCompleted number") << with("isCompleted", 0) << false;
    QTest::newRow("isCompleted string") << with("isCompleted", "true") << false;
    QTest::newRow("notificationScheduled null")
        << with("notificationScheduled", QJsonValue::Null) << false;
    // Every element must be an object, and the top level must be an array.
    QTest::newRow("element not object") << compact({goodObject(), 5}) << false;
    QTest::newRow("top-level object")
        << QJsonDocument(goodObject()).toJson(QJsonDocument::Compact) << false;
    QTest::newRow("not JSON") << QByteArray("[{") << false;
}

// Each row gets its own data home, so rows cannot see one another's writes.
void TestScheduling::strictRead() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, readable);
    ScopedDataHome home;
    QVERIFY(Defaults::standard().set("ScheduledGoals", stored));
    const auto read =
        Defaults::standard().readRecord("ScheduledGoals", &ScheduledGoal::listFromJson);
    // The status tells Found from Unreadable, and a value is present exactly when the list is
    // readable.
    QCOMPARE(read.status,
             readable ? Defaults::RecordStatus::Found : Defaults::RecordStatus::Unreadable);
    QCOMPARE(read.value.has_value(), readable);
    // In rows with two elements the first one is the intact record, so its id reads back in upper
    // case even in the lower-case row.
    if (read.value && !read.value->isEmpty())
        QCOMPARE(read.value->first().idText(), QString::fromLatin1(kGoodId));
}

// Only the day of date and only the hour and minute of time are used. The other three columns are
// expected instants compared in milliseconds since the epoch.
void TestScheduling::composition_data() {
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QDateTime>("scheduled");
    QTest::addColumn<QDateTime>("reminder");
    QTest::addColumn<QDateTime>("triggerFires");

    // Berlin: CET is UTC+1, CEST UTC+2; 29 March 2026 skips 02:00-03:00, 25 October 2026
    // has 02:00-03:00 twice. A goal's skipped clock time moves forward by the gap, a doubled
    // one is its first pass; its reminder comes one elapsed hour before it, whatever clock
    // time that is.
    QTest::newRow("day from date, clock from time")
        << local(2026, 3, 1, 23, 30) << local(2026, 2, 10, 9, 15, 42, 500)
        << local(2026, 3, 1, 9, 15) << local(2026, 3, 1, 8, 15) << local(2026, 3, 1, 8, 15);
    // A goal at 00:30 on 2 March is reminded at 23:30 on 1 March, so the hour subtraction crosses
    // into the previous day.
    QTest::newRow("reminder on the day before")
        << local(2026, 3, 2, 12, 0) << local(2026, 1, 1, 0, 30) << local(2026, 3, 2, 0, 30)
        << local(2026, 3, 1, 23, 30) << local(2026, 3, 1, 23, 30);
    QTest::newRow("goal at midnight")
        << local(2026, 3, 2, 12, 0) << local(2026, 1, 1, 0, 0) << local(2026, 3, 2, 0, 0)
        << local(2026, 3, 1, 23, 0) << local(2026, 3, 1, 23, 0);
    // 02:30 does not exist on 29 March: it is 03:30 CEST, reminded at 01:30 CET.
    QTest::newRow("goal in the gap")
        << local(2026, 3, 29, 12, 0) << local(2026, 1, 1, 2, 30) << utc(2026, 3, 29, 1, 30)
        << utc(2026, 3, 29, 0, 30) << utc(2026, 3, 29, 0, 30);
    // 03:30 CEST is 01:30 UTC, the same instant as the shifted 02:30 above. One elapsed hour
    // earlier is 00:30 UTC, which is 01:30 CET, not the non-existent 02:30.
    QTest::newRow("reminder across the gap")
        << local(2026, 3, 29, 12, 0) << local(2026, 1, 1, 3, 30) << utc(2026, 3, 29, 1, 30)
        << utc(2026, 3, 29, 0, 30) << utc(2026, 3, 29, 0, 30);
    // 02:30 on 25 October is the first (CEST) 02:30; its reminder 01:30 CEST.
    QTest::newRow("goal in the repeated hour")
        << local(2026, 10, 25, 12, 0) << local(2026, 1, 1, 2, 30) << utc(2026, 10, 25, 0, 30)
        << utc(2026, 10, 24, 23, 30) << utc(2026, 10, 24, 23, 30);
    // 03:30 CET: an hour before is the second 02:30, not the first one two hours before.
    QTest::newRow("reminder in the repeated hour")
        << local(2026, 10, 25, 12, 0) << local(2026, 1, 1, 3, 30) << utc(2026, 10, 25, 2, 30)
        << utc(2026, 10, 25, 1, 30) << utc(2026, 10, 25, 1, 30);
    // 31 October 2027 ends summer time. 03:00 CET is 02:00 UTC, and one hour earlier, 01:00 UTC,
    // is the second 02:00 (CET).
    QTest::newRow("reminder at the second 02:00")
        << local(2027, 10, 31, 9, 0) << local(2027, 1, 1, 3, 0) << utc(2027, 10, 31, 2, 0)
        << utc(2027, 10, 31, 1, 0) << utc(2027, 10, 31, 1, 0);
    // 03:00 CEST on 28 March 2027 comes an hour after 01:00 CET.
    QTest::newRow("reminder before the gap")
        << local(2027, 3, 28, 9, 0) << local(2027, 1, 1, 3, 0) << utc(2027, 3, 28, 1, 0)
        << utc(2027, 3, 28, 0, 0) << utc(2027, 3, 28, 0, 0);
}

// Checks the same composition twice: directly on ScheduledGoal, and through the calendar trigger
// the scheduler submits to the centre.
void TestScheduling::composition() {
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, time);
    QFETCH(QDateTime, scheduled);
    QFETCH(QDateTime, reminder);
    QFETCH(QDateTime, triggerFires);
    const ScheduledGoal goal = ScheduledGoal::make(date, time, QStringLiteral("g"));
    // Comparing milliseconds since the epoch compares instants, so the zone the expected value was
    // built in does not matter.
    QCOMPARE(goal.scheduledDateTime(kBerlin).toMSecsSinceEpoch(), scheduled.toMSecsSinceEpoch());
    QCOMPARE(goal.notificationDateTime(kBerlin).toMSecsSinceEpoch(), reminder.toMSecsSinceEpoch());

    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    rig.add(date, time, QStringLiteral("g"));
    // Adding one goal submits exactly one request.
    QCOMPARE(rig.centre.added.size(), 1);
    // The trigger is optional in the request and is dereferenced here on the assumption that a
    // calendar trigger was set.
    const CalendarTrigger trigger = *rig.centre.added[0].request.trigger;
    QVERIFY(!trigger.repeats);
    // Seconds are pinned to zero, so the reminder fires at the start of its minute.
    QCOMPARE(trigger.second, 0);
    // triggerFires equals reminder in every row. The trigger's calendar fields, resolved in
    // Berlin, must therefore land on the same instant even in gap and repeated-hour rows.
    QCOMPARE(trigger.nextFireDate(kBerlin).toMSecsSinceEpoch(), triggerFires.toMSecsSinceEpoch());
    // Shown only within the reminder's minute: later, "starts in 1 hour" would be untrue.
    QCOMPARE(rig.centre.added[0].request.staleAfter->toMSecsSinceEpoch(),
             triggerFires.addSecs(60).toMSecsSinceEpoch());
    // The reference is only needed to keep the scheduler built; all checks go through rig.
    Q_UNUSED(scheduler);
}

void TestScheduling::todayAndUpcomingAtAFixedClock() {
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    // The clock part of a day value is ignored; only the day counts.
    const QDateTime today = local(2026, 3, 2, 7, 0);
    const QDateTime tomorrow = local(2026, 3, 3, 7, 0);
    rig.add(today, local(2026, 3, 2, 14, 0), "today 14:00");
    rig.add(today, local(2026, 3, 2, 8, 0), "today 08:00 (past)");
    rig.add(today, local(2026, 3, 2, 14, 0), "today 14:00, second");
    rig.add(tomorrow, local(2026, 3, 3, 9, 0), "tomorrow, completed");
    // The goal just added is the last one, so this completes "tomorrow, completed".
    scheduler.toggleGoalCompletion(scheduler.scheduledGoals().last());
    // Day 8 March from the first value and 09:00 from the second: six days ahead, so it is listed
    // as upcoming.
    rig.add(local(2026, 3, 8, 11, 0), local(2026, 3, 8, 9, 0), "in six days");
    // Dated 1 March, it is neither today's goal nor upcoming.
    rig.add(local(2026, 3, 1, 20, 0), local(2026, 3, 1, 20, 0), "yesterday");
    // The day value carries 10:00, but the goal is at 23:00 today.
    rig.add(local(2026, 3, 2, 10, 0), local(2026, 3, 2, 23, 0), "today 23:00, completed");
    scheduler.toggleGoalCompletion(scheduler.scheduledGoals().last());

    // Today's goals: dated today, past and completed ones included, by time, ties in order.
    QCOMPARE(texts(scheduler.todaysGoals()),
             (QStringList{"today 08:00 (past)", "today 14:00", "today 14:00, second",
                          "today 23:00, completed"}));
    // Upcoming: open goals later than now, any day.
    QCOMPARE(texts(scheduler.upcomingGoals()),
             (QStringList{"today 14:00", "today 14:00, second", "in six days"}));
    // selectDay picks a calendar day. The day list includes completed goals.
    scheduler.selectDay(2026, 3, 3);
    QCOMPARE(texts(scheduler.goalsForSelectedDate()), QStringList{"tomorrow, completed"});
    // The count text does not change for one goal: "1 goals".
    QCOMPARE(scheduler.goalsCountText(), QStringLiteral("1 goals scheduled"));
    scheduler.selectDay(2026, 3, 4);
    QCOMPARE(scheduler.goalsCountText(), QStringLiteral("0 goals scheduled"));

    // isUpcoming looks at the stored date, time of day included.
    const auto goal = [&](const QString& text) {
        // Returns the first goal with the given text, or a default-constructed goal if none has
        // it.
        for (const ScheduledGoal& g : scheduler.scheduledGoals())
            if (g.goal == text)
                return g;
        return ScheduledGoal{};
    };
    // Still kNow, 10:00 Berlin.
    const QDateTime now = rig.clock.now();
    QVERIFY(goal("in six days").isUpcoming(now, kBerlin));
    QVERIFY(goal("today 08:00 (past)").isToday(now, kBerlin));
    // Day and clock of the first value give 09:59, while the composed time is 18:00. The composed
    // time lies ahead, yet isUpcoming says no.
    ScheduledGoal justPast = ScheduledGoal::make(now.addSecs(-60), local(2026, 3, 2, 18, 0), "x");
    QVERIFY(justPast.scheduledDateTime(kBerlin) > now);
    QVERIFY(!justPast.isUpcoming(now, kBerlin));
    // 9 March 10:01 is seven days and a minute ahead and is not upcoming, while 8 March (about six
    // days ahead) is. isUpcoming therefore has a forward limit between the two.
    QVERIFY(!ScheduledGoal::make(local(2026, 3, 9, 10, 1), local(2026, 3, 9, 10, 1), "x")
                 .isUpcoming(now, kBerlin));

    // Once 14:00 has passed the goals stay today's but are no longer upcoming.
    rig.clock.set(local(2026, 3, 2, 14, 0, 30));
    // All four goals dated 2 March remain in today's list.
    QCOMPARE(scheduler.todaysGoals().size(), 4);
    QCOMPARE(texts(scheduler.upcomingGoals()), QStringList{"in six days"});
}

// The goal is added at 14:05:59. Each expected text shows 14:05, so seconds are dropped, not
// rounded.
void TestScheduling::timeTexts_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("twelveHours");
    QTest::addColumn<QString>("date");
    // The row shows hours and minutes only, also where the short form carries seconds.
    QTest::newRow("C") << QLocale::c() << "14:05" << false << "Wednesday, 4 March 2026";
    // The 12-hour flag follows the locale's time format, not a separate setting.
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "2:05 PM" << true
                           << "Wednesday, March 4, 2026";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "14:05" << false
                           << "Mittwoch, 4. März 2026";
}

// Each row sets the locale on a fresh rig.
void TestScheduling::timeTexts() {
    QFETCH(QLocale, locale);
    QFETCH(QString, time);
    QFETCH(bool, twelveHours);
    QFETCH(QString, date);
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    // The locale is set after construction and before the goal is added.
    scheduler.setLocale(locale);
    // add() selects 4 March, so the goal appears in the selected-day rows and in the long date
    // text below.
    rig.add(local(2026, 3, 4, 8, 0), local(2026, 3, 4, 14, 5, 59), "g");
    // Reads the first row of the selected-day variant list, the form handed to the view.
    QCOMPARE(scheduler.goalsForSelectedDateVariant()[0].toMap().value("timeText").toString(), time);
    QCOMPARE(scheduler.uses12HourClock(), twelveHours);
    QCOMPARE(scheduler.selectedDateText(), date);
}

void TestScheduling::canAddGoal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("can");
    QTest::newRow("empty") << QString() << false;
    // Spaces, tabs, CR and LF all count as blank, so only such text cannot be added.
    QTest::newRow("blanks and breaks") << QStringLiteral("  \n\t \r\n ") << false;
    // Surrounding blanks do not stop a goal with one real character.
    QTest::newRow("one letter") << QStringLiteral("  a \n") << true;
}

void TestScheduling::canAddGoal() {
    QFETCH(QString, text);
    QFETCH(bool, can);
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    // Counts every goalTextChanged emission from here on.
    QSignalSpy changed(&scheduler, &ScheduleViewModel::goalTextChanged);
    scheduler.setGoalText(text);
    QCOMPARE(scheduler.canAddGoal(), can);
    scheduler.setGoalText(text); // told every time, also when unchanged
    // Two calls with the same text give two signals: the setter does not compare before emitting.
    QCOMPARE(changed.count(), 2);
}

void TestScheduling::addedGoalIsStoredVerbatimAndRequestsItsReminder() {
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    QVERIFY(scheduler.scheduledGoals().isEmpty());
    // A fresh scheduler starts with both selected date and selected time at the clock's now.
    QCOMPARE(scheduler.selectedDate(), kNow);
    QCOMPARE(scheduler.selectedTime(), kNow);
    QVERIFY(scheduler.goalText().isEmpty());
    // Construction asks the centre for permission exactly once.
    QCOMPARE(rig.centre.authorisations, 1);
    // Loading an empty store does not create the key.
    QVERIFY(!Defaults::standard().contains("ScheduledGoals")); // nothing written yet

    const QDateTime day = local(2026, 3, 4, 8, 0);
    scheduler.setSelectedDate(day);
    // The time comes from another day and carries seconds. Only 15:45 is used, put onto 4 March.
    scheduler.setSelectedTime(local(2026, 3, 2, 15, 45, 12));
    scheduler.setGoalText(QStringLiteral("  deep work  "));
    // Moves the clock 5 seconds, so the reset of the selected time after adding is told apart from
    // its initial value.
    rig.clock.advance(5);
    scheduler.addGoal();

    QCOMPARE(scheduler.scheduledGoals().size(), 1);
    const ScheduledGoal goal = scheduler.scheduledGoals().first();
    // The stored text is not trimmed, even though canAddGoal ignores blanks.
    QCOMPARE(goal.goal, QStringLiteral("  deep work  "));
    QCOMPARE(goal.scheduledDateTime(kBerlin), local(2026, 3, 4, 15, 45));
    // A new goal is not reported as having a reminder until the centre answers.
    QVERIFY(!goal.isCompleted && !goal.notificationScheduled);
    QCOMPARE(rig.storedGoals().size(), 1);
    QCOMPARE(rig.storedGoals().first().goal, QStringLiteral("  deep work  "));
    QCOMPARE(rig.storedGoals().first().id, goal.id);
    // The composing fields: text cleared, time now, day kept.
    QVERIFY(scheduler.goalText().isEmpty());
    // After adding, the selected time is reset to the now 5 seconds later.
    QCOMPARE(scheduler.selectedTime(), rig.clock.now());
    QCOMPARE(scheduler.selectedDate(), day);

    QCOMPARE(rig.centre.added.size(), 1);
    const NotificationRequest& request = rig.centre.added[0].request;
    // The request id is the goal's id text, so withdrawing and replacing the reminder works by
    // goal id.
    QCOMPARE(request.identifier, goal.idText());
    QCOMPARE(request.content.title, QStringLiteral("Focus Session Reminder"));
    QCOMPARE(request.content.body,
             QStringLiteral("Your scheduled focus session '  deep work  ' starts in 1 hour"));
    QVERIFY(request.content.defaultSound);
    const CalendarTrigger& t = *request.trigger;
    // Berlin wall-clock fields: the goal at 15:45 on 4 March gives a reminder at 14:45, second 0.
    QCOMPARE((QList<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
             (QList<int>{2026, 3, 4, 14, 45, 0}));
    QVERIFY(!t.repeats);
}

// Two pending requests are answered out of order: the second one fails and the first one succeeds.
void TestScheduling::reminderAnswers() {
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    rig.add(local(2026, 3, 3, 8, 0), local(2026, 3, 3, 9, 0), "accepted");
    rig.add(local(2026, 3, 3, 8, 0), local(2026, 3, 3, 10, 0), "refused");
    QSignalSpy changed(&scheduler, &ScheduleViewModel::scheduledGoalsChanged);
    // Captures log lines from here on.
    LogCapture log;

    // answer(index, error) completes the request at that index with a failure. The failure is only
    // logged: there is no change signal and the goal stays not set.
    rig.centre.answer(1, QStringLiteral("no server"));
    QCOMPARE(log.lines(), QStringList{"Error scheduling notification: no server"});
    QCOMPARE(changed.count(), 0);
    // Success marks the goal set and emits the change once.
    rig.centre.answer(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(log.lines().size(), 1);

    const QList<ScheduledGoal> stored = rig.storedGoals();
    QVERIFY(stored[0].notificationScheduled);
    QVERIFY(!stored[1].notificationScheduled);
    QVERIFY(scheduler.scheduledGoals()[0].notificationScheduled);
    QVERIFY(!scheduler.scheduledGoals()[1].notificationScheduled);
    // The selected day is still 3 March after the adds. Rows are ordered by time, so 09:00 comes
    // first.
    const QVariantList rows = scheduler.goalsForSelectedDateVariant();
    QCOMPARE(rows[0].toMap().value("notificationScheduled").toBool(), true);
    QCOMPARE(rows[1].toMap().value("notificationScheduled").toBool(), false);
}

void TestScheduling::lateAnswerAfterDeleteWritesNothing() {
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    const ScheduledGoal goal = rig.add(local(2026, 3, 3, 8, 0), local(2026, 3, 3, 9, 0), "gone");
    // Deleting withdraws the request by goal id and saves. The key then holds an empty array and
    // is not removed.
    scheduler.deleteGoal(goal);
    QCOMPARE(rig.centre.removed, QStringList{goal.idText()});
    QCOMPARE(rig.stored(), QByteArray("[]"));
    // Snapshot of all store keys, so any write caused by the late answer would show.
    const auto before = Defaults::standard().keys();

    // The late success for a deleted goal neither brings it back nor writes anything.
    rig.centre.answer(0);
    QVERIFY(scheduler.scheduledGoals().isEmpty());
    QCOMPARE(rig.stored(), QByteArray("[]"));
    QCOMPARE(Defaults::standard().keys(), before);

    // After the scheduler itself is gone, too.
    rig.add(local(2026, 3, 3, 8, 0), local(2026, 3, 3, 9, 0), "orphan");
    const QByteArray stored = rig.stored();
    // The scheduler is destroyed while its request is still unanswered.
    rig.scheduler.reset();
    rig.centre.answer(1);
    // Answering after destruction leaves the stored bytes as they were.
    QCOMPARE(rig.stored(), stored);
}

void TestScheduling::pastReminderIsNotReportedAsSet() {
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    // Due in 30 minutes: the reminder time lies 30 minutes back. It is still submitted.
    rig.add(kNow, kNow.addSecs(30 * 60), "soon");
    QCOMPARE(rig.centre.added.size(), 1);
    // The trigger still names the past minute; the request is not dropped.
    QCOMPARE(rig.centre.added[0].request.trigger->nextFireDate(kBerlin), local(2026, 3, 2, 9, 30));
    // The centre accepts the request, but the scheduler does not mark the goal as set, either in
    // memory or in the store.
    rig.centre.answer(0);
    QVERIFY(!scheduler.scheduledGoals()[0].notificationScheduled);
    QVERIFY(!rig.storedGoals()[0].notificationScheduled);
    // Today's variant rows give the same not-set answer as the goal list.
    QVERIFY(!scheduler.todaysGoalsVariant()[0].toMap().value("notificationScheduled").toBool());
}

void TestScheduling::toggleAndDelete() {
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    const ScheduledGoal a = rig.add(kNow, local(2026, 3, 2, 18, 0), "a");
    const ScheduledGoal b = rig.add(kNow, local(2026, 3, 2, 19, 0), "b");
    // Both reminders accepted, so the later checks start from set reminders.
    rig.centre.answer(0);
    rig.centre.answer(1);

    QSignalSpy changed(&scheduler, &ScheduleViewModel::scheduledGoalsChanged);
    // Completion can be toggled by id text or by goal. Each toggle saves and emits one change.
    scheduler.toggleGoalCompletion(a.idText());
    QVERIFY(rig.storedGoals()[0].isCompleted);
    // The completed goal drops out of the upcoming list.
    QCOMPARE(texts(scheduler.upcomingGoals()), QStringList{"b"});
    scheduler.toggleGoalCompletion(a);
    QVERIFY(!rig.storedGoals()[0].isCompleted);
    QCOMPARE(changed.count(), 2);

    // A goal that is no longer there: the toggle does nothing, the delete still saves and
    // withdraws by the given id.
    ScheduledGoal stranger;
    // A goal the list does not hold: nothing is saved and nothing is signalled.
    scheduler.toggleGoalCompletion(stranger);
    QCOMPARE(changed.count(), 2);
    // Overwrites the store behind the scheduler with a list holding only a.
    Defaults::standard().set("ScheduledGoals",
                             QJsonDocument(ScheduledGoal::listToJson({a})).toJson());
    // The save writes the scheduler's own two-goal list and replaces the outside write rather than
    // merging with it.
    scheduler.deleteGoal(stranger);
    QCOMPARE(rig.storedGoals().size(), 2);
    QCOMPARE(rig.centre.removed.last(), stranger.idText());

    // Deleting by id text removes b from memory, the store and today's list, and withdraws its
    // request.
    scheduler.deleteGoal(b.idText());
    QCOMPARE(texts(scheduler.scheduledGoals()), QStringList{"a"});
    QCOMPARE(texts(rig.storedGoals()), QStringList{"a"});
    QCOMPARE(texts(scheduler.todaysGoals()), QStringList{"a"});
    QCOMPARE(rig.centre.removed.last(), b.idText());
}

void TestScheduling::completionWithdrawsTheReminderAndOpeningRestoresIt() {
    Rig rig;
    ScheduleViewModel& scheduler = rig.make();
    // Goal at 18:00, so its reminder is at 17:00.
    const ScheduledGoal goal = rig.add(kNow, local(2026, 3, 2, 18, 0), "evening"); // reminder 17:00
    rig.centre.answer(0);
    // True only when both the in-memory goal and the stored goal report the reminder set.
    const auto reminderSet = [&] {
        return scheduler.scheduledGoals()[0].notificationScheduled &&
               rig.storedGoals()[0].notificationScheduled;
    };
    QVERIFY(reminderSet());

    // Completed: its pending reminder is withdrawn and no longer reported as set.
    scheduler.toggleGoalCompletion(goal);
    // Completion withdraws the pending request by goal id.
    QCOMPARE(rig.centre.removed, QStringList{goal.idText()});
    QVERIFY(!scheduler.scheduledGoals()[0].notificationScheduled);
    QVERIFY(!rig.storedGoals()[0].notificationScheduled);

    // Opened again while 17:00 is ahead: the same reminder is requested anew.
    rig.clock.set(local(2026, 3, 2, 16, 59));
    // At 16:59 the reminder time is still ahead, so reopening submits a second request.
    scheduler.toggleGoalCompletion(goal);
    QCOMPARE(rig.centre.added.size(), 2);
    const NotificationRequest& first = rig.centre.added[0].request;
    const NotificationRequest& again = rig.centre.added[1].request;
    // Same identifier and text, so the new request stands for the same reminder.
    QCOMPARE(again.identifier, first.identifier);
    QCOMPARE(again.content.body, first.content.body);
    QCOMPARE(again.trigger->nextFireDate(kBerlin), local(2026, 3, 2, 17, 0));
    // Index 1 is the reopened request; its success marks the goal set again.
    rig.centre.answer(1);
    QVERIFY(reminderSet());

    // An acceptance that comes after the goal was completed again reports nothing.
    scheduler.toggleGoalCompletion(goal);
    // Complete, reopen (submitting request index 2 while 17:00 is still ahead), then complete
    // again.
    scheduler.toggleGoalCompletion(goal);
    scheduler.toggleGoalCompletion(goal);
    QCOMPARE(rig.centre.added.size(), 3);
    // The success of request 2 arrives while the goal is completed and is not reported as set.
    rig.centre.answer(2);
    QVERIFY(!scheduler.scheduledGoals()[0].notificationScheduled);

    // Opened again once 17:00 has come: nothing is requested, and nothing is reported set.
    rig.clock.set(local(2026, 3, 2, 17, 0));
    // At exactly 17:00 the reminder time is no longer ahead. The goal reopens, but no request is
    // made.
    scheduler.toggleGoalCompletion(goal);
    QVERIFY(!scheduler.scheduledGoals()[0].isCompleted);
    QCOMPARE(rig.centre.added.size(), 3);
    QVERIFY(!scheduler.scheduledGoals()[0].notificationScheduled);
}

void TestScheduling::unreadableListIsKeptAside() {
    Rig rig;
    // An element lacking most keys and holding a malformed id makes the whole list unreadable. It
    // is stored before make(), so the constructor reads it.
    Defaults::standard().set("ScheduledGoals", QByteArray(R"([{"id":"nope"}])"));
    ScheduleViewModel& scheduler = rig.make();
    // The unreadable list loads as empty.
    QVERIFY(scheduler.scheduledGoals().isEmpty());
    // Reading wrote nothing.
    QCOMPARE(Defaults::standard().keys(), QStringList{"ScheduledGoals"});

    LogCapture log;
    // Fixes the clock, in UTC with milliseconds, that names the aside key below.
    rig.clock.set(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0, 250), QTimeZone::utc()));
    // The first save after an unreadable read copies the old bytes to a new key before writing.
    // The key's suffix is the clock in UTC: 20260302T093000.250Z.
    rig.add(kNow, local(2026, 3, 2, 18, 0), "new");
    const QString aside = QStringLiteral("ScheduledGoals.unreadable-20260302T093000.250Z");
    QCOMPARE(Defaults::standard().data(aside), QByteArray(R"([{"id":"nope"}])"));
    QCOMPARE(texts(rig.storedGoals()), QStringList{"new"});
    // One warning line for the setting aside.
    QCOMPARE(log.linesStartingWith(QStringLiteral("⚠️")).size(), 1);

    // A list that can be read is simply replaced.
    scheduler.toggleGoalCompletion(scheduler.scheduledGoals().first());
    // Two keys: the list and its aside. A readable list gets no new aside and no new warning.
    QCOMPARE(Defaults::standard().keys().size(), 2);
    QCOMPARE(log.linesStartingWith(QStringLiteral("⚠️")).size(), 1);

    // A stored value that is not text or data is kept aside too, by a delete.
    Defaults::standard().set("ScheduledGoals", 42);
    // Building a new scheduler re-reads the store and finds the number unreadable.
    rig.make();
    QCOMPARE(rig.scheduler->scheduledGoals().size(), 0);
    // Deleting an id the list does not hold still saves, which sets aside the number as a third
    // key and writes "[]".
    rig.scheduler->deleteGoal(QString::fromLatin1(kGoodId));
    QCOMPARE(Defaults::standard().keys().size(), 3);
    QCOMPARE(rig.stored(), QByteArray("[]"));
}

void TestScheduling::permissionErrorIsPrinted() {
    ScopedDataHome home;
    ManualClock clock{kNow};
    FakeNotificationCenter centre;
    // Set before construction, so the permission request made in the constructor fails.
    centre.authorisationError = QStringLiteral("No notification server is available: gone");
    LogCapture log;
    ScheduleViewModel scheduler(clock, Defaults::standard(), centre);
    // QTRY_COMPARE keeps processing events until the line appears or the timeout ends, since the
    // failure may only be reported from the event loop.
    QTRY_COMPARE(log.lines(),
                 QStringList{"Notification permission error: No notification server is "
                             "available: gone"});
}

void TestScheduling::focusSessionLeavesRemindersPending() {
    ScopedDataHome home;
    ManualClock clock{kNow};
    // No bus is needed for requests that wait for their dates.
    UserNotifications centre(QDBusConnection(QStringLiteral("no-bus")), clock);
    SystemEvents events{QDBusConnection(QStringLiteral("no-system-bus"))};
    // The session engine shares the clock, store and centre with the scheduler.
    SessionViewModel engine(clock, Defaults::standard(), centre, events);
    ScheduleViewModel scheduler(clock, Defaults::standard(), centre);
    scheduler.setTimeZone(kBerlin);

    // Only the day is chosen. The time stays at now (10:00), so the goal is 3 March 10:00 with its
    // reminder at 09:00, still ahead.
    scheduler.setSelectedDate(local(2026, 3, 3, 8, 0));
    scheduler.setGoalText(QStringLiteral("tomorrow"));
    scheduler.addGoal();
    const QString id = scheduler.scheduledGoals().first().idText();
    // Waits for the centre's acceptance to mark the reminder set.
    QTRY_VERIFY(scheduler.scheduledGoals().first().notificationScheduled);

    const auto pendingIds = [&] {
        QStringList ids;
        for (const NotificationRequest& request : centre.pendingNotificationRequests())
            ids.append(request.identifier);
        return ids;
    };
    // Starting a 1500-second session adds the "timer-completion" request after the goal's
    // reminder.
    engine.startSession(engine.createSession(QStringLiteral("focus"), 1500));
    QCOMPARE(pendingIds(), (QStringList{id, "timer-completion"}));
    clock.advance(60);
    // Ending the session withdraws only its own timer request; the goal's reminder stays pending.
    engine.endSession(QStringLiteral("done"), true);
    QCOMPARE(pendingIds(), QStringList{id});
}

// Runs the slots under QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestScheduling)
#include "tst_scheduling.moc"
