/*
 * Tests UserNotifications, which hands notification requests to an org.freedesktop.Notifications
 * server over D-Bus, against a fake server registered on a private bus created for each test.
 * Requests without a trigger are sent at once. Calendar-triggered ones wait until a ManualClock,
 * polled at the interval given to setClockCheckInterval or checked on rearm, reaches their date.
 * Centres built with a store function keep their pending list in Defaults under pendingKey, so a
 * later centre restores it. Other cases cover completion and authorisation errors, replacement by
 * identifier, staleness after sleep or relaunch, a corrupt kept list, ScheduleViewModel goal
 * reminders including clock-change nights, and markup escaping that depends on server
 * capabilities.
 */
#include "Models/ScheduledGoal.h"
#include "Platform/Defaults.h"
#include "Platform/LocalCalendar.h"
#include "Platform/Log.h"
#include "Platform/UserNotifications.h"
#include "ViewModels/ScheduleViewModel.h"
#include "support/Patience.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusContext>
#include <QDBusError>
#include <QtTest>

namespace {
// One recorded Notify call, keeping only the arguments the tests compare; the icon and actions are
// dropped.
struct Received {
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QVariantMap hints;
    int expireTimeout;
};
} // namespace

// Stands in for the desktop's notification server.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify calls in arrival order. Each call returns the new size as its id, so ids run 1, 2, 3.
    QList<Received> received;
    // When set, Notify answers with a D-Bus error instead of recording the call.
    bool refuse = false; // answer Notify with an error, as a server out of resources does
    // Returned by GetCapabilities. The default holds only "body", so markup is not advertised;
    // bodyIsShownAsTyped swaps the list to choose whether bodies get escaped.
    QStringList capabilities{QStringLiteral("body")};

public Q_SLOTS:
    // Exported through ExportAllSlots, so this slot's name and argument types form the D-Bus
    // method the centre calls.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        if (refuse) {
            // sendErrorReply from QDBusContext makes the reply a D-Bus error, and Qt discards the
            // return value below. The error text is what refusedNotifyIsNotDelivered expects to
            // find in the completion.
            sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too many notifications"));
            return 0;
        }
        received.append({appName, replacesId, summary, body, hints, expireTimeout});
        return uint(received.size());
    }
    QStringList GetCapabilities() { return capabilities; }
    // The reference parameters become extra D-Bus output arguments that follow the returned name.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

class TestUserNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void immediateRequestReachesNotify();
    void refusedNotifyIsNotDelivered();
    void calendarRequestWaitsForItsDate();
    void pendingRequestsAreReplacedAndRemoved();
    void authorisationNeedsAServer();
    void pendingRequestsOutliveTheCentre();
    void staleRequestIsDroppedAfterASleep();
    void unreadablePendingListIsKeptAside();
    void scheduledGoalReminderArrives();
    void reminderOnClockChangeNights_data();
    void reminderOnClockChangeNights();
    void bodyIsShownAsTyped_data();
    void bodyIsShownAsTyped();
    void reminderDueAtStartIsShownOnce();
    void lateReminderIsNotSent_data();
    void lateReminderIsNotSent();

private:
    // Created in init and destroyed in cleanup, so each test has its own bus and no registration
    // carries over.
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeNotificationServer> m_server;
    // Placeholder connection until serve assigns the named "server" connection.
    QDBusConnection m_serverConnection{QString()};
    bool serve();
};

// Registers the fake server under the well-known notifications name and object path on its own
// connection. Tests that need no server skip this, and authorisationNeedsAServer calls it midway
// to show that a later request for authorisation is answered differently.
bool TestUserNotifications::serve() {
    m_serverConnection = m_bus->connect(QStringLiteral("server"));
    return m_serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           m_serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                             m_server.get(), QDBusConnection::ExportAllSlots);
}

void TestUserNotifications::init() {
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->isRunning());
    // A fresh server per test, so received, refuse and capabilities start at their defaults.
    m_server = std::make_unique<FakeNotificationServer>();
}

void TestUserNotifications::cleanup() {
    m_bus.reset();
    m_server.reset();
}

// Two immediate requests. The first uses the default sound hint and the second, whose content has
// a third value of false, must carry suppress-sound and no sound-name. Neither arrives during add,
// because sending is asynchronous.
void TestUserNotifications::immediateRequestReachesNotify() {
    QVERIFY(serve());
    ManualClock clock;
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    QSignalSpy delivered(&centre, &UserNotifications::notificationDelivered);

    QStringList errors;
    centre.add({QStringLiteral("now"),
                {QStringLiteral("Session Complete"),
                 QStringLiteral("Great job! Your session is complete.")},
                std::nullopt},
               [&](const QString& error) { errors.append(error); });
    centre.add({QStringLiteral("quiet"), {QStringLiteral("T"), QStringLiteral("B"), false}, {}});
    QCOMPARE(m_server->received.size(), 0); // nothing blocks on the bus

    // QTRY_COMPARE spins the event loop until both calls arrive or the timeout passes.
    QTRY_COMPARE(m_server->received.size(), 2);
    const Received& first = m_server->received.at(0);
    QCOMPARE(first.appName, QStringLiteral("ORVNE"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, QStringLiteral("Session Complete"));
    QCOMPARE(first.body, QStringLiteral("Great job! Your session is complete."));
    QCOMPARE(first.hints.value(QStringLiteral("sound-name")).toString(),
             QStringLiteral("message-new-instant"));
    QCOMPARE(first.expireTimeout, -1);
    QCOMPARE(m_server->received.at(1).hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    QVERIFY(!m_server->received.at(1).hints.contains(QStringLiteral("sound-name")));

    // An empty string passed to the completion means the call succeeded. Only the first add passed
    // a completion, so exactly one entry is expected.
    QTRY_COMPARE(errors, QStringList{QString()});
    QTRY_COMPARE(delivered.count(), 2);
    QCOMPARE(delivered.at(0).at(0).toString(), QStringLiteral("now"));
    // Immediate requests never appear in the pending list.
    QVERIFY(centre.pendingNotificationRequests().isEmpty());
}

// A D-Bus error from Notify reaches the completion with the server's text, and no
// notificationDelivered is emitted for that request. The next request, once the server accepts
// again, is the only one reported delivered.
void TestUserNotifications::refusedNotifyIsNotDelivered() {
    QVERIFY(serve());
    m_server->refuse = true;
    ManualClock clock;
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    QSignalSpy delivered(&centre, &UserNotifications::notificationDelivered);

    QStringList errors;
    const auto completion = [&](const QString& error) { errors.append(error); };
    centre.add({QStringLiteral("refused"), {QStringLiteral("T"), QStringLiteral("B")}, {}},
               completion);
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("too many notifications")),
             qPrintable(errors.first()));

    // The next one is shown; only it is reported delivered.
    m_server->refuse = false;
    centre.add({QStringLiteral("shown"), {QStringLiteral("T"), QStringLiteral("B")}, {}},
               completion);
    QTRY_COMPARE(errors.size(), 2);
    QCOMPARE(errors.last(), QString());
    QTRY_COMPARE(delivered.count(), 1);
    QCOMPARE(delivered.first().first().toString(), QStringLiteral("shown"));
}

// The clock is polled every 20 ms, so a manual advance is noticed well within the 150 ms waits
// below.
void TestUserNotifications::calendarRequestWaitsForItsDate() {
    QVERIFY(serve());
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 0, 0, 400), Qt::LocalTime);
    ManualClock clock(start);
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    centre.setClockCheckInterval(20);

    // A 25-minute countdown started at 10:00:00.4 is due at 10:25:00 (whole seconds).
    const CalendarTrigger trigger = CalendarTrigger::fromDate(start.addSecs(1500));
    QCOMPARE(trigger.nextFireDate(), QDateTime(QDate(2026, 3, 2), QTime(10, 25), Qt::LocalTime));
    QStringList errors;
    centre.add({QStringLiteral("timer-completion"),
                {QStringLiteral("Session Complete! 🎉"),
                 QStringLiteral("Great job! Your focus session is complete.")},
                trigger},
               [&](const QString& error) { errors.append(error); });
    QTRY_COMPARE(errors, QStringList{QString()});
    QCOMPARE(centre.pendingNotificationRequests().size(), 1);

    // 10:00:00.4 plus 1499.5 s is 10:24:59.9, a tenth of a second early, so after 150 ms nothing
    // has been sent and the request is still pending.
    clock.advance(1499.5); // 10:24:59.9
    QTest::qWait(150);
    QCOMPARE(m_server->received.size(), 0);
    QCOMPARE(centre.pendingNotificationRequests().size(), 1);

    // Reaching 10:25:00.0 fires it, and it leaves the pending list.
    clock.advance(0.1); // 10:25:00.0
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.at(0).summary, QStringLiteral("Session Complete! 🎉"));
    QVERIFY(centre.pendingNotificationRequests().isEmpty());

    // A date already past when added is accepted and never comes; an end after midnight is
    // on the next day.
    centre.add({QStringLiteral("late"),
                {QStringLiteral("L"), QStringLiteral("B")},
                CalendarTrigger::fromDate(start)},
               [&](const QString& error) { errors.append(error); });
    // The past date gets a second success in the completion, yet it is never pending and an hour
    // later still nothing new has arrived.
    QTRY_COMPARE(errors, (QStringList{QString(), QString()}));
    QVERIFY(centre.pendingNotificationRequests().isEmpty());
    clock.advance(3600);
    QTest::qWait(150);
    QCOMPARE(m_server->received.size(), 1);
    // 23:50 plus 25 minutes rolls over to 00:15 on the next day.
    const CalendarTrigger overnight = CalendarTrigger::fromDate(
        QDateTime(QDate(2026, 3, 2), QTime(23, 50), Qt::LocalTime).addSecs(1500));
    QCOMPARE(overnight.nextFireDate(), QDateTime(QDate(2026, 3, 3), QTime(0, 15), Qt::LocalTime));
}

// Adding with an identifier that is already pending replaces it. Three adds leave two requests,
// and the "timer-completion" one holds the second title and the 900 s date.
void TestUserNotifications::pendingRequestsAreReplacedAndRemoved() {
    QVERIFY(serve());
    ManualClock clock;
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    centre.setClockCheckInterval(20);
    // Builds a trigger relative to the clock's current time. The clock does not move before the
    // comparison below, so at(900) yields the same instant both times.
    const auto at = [&](int seconds) {
        return CalendarTrigger::fromDate(clock.now().addSecs(seconds));
    };

    centre.add({QStringLiteral("timer-completion"), {QStringLiteral("first"), {}}, at(600)});
    centre.add({QStringLiteral("timer-completion"), {QStringLiteral("second"), {}}, at(900)});
    centre.add({QStringLiteral("other"), {QStringLiteral("other"), {}}, at(300)});
    QList<NotificationRequest> pending = centre.pendingNotificationRequests();
    QCOMPARE(pending.size(), 2);
    const auto completion = std::find_if(pending.begin(), pending.end(), [](const auto& request) {
        return request.identifier == QStringLiteral("timer-completion");
    });
    QVERIFY(completion != pending.end());
    QCOMPARE(completion->content.title, QStringLiteral("second"));
    QCOMPARE(completion->trigger->nextFireDate(), at(900).nextFireDate());

    // Removal by identifier drops one request and removeAll drops the rest. Advancing 1000 s past
    // every date then sends nothing.
    centre.removePendingNotificationRequests({QStringLiteral("other")});
    QCOMPARE(centre.pendingNotificationRequests().size(), 1);
    centre.removeAllPendingNotificationRequests();
    QVERIFY(centre.pendingNotificationRequests().isEmpty());

    clock.advance(1000);
    QTest::qWait(150);
    QCOMPARE(m_server->received.size(), 0);
}

// Answer records whether the authorisation callback ran and with what. Without a server, the
// request is refused with a reason. On a connection that was never opened, the callback does not
// run during the call but later from the event loop. Once serve registers the server, asking the
// same centre again is granted with an empty error.
void TestUserNotifications::authorisationNeedsAServer() {
    ManualClock clock;
    struct Answer {
        bool called = false;
        bool granted = false;
        QString error;
    };
    const auto ask = [](UserNotifications& centre, Answer& answer) {
        centre.requestAuthorization([&answer](bool granted, const QString& error) {
            answer = {true, granted, error};
        });
    };

    // No server on the bus: refused with a reason, and Notify's error reaches add's completion.
    UserNotifications lonely(m_bus->connect(QStringLiteral("lonely")), clock);
    Answer refused;
    ask(lonely, refused);
    QString addError;
    // With no server on the bus, Notify's failure still reaches this completion as a non-empty
    // error.
    lonely.add({QStringLiteral("x"), {QStringLiteral("T"), {}}, {}},
               [&](const QString& error) { addError = error; });
    QTRY_VERIFY(refused.called);
    QVERIFY(!refused.granted);
    QVERIFY(!refused.error.isEmpty());
    QTRY_VERIFY(!addError.isEmpty());

    // No bus at all: the same, still through the completion.
    UserNotifications nowhere(QDBusConnection(QStringLiteral("no-such-connection")), clock);
    Answer noBus;
    ask(nowhere, noBus);
    QVERIFY(!noBus.called);
    QTRY_VERIFY(noBus.called);
    QVERIFY(!noBus.granted && !noBus.error.isEmpty());

    QVERIFY(serve());
    Answer granted;
    ask(lonely, granted);
    QTRY_VERIFY(granted.called);
    QVERIFY(granted.granted);
    QCOMPARE(granted.error, QString());
}

namespace {
// Centres built with this function read and write their pending list in the standard Defaults
// store under pendingKey.
Defaults& standardStore() {
    return Defaults::standard();
}

// Titles of the received notifications in arrival order, for compact comparisons.
QStringList summaries(const QList<Received>& received) {
    QStringList result;
    for (const Received& item : received)
        result.append(item.summary);
    return result;
}
} // namespace

// The first centre keeps five calendar requests and removes one. The second starts 25 minutes
// later. Of the requests that came due meanwhile, only "fresh" is sent, since its staleAfter at 70
// minutes is still ahead. "too-late" is dropped because its limit at 15 has passed, and "no-limit"
// because it has none. "ahead", due at 30, is armed again and keeps its content and limit.
void TestUserNotifications::pendingRequestsOutliveTheCentre() {
    QVERIFY(serve());
    ScopedDataHome home;
    ManualClock clock;
    const QDateTime start = clock.now();
    // Minutes from the fixed start, so later clock advances do not shift the expected dates.
    const auto at = [&](int minutes) { return start.addSecs(minutes * 60); };
    const auto request = [&](const char* id, int minutes, std::optional<int> staleMinutes) {
        NotificationRequest r{QString::fromLatin1(id),
                              {QString::fromLatin1(id), QStringLiteral("body"), true},
                              CalendarTrigger::fromDate(at(minutes))};
        if (staleMinutes)
            r.staleAfter = at(*staleMinutes);
        return r;
    };
    {
        UserNotifications centre(m_bus->connect(QStringLiteral("first")), clock, standardStore);
        centre.add(request("fresh", 10, 70));     // came due, goal still ahead: shown at launch
        centre.add(request("no-limit", 20, {}));  // came due, nothing says how late is too late
        centre.add(request("too-late", 5, 15));   // came due, goal passed meanwhile
        centre.add(request("ahead", 30, 40));     // still ahead: armed again
        centre.add(request("withdrawn", 12, 60)); // removed before the end
        centre.removePendingNotificationRequests({QStringLiteral("withdrawn")});
        // An immediate request, awaited before the first centre goes out of scope, so its sending
        // finishes first.
        centre.add({QStringLiteral("now"), {QStringLiteral("now"), {}}, std::nullopt});
        QTRY_COMPARE(summaries(m_server->received), QStringList{"now"});
        // The pending list has already been written to the store while the centre is still alive.
        QVERIFY(Defaults::standard().contains(UserNotifications::pendingKey));
    }
    m_server->received.clear();

    clock.advance(25 * 60); // nothing was running meanwhile
    UserNotifications centre(m_bus->connect(QStringLiteral("second")), clock, standardStore);
    centre.setClockCheckInterval(20);
    QTRY_COMPARE(summaries(m_server->received), QStringList{"fresh"});
    const QList<NotificationRequest> pending = centre.pendingNotificationRequests();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending[0].identifier, QStringLiteral("ahead"));
    QCOMPARE(pending[0].content.body, QStringLiteral("body"));
    QCOMPARE(pending[0].trigger->nextFireDate(), at(30));
    QCOMPARE(pending[0].staleAfter, std::optional<QDateTime>(at(40)));

    clock.advance(5 * 60);
    // Five more minutes reach minute 30, so "ahead" is sent. With nothing left pending, the key is
    // removed from the store instead of being kept empty.
    QTRY_COMPARE(summaries(m_server->received), (QStringList{"fresh", "ahead"}));
    // Nothing is left to keep.
    QVERIFY(!Defaults::standard().contains(UserNotifications::pendingKey));
}

// Both requests are due at 600 s. After an 1800 s jump and rearm, "r", whose limit of 1200 s has
// passed, is dropped. The other, with a limit of 3600 s, is sent. Neither stays pending.
void TestUserNotifications::staleRequestIsDroppedAfterASleep() {
    QVERIFY(serve());
    ManualClock clock;
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    NotificationRequest request{QStringLiteral("r"),
                                {QStringLiteral("r"), {}},
                                CalendarTrigger::fromDate(clock.now().addSecs(600))};
    request.staleAfter = clock.now().addSecs(1200);
    centre.add(request);
    NotificationRequest other = request;
    other.identifier = QStringLiteral("still worth it");
    other.content.title = other.identifier;
    other.staleAfter = clock.now().addSecs(3600);
    centre.add(other);

    clock.advance(1800); // the machine slept through both dates
    centre.rearm();      // as on wake
    QTRY_COMPARE(summaries(m_server->received), QStringList{"still worth it"});
    QVERIFY(centre.pendingNotificationRequests().isEmpty());
}

// Bytes that do not parse under pendingKey give an empty pending list, and reading leaves the
// store with its one key. The next add keeps the broken bytes unchanged under a second key and
// writes a new list under pendingKey. A warning is logged for the failed read and another for the
// bytes kept aside.
void TestUserNotifications::unreadablePendingListIsKeptAside() {
    ScopedDataHome home;
    ManualClock clock;
    Defaults::standard().set(UserNotifications::pendingKey, QByteArray("{broken"));
    LogCapture log;
    // The connection name was never opened, so nothing is sent; only the store and the log are
    // checked.
    UserNotifications centre(QDBusConnection(QStringLiteral("no-bus")), clock, standardStore);
    QVERIFY(centre.pendingNotificationRequests().isEmpty());
    QCOMPARE(Defaults::standard().keys().size(), 1); // reading changed nothing
    centre.add({QStringLiteral("x"),
                {QStringLiteral("x"), {}},
                CalendarTrigger::fromDate(clock.now().addSecs(60))});
    const QStringList keys = Defaults::standard().keys();
    QCOMPARE(keys.size(), 2);
    for (const QString& key : keys)
        if (key != QLatin1String(UserNotifications::pendingKey))
            QCOMPARE(Defaults::standard().data(key), QByteArray("{broken"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("⚠️")).size(), 2); // read, then kept aside
}

// The scheduler reminds one hour before a goal. A goal at 12:30 fires at 11:30:00, nothing at
// 11:29:59. A second goal at 15:00 is kept across a relaunch at 13:00, and the new centre restores
// only it, since the first was already sent. It then fires at 14:00.
void TestUserNotifications::scheduledGoalReminderArrives() {
    QVERIFY(serve());
    ScopedDataHome home;
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 0, 20), Qt::LocalTime);
    ManualClock clock(start);
    auto centre = std::make_unique<UserNotifications>(m_bus->connect(QStringLiteral("app")), clock,
                                                      standardStore);
    centre->setClockCheckInterval(20);
    auto scheduler = std::make_unique<ScheduleViewModel>(clock, Defaults::standard(), *centre);

    // A goal at 12:30 today: its reminder comes at 11:30:00.
    scheduler->setSelectedTime(QDateTime(QDate(2026, 3, 2), QTime(12, 30), Qt::LocalTime));
    scheduler->setGoalText(QStringLiteral("Write the report"));
    scheduler->addGoal();
    // Scheduling the reminder is asynchronous, so the test waits for the goal's
    // notificationScheduled flag.
    QTRY_VERIFY(scheduler->scheduledGoals().first().notificationScheduled);

    clock.set(QDateTime(QDate(2026, 3, 2), QTime(11, 29, 59), Qt::LocalTime));
    QTest::qWait(150);
    QVERIFY(m_server->received.isEmpty());
    clock.set(QDateTime(QDate(2026, 3, 2), QTime(11, 30), Qt::LocalTime));
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received[0].summary, QStringLiteral("Focus Session Reminder"));
    QCOMPARE(m_server->received[0].body,
             QStringLiteral("Your scheduled focus session 'Write the report' starts in 1 hour"));

    // A second goal, at 15:00; then the application ends and starts again before 14:00.
    scheduler->setSelectedTime(QDateTime(QDate(2026, 3, 2), QTime(15, 0), Qt::LocalTime));
    scheduler->setGoalText(QStringLiteral("Plan the week"));
    scheduler->addGoal();
    QTRY_VERIFY(scheduler->scheduledGoals().last().notificationScheduled);
    // The scheduler, built with *centre, is destroyed before the centre.
    scheduler.reset();
    centre.reset();

    clock.set(QDateTime(QDate(2026, 3, 2), QTime(13, 0), Qt::LocalTime));
    centre = std::make_unique<UserNotifications>(m_bus->connect(QStringLiteral("relaunched")),
                                                 clock, standardStore);
    centre->setClockCheckInterval(20);
    scheduler = std::make_unique<ScheduleViewModel>(clock, Defaults::standard(), *centre);
    QCOMPARE(scheduler->scheduledGoals().size(), 2);
    QCOMPARE(centre->pendingNotificationRequests().size(), 1);
    clock.set(QDateTime(QDate(2026, 3, 2), QTime(14, 0), Qt::LocalTime));
    QTRY_COMPARE(m_server->received.size(), 2);
    QCOMPARE(m_server->received[1].body,
             QStringLiteral("Your scheduled focus session 'Plan the week' starts in 1 hour"));

    // Deleting a goal withdraws its reminder, also from what is kept for the next launch.
    scheduler->setSelectedTime(QDateTime(QDate(2026, 3, 2), QTime(18, 0), Qt::LocalTime));
    scheduler->setGoalText(QStringLiteral("Evening"));
    scheduler->addGoal();
    // Adding the 18:00 goal writes the pending list, and deleting it removes both the request and
    // the stored key.
    QVERIFY(Defaults::standard().contains(UserNotifications::pendingKey));
    scheduler->deleteGoal(scheduler->scheduledGoals().last());
    QVERIFY(centre->pendingNotificationRequests().isEmpty());
    QVERIFY(!Defaults::standard().contains(UserNotifications::pendingKey));
}

using Moments = QList<QDateTime>;

// Each row gives a zone and a clock-change night. Worked example for Berlin in spring: 01:45 CET
// is 00:45 UTC, reminded at 23:45 UTC the day before. 03:15 CEST is 01:15 UTC. The skipped 02:30
// becomes 03:30 CEST, 01:30 UTC, so it lists last and is reminded at 00:30 UTC. In Berlin's
// autumn, 03:15 CET is 02:15 UTC, and its reminder at 01:15 UTC reads 02:15 on the clock's second
// pass.
void TestUserNotifications::reminderOnClockChangeNights_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("night");
    // Goals at 02:30, 03:15 and 01:45 (added in that order), as the list shows them: their
    // texts, row times, moments and reminder moments.
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("rowTimes");
    QTest::addColumn<Moments>("moments");
    QTest::addColumn<Moments>("reminders");
    // Builds an expected moment directly in UTC, so rows need no zone arithmetic.
    const auto utc = [](const QDate& day, int h, int m) {
        return QDateTime(day, QTime(h, m), QTimeZone::utc());
    };

    // A skipped clock time moves forward by the gap, a doubled one is its first pass; each
    // reminder comes one elapsed hour before its goal, in the second pass of a doubled hour
    // where that is where the hour before falls.
    const QDate berlinSpring(2026, 3, 29); // 02:00 CET -> 03:00 CEST
    QTest::newRow("Berlin, clocks forward")
        << QByteArray("Europe/Berlin") << berlinSpring << QStringList{"01:45", "03:15", "02:30"}
        << QStringList{"01:45", "03:15", "03:30"}
        << Moments{utc(berlinSpring, 0, 45), utc(berlinSpring, 1, 15), utc(berlinSpring, 1, 30)}
        << Moments{utc(berlinSpring.addDays(-1), 23, 45), utc(berlinSpring, 0, 15),
                   utc(berlinSpring, 0, 30)};
    const QDate berlinAutumn(2026, 10, 25); // 03:00 CEST -> 02:00 CET
    QTest::newRow("Berlin, clocks back")
        << QByteArray("Europe/Berlin") << berlinAutumn << QStringList{"01:45", "02:30", "03:15"}
        << QStringList{"01:45", "02:30", "03:15"}
        << Moments{utc(berlinAutumn.addDays(-1), 23, 45), utc(berlinAutumn, 0, 30),
                   utc(berlinAutumn, 2, 15)}
        << Moments{utc(berlinAutumn.addDays(-1), 22, 45), utc(berlinAutumn.addDays(-1), 23, 30),
                   utc(berlinAutumn, 1, 15)};
    const QDate newYorkSpring(2026, 3, 8); // 02:00 EST -> 03:00 EDT
    QTest::newRow("New York, clocks forward")
        << QByteArray("America/New_York") << newYorkSpring << QStringList{"01:45", "03:15", "02:30"}
        << QStringList{"01:45", "03:15", "03:30"}
        << Moments{utc(newYorkSpring, 6, 45), utc(newYorkSpring, 7, 15), utc(newYorkSpring, 7, 30)}
        << Moments{utc(newYorkSpring, 5, 45), utc(newYorkSpring, 6, 15), utc(newYorkSpring, 6, 30)};
    const QDate newYorkAutumn(2026, 11, 1); // 02:00 EDT -> 01:00 EST
    QTest::newRow("New York, clocks back")
        << QByteArray("America/New_York") << newYorkAutumn << QStringList{"01:45", "02:30", "03:15"}
        << QStringList{"01:45", "02:30", "03:15"}
        << Moments{utc(newYorkAutumn, 5, 45), utc(newYorkAutumn, 7, 30), utc(newYorkAutumn, 8, 15)}
        << Moments{utc(newYorkAutumn, 4, 45), utc(newYorkAutumn, 6, 30), utc(newYorkAutumn, 7, 15)};
}

// The clock starts at 20:00 two evenings before the night, and the centre and scheduler both get
// the row's zone. The C locale keeps row times in hh:mm. Goals go in as 02:30, 03:15, 01:45
// through selectDay and selectTime, as a user picks them. The listed order and moments must match
// the row.
void TestUserNotifications::reminderOnClockChangeNights() {
    QFETCH(QByteArray, zone);
    QFETCH(QDate, night);
    QFETCH(QStringList, order);
    QFETCH(QStringList, rowTimes);
    QFETCH(Moments, moments);
    QFETCH(Moments, reminders);
    const QTimeZone timeZone(zone);
    QVERIFY(timeZone.isValid());

    QVERIFY(serve());
    ScopedDataHome home;
    ManualClock clock(LocalCalendar::at(night.addDays(-2), QTime(20, 0), timeZone));
    auto centre = std::make_unique<UserNotifications>(m_bus->connect(QStringLiteral("app")), clock,
                                                      standardStore, timeZone);
    auto owned = std::make_unique<ScheduleViewModel>(clock, Defaults::standard(), *centre);
    ScheduleViewModel& scheduler = *owned;
    scheduler.setTimeZone(timeZone);
    scheduler.setLocale(QLocale::c());

    // Picked as in the sheet: the day, then the time on the wheels.
    for (const char* text : {"02:30", "03:15", "01:45"}) {
        scheduler.selectDay(night.year(), night.month(), night.day());
        const QTime time = QTime::fromString(text, QStringLiteral("hh:mm"));
        scheduler.selectTime(time.hour(), time.minute());
        scheduler.setGoalText(text);
        scheduler.addGoal();
    }
    // Waits until every goal's reminder has been handed to the centre, since scheduling completes
    // asynchronously.
    QTRY_VERIFY(std::all_of(scheduler.scheduledGoals().cbegin(), scheduler.scheduledGoals().cend(),
                            [](const ScheduledGoal& goal) { return goal.notificationScheduled; }));

    const QList<ScheduledGoal> listed = scheduler.goalsForSelectedDate();
    const QVariantList rows = scheduler.goalsForSelectedDateVariant();
    QCOMPARE(listed.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(listed[i].goal, order[i]);
        QCOMPARE(rows[i].toMap().value("timeText").toString(), rowTimes[i]);
        QCOMPARE(listed[i].scheduledDateTime(timeZone).toUTC(), moments[i]);
        QCOMPARE(listed[i].notificationDateTime(timeZone).toUTC(), reminders[i]);
    }

    // The application ends and starts again on the evening before: the reminders kept for it
    // still come at the same moments.
    owned.reset();
    centre.reset();
    // The relaunched centre restores the three reminders from the store on the evening before the
    // night.
    clock.set(LocalCalendar::at(night.addDays(-1), QTime(20, 0), timeZone));
    centre = std::make_unique<UserNotifications>(m_bus->connect(QStringLiteral("relaunched")),
                                                 clock, standardStore, timeZone);

    // Each reminder arrives at its moment, not a second earlier, and none is dropped as late.
    for (int i = 0; i < 3; ++i) {
        clock.set(reminders[i].addSecs(-1));
        centre->rearm();
        QCOMPARE(centre->pendingNotificationRequests().size(), 3 - i);
        clock.set(reminders[i]);
        centre->rearm();
        QCOMPARE(centre->pendingNotificationRequests().size(), 2 - i);
        QTRY_COMPARE(m_server->received.size(), i + 1);
        QCOMPARE(m_server->received[i].body, ScheduleViewModel::reminderBody(order[i]));
    }
}

// When the server advertises body-markup, the body must escape &, < and > as entities so the goal
// text shows as typed; otherwise it is sent unchanged. The title is never escaped.
void TestUserNotifications::bodyIsShownAsTyped_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("server reads markup")
        << QStringList{"body", "body-markup", "actions"}
        << QStringLiteral("Your scheduled focus session '&lt;b&gt;Ship&lt;/b&gt; &amp; tell' "
                          "starts in 1 hour");
    QTest::newRow("server shows plain text")
        << QStringList{"body", "actions"}
        << QStringLiteral("Your scheduled focus session '<b>Ship</b> & tell' starts in 1 hour");
}

// The same content goes out immediately and through a trigger 60 s later. Both must match the row,
// so escaping applies on both paths.
void TestUserNotifications::bodyIsShownAsTyped() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QVERIFY(serve());
    m_server->capabilities = capabilities;
    ManualClock clock;
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    centre.setClockCheckInterval(20);
    const QString goal = QStringLiteral("<b>Ship</b> & tell");

    // A scheduled goal's reminder as it comes, and the same text sent at once.
    NotificationRequest reminder{QStringLiteral("goal"),
                                 {QStringLiteral("Focus Session Reminder & <i>more</i>"),
                                  ScheduleViewModel::reminderBody(goal)},
                                 CalendarTrigger::fromDate(clock.now().addSecs(60))};
    centre.add(reminder);
    // A new identifier and an empty trigger turn the copy into an immediate request, which arrives
    // before the clock moves.
    reminder.identifier = QStringLiteral("now");
    reminder.trigger.reset();
    centre.add(reminder);
    QTRY_COMPARE(m_server->received.size(), 1);
    clock.advance(60);
    QTRY_COMPARE(m_server->received.size(), 2);
    for (const Received& received : m_server->received) {
        QCOMPARE(received.body, body);
        QCOMPARE(received.summary, QStringLiteral("Focus Session Reminder & <i>more</i>"));
    }
}

// A kept reminder was due at 600 s with a limit at 3600 s. The clock then jumps to 1200 s, so the
// reminder is late but its goal is still ahead.
void TestUserNotifications::reminderDueAtStartIsShownOnce() {
    QVERIFY(serve());
    ScopedDataHome home;
    ManualClock clock;
    {
        UserNotifications centre(m_bus->connect(QStringLiteral("before")), clock, standardStore);
        NotificationRequest request{QStringLiteral("goal"),
                                    {QStringLiteral("Focus Session Reminder"), {}},
                                    CalendarTrigger::fromDate(clock.now().addSecs(600))};
        request.staleAfter = clock.now().addSecs(3600);
        centre.add(request);
    }
    clock.advance(1200); // it came due while nothing was running; its goal is still ahead

    // Each start sends a marker after what it restores: once the marker is in, so is all
    // that start sent.
    const auto start = [&](const QString& name) {
        UserNotifications centre(m_bus->connect(name), clock, standardStore);
        centre.add({QStringLiteral("marker"), {name, {}}, std::nullopt});
        return QTest::qWaitFor([&] { return summaries(m_server->received).contains(name); },
                               ORVNE_TEST_PATIENCE_MS);
    };
    QVERIFY(start(QStringLiteral("first start")));
    // The first start sends the restored reminder before its marker and removes the stored list.
    // The second start therefore sends only its marker, and the reminder is not repeated.
    QCOMPARE(summaries(m_server->received), (QStringList{"Focus Session Reminder", "first start"}));
    QVERIFY(!Defaults::standard().contains(UserNotifications::pendingKey));
    QVERIFY(start(QStringLiteral("second start")));
    QCOMPARE(summaries(m_server->received),
             (QStringList{"Focus Session Reminder", "first start", "second start"}));
}

// relaunch chooses between a new centre and rearm on the same one. lateSeconds is how far past the
// 14:00 reminder the clock stands, and shown says whether it is still sent.
void TestUserNotifications::lateReminderIsNotSent_data() {
    QTest::addColumn<bool>("relaunch"); // else the machine slept through the reminder's time
    QTest::addColumn<int>("lateSeconds");
    QTest::addColumn<bool>("shown");
    // "starts in 1 hour" holds within the reminder's minute; after it the reminder is not sent.
    QTest::newRow("start within its minute") << true << 30 << true;
    QTest::newRow("start a minute late") << true << 60 << false;
    QTest::newRow("start ten minutes before the goal") << true << 50 * 60 << false;
    QTest::newRow("start a second before the goal") << true << 3599 << false;
    QTest::newRow("wake within its minute") << false << 59 << true;
    QTest::newRow("wake twenty minutes before the goal") << false << 40 * 60 << false;
}

// A goal at 15:00 Berlin time is reminded at 14:00. The clock then moves to 14:00 plus
// lateSeconds, for example 14:01:00 for 60, by relaunching or by rearm as after a wake. An
// immediate marker sent afterwards bounds the wait, so a missing reminder is told apart from a
// slow one.
void TestUserNotifications::lateReminderIsNotSent() {
    QFETCH(bool, relaunch);
    QFETCH(int, lateSeconds);
    QFETCH(bool, shown);
    QVERIFY(serve());
    ScopedDataHome home;
    const QTimeZone berlin("Europe/Berlin");
    const auto local = [&](int h, int m) {
        return QDateTime(QDate(2026, 3, 2), QTime(h, m), berlin);
    };
    ManualClock clock(local(10, 0));
    auto centre = std::make_unique<UserNotifications>(m_bus->connect(QStringLiteral("app")), clock,
                                                      standardStore, berlin);
    auto scheduler = std::make_unique<ScheduleViewModel>(clock, Defaults::standard(), *centre);
    scheduler->setTimeZone(berlin);
    scheduler->setSelectedTime(local(15, 0)); // reminded at 14:00
    scheduler->setGoalText(QStringLiteral("Plan the week"));
    scheduler->addGoal();
    QTRY_VERIFY(scheduler->scheduledGoals().first().notificationScheduled);
    scheduler.reset();

    const QDateTime late = local(14, 0).addSecs(lateSeconds);
    if (relaunch) {
        centre.reset();
        clock.set(late);
        centre = std::make_unique<UserNotifications>(m_bus->connect(QStringLiteral("relaunched")),
                                                     clock, standardStore, berlin);
    } else {
        clock.set(late);
        centre->rearm(); // as on wake
    }
    // A marker sent after it: once it is in, so is anything the reminder sent.
    centre->add({QStringLiteral("marker"), {QStringLiteral("marker"), {}}, std::nullopt});
    QTRY_VERIFY(summaries(m_server->received).contains(QStringLiteral("marker")));
    if (shown) {
        QCOMPARE(summaries(m_server->received), (QStringList{"Focus Session Reminder", "marker"}));
        QCOMPARE(m_server->received[0].body,
                 QStringLiteral("Your scheduled focus session 'Plan the week' starts in 1 hour"));
    } else {
        QCOMPARE(summaries(m_server->received), QStringList{"marker"});
    }
    // Sent or not, it is done with.
    QVERIFY(centre->pendingNotificationRequests().isEmpty());
    QVERIFY(!Defaults::standard().contains(UserNotifications::pendingKey));
}

// The moc include is needed because FakeNotificationServer and TestUserNotifications declare
// Q_OBJECT inside this .cpp.
QTEST_GUILESS_MAIN(TestUserNotifications)
#include "tst_usernotifications.moc"
