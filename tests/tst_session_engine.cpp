/*
 * Exercises the focus-session engine against a temporary store, a manually driven clock and a
 * private D-Bus that carries a fake notification server. Each test builds a fresh Rig and calls
 * make() only after writing any stored state it wants the engine to restore. Time moves only
 * through clock.advance() and tickAfter(), so nothing waits on real time except where the engine
 * defers work to the event loop or a worker; those checks use QTRY or qWait. The assertions cover
 * the countdown's wall-clock arithmetic, the natural end and its single history entry, restore at
 * launch, history merging, the shared keys, the goals API and refusal of non-finite lengths.
 */
#include "Models/FocusSession.h"
#include "Models/UserPreferences.h"
#include "Platform/BackgroundActivity.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Haptics.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "Services/LocalHTTPServer.h"
#include "ViewModels/SessionViewModel.h"
#include "support/Patience.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QtTest>

#include <cmath>
#include <limits>

// Stands in for the desktop's notification server; records the titles it is asked to show.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Summaries in arrival order. Tests count a title with QTRY_COMPARE because each Notify call
    // arrives over the bus after the engine has already returned.
    QStringList titles;

public Q_SLOTS:
    // Follows the Notify signature of the freedesktop notifications interface: app name, replaced
    // id, icon, summary, body, actions, hints and timeout. Only the summary is kept. The returned
    // id is the new list size, so the first call gets 1 and each later call gets the next number.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&,
                const QStringList&, const QVariantMap&, int) {
        titles.append(summary);
        return uint(titles.size());
    }
    // All three out-parameters get the same string. Over D-Bus they become reply arguments after
    // the returned name.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = version = specVersion = QStringLiteral("1");
        return QStringLiteral("fake");
    }
};

namespace {

// A local-time start that is 400 ms past the second. The fraction lets startWhileAnotherRuns and
// completionRequestTrigger check that the scheduled completion drops it: 10:00:00.400 plus 1500 s
// fires at 10:25:00.
const QDateTime kStart(QDate(2026, 3, 2), QTime(10, 0, 0, 400), Qt::LocalTime);

// A temporary store, a manual clock, a private bus with a notification server, and an engine.
struct Rig {
    // Declared first, so it is constructed before and destroyed after every member that touches
    // the store.
    ScopedDataHome home;
    // Starts at kStart in UTC. Every time in the tests is derived from this clock and never from
    // the system clock.
    ManualClock clock{kStart.toUTC()};
    PrivateBus bus;
    FakeNotifications server;
    // Holds an unconnected handle until the constructor assigns the connection opened on the
    // private bus.
    QDBusConnection serverConnection{QString()};
    std::unique_ptr<UserNotifications> notifications;
    // Uses a connection name that nothing in this file opens, so the only wake and activation
    // signals are the ones tests emit themselves.
    SystemEvents events{QDBusConnection(QStringLiteral("no-system-bus"))};
    // Declared last, so it is destroyed first. The destructor still resets it explicitly, ahead of
    // notifications.
    std::unique_ptr<SessionViewModel> engine;

    Rig() {
        // The server side claims the well-known notifications name and exports every slot at the
        // standard object path. The app connection below then reaches FakeNotifications the way it
        // would reach a real notification server.
        serverConnection = bus.connect(QStringLiteral("server"));
        serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications"));
        serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                        QDBusConnection::ExportAllSlots);
        // The engine's notifications use a second connection on the same private bus and take
        // their time from the manual clock, so scheduled fire dates follow clock.set() and
        // advance().
        notifications =
            std::make_unique<UserNotifications>(bus.connect(QStringLiteral("app")), clock);
        // Haptics is reached through static calls, so its recorded cues would carry over from
        // earlier tests unless cleared here.
        Haptics::reset();
    }
    // The engine was built from *notifications, so it must go before notifications. Both must go
    // before the bus and the store members that are destroyed after this body runs.
    ~Rig() {
        engine.reset();
        notifications.reset();
    }
    // The single store that every engine, assertion and direct write in these tests shares.
    Defaults& store() { return Defaults::standard(); }
    // Resetting before constructing removes the old engine before the new one reads the store.
    // This is how tests model quit and relaunch, for example in pausedAtQuitResumesRunning, where
    // the restore happens in the constructor.
    SessionViewModel& make() {
        engine.reset();
        engine = std::make_unique<SessionViewModel>(clock, store(), *notifications, events);
        return *engine;
    }
    // Advances the clock and fires the countdown's timer once.
    void tickAfter(double seconds) {
        clock.advance(seconds);
        engine->countdown().tick();
    }
    // Returns the record as created. The engine's current session can later differ from it, for
    // example once the natural end sets endTime and completed.
    FocusSession start(const QString& goal, double duration) {
        FocusSession session = engine->createSession(goal, duration);
        engine->startSession(session);
        return session;
    }
    QList<SessionHistoryEntry> history() { return engine->loadSessionHistory(); }
    // Keeps the order that pendingNotificationRequests returns, which completionRequestTrigger
    // relies on when it expects "reminder" before "timer-completion".
    QStringList pendingIds() const {
        QStringList ids;
        for (const NotificationRequest& request : notifications->pendingNotificationRequests())
            ids.append(request.identifier);
        return ids;
    }
    // True while any of the four saved-countdown keys remains. Tests expect all four to go
    // together whenever a countdown is stopped, ended or recorded at restore.
    bool hasCountdownKeys() {
        const QStringList keys = store().keys();
        return keys.contains("TimerStartTime") || keys.contains("TimerOriginalDuration") ||
               keys.contains("TimerIsActive") || keys.contains("TimerSessionGoal");
    }
};

// Subtracts a fixed millisecond offset from the Unix epoch count and divides in floating point.
// The result is the seconds form the store uses for TimerStartTime and for history sessionDate.
// kStart's 400 ms therefore survive as a .4 fraction.
double referenceSeconds(const QDateTime& date) {
    return (date.toMSecsSinceEpoch() - 978'307'200'000LL) / 1000.0;
}

// Reduces goals to their texts in order, so comparisons ignore the random ids and the statuses.
QStringList goalTexts(const QList<SessionGoal>& goals) {
    QStringList texts;
    for (const SessionGoal& goal : goals)
        texts.append(goal.text);
    return texts;
}

} // namespace

// Each private slot is one Qt Test case. A slot with a _data partner runs once for every row that
// partner adds, reading the columns through QFETCH.
class TestSessionEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newEngineIsIdle();
    void createSessionBuildsARecordAndStartsNothing();

    void countdownFollowsTheWallClock();
    void pauseCountsAsElapsed();
    void pauseLongerThanRemainingCompletesOnResume();
    void clockSetBackRaisesRemaining();
    void hapticCues_data();
    void hapticCues();
    void naturalEndInOrderWithOneEntryAndOneNotice();
    void naturalEndWithoutSessionStoresNothing();
    void resumeWithoutCountdownChangesNothing();
    void naturalEndKeepsWhatWasHandedOver();
    void becomingActiveOrWakingResyncs_data();
    void becomingActiveOrWakingResyncs();

    void startWhileAnotherRuns();
    void completionRequestTrigger_data();
    void completionRequestTrigger();
    void stopWhenNothingRuns();
    void backgroundActivityFollowsTheCountdown();
    void endSession_data();
    void endSession();
    void endSessionWithoutSessionDoesNothing();
    void endAfterNaturalEndKeepsOneEntry();

    void historyMerge_data();
    void historyMerge();
    void onlyTheFirstMatchingEntryMerges();
    void historyReflectionUpdate();
    void unreadableHistoryIsKeptAside();

    void restore_data();
    void restore();
    void pausedAtQuitResumesRunning();
    void ranOutWhileClosedMergesWithNaturalEnd();
    void ranOutBeyondAnyDateKeepsHistoryReadable();

    void sharedKeys_data();
    void sharedKeys();
    void goalsApiSessionData();
    void goalsApiServesTheEngine();

    void updateSessionDuration_data();
    void updateSessionDuration();
    void formattedDuration_data();
    void formattedDuration();
    void goalAndReflectionOperations();
    void goalStatuses();
    void placeholders();

    void zeroLengthCountdownPublishesNoNaN();
    void wakeResyncOfZeroLengthCountdownGivesNoNaN();
    void nonFiniteDurationsAreRefused();
};

// A fresh engine with nothing saved publishes cleared shared data once during construction. Idle
// progress reads 1.0, not 0.
void TestSessionEngine::newEngineIsIdle() {
    Rig rig;
    // Capture starts before make() so the constructor's own log lines are counted.
    LogCapture log;
    SessionViewModel& engine = rig.make();
    QVERIFY(!engine.currentSession());
    QCOMPARE(engine.countdown().timeRemaining(), 0.0);
    QCOMPARE(engine.countdown().progress(), 1.0);
    QVERIFY(!engine.countdown().isTimerActive() && !engine.countdown().isTimerComplete());
    QCOMPARE(engine.userPreferences(), UserPreferences{});
    // The initialization line must appear exactly once for one construction.
    QCOMPARE(log.count("📱 ORVNE SessionViewModel initialized - Safari extension can access via "
                       "shared UserDefaults"),
             1);
    QCOMPARE(log.count("📱 Session data cleared: Active=0, Goals='', TimeRemaining=0"), 1);
    QCOMPARE(rig.store().integer("SessionActive"), 0);
    // Clearing the shared data sets SessionActive to 0 but does not write LastUpdate.
    QVERIFY(!rig.store().contains("LastUpdate"));
}

void TestSessionEngine::createSessionBuildsARecordAndStartsNothing() {
    Rig rig;
    UserPreferences preferences;
    // Preferences saved before make() are the ones createSession copies into the new record's
    // blocked lists.
    preferences.defaultBlockedApps = {"Mail"};
    preferences.defaultBlockedWebsites = {"news.example"};
    preferences.save();
    SessionViewModel& engine = rig.make();

    // Splitting on commas trims each piece and drops empty ones. These four pieces, two of them
    // empty, become two goals, while goal keeps the raw text including the trailing ", ".
    const QString text = QStringLiteral("Write intro, fix login ,, ");
    const FocusSession session = engine.createSession(text, 900);
    QCOMPARE(goalTexts(session.goals), (QStringList{"Write intro", "fix login"}));
    QCOMPARE(session.goal, text);
    QCOMPARE(session.duration, 900.0);
    QCOMPARE(session.startTime, rig.clock.now());
    QVERIFY(!session.endTime && !session.reflection && !session.completed);
    QCOMPARE(session.blockedApps, QStringList{"Mail"});
    QCOMPARE(session.blockedWebsites, QStringList{"news.example"});
    // createSession records the text as the last goal in the preferences but neither starts a
    // countdown nor makes the session current.
    QCOMPARE(engine.loadLastGoal(), text);
    QCOMPARE(UserPreferences::load().lastGoal, text);
    QVERIFY(!engine.currentSession());
    QVERIFY(!engine.countdown().hasTimer() && !engine.countdown().isTimerActive());
}

void TestSessionEngine::countdownFollowsTheWallClock() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    // The spy is attached before start so it exists for the whole run. It is cleared below so the
    // start's own emissions are not counted.
    QSignalSpy remainingSpy(&engine.countdown(), &Countdown::timeRemainingChanged);
    const FocusSession session = rig.start("a, b", 1500);

    QCOMPARE(engine.countdown().timeRemaining(), 1500.0);
    QCOMPARE(engine.countdown().progress(), 1.0);
    QVERIFY(engine.countdown().isTimerActive() && !engine.countdown().isTimerComplete() &&
            engine.countdown().hasTimer());
    QCOMPARE(engine.currentSession()->id, session.id);
    // Saved at the start, as one group.
    QCOMPARE(rig.store().value("TimerStartTime")->toDouble(), referenceSeconds(rig.clock.now()));
    QCOMPARE(rig.store().doubleValue("TimerOriginalDuration"), 1500.0);
    QVERIFY(rig.store().boolean("TimerIsActive"));
    QCOMPARE(*rig.store().string("TimerSessionGoal"), "a, b");

    remainingSpy.clear();
    rig.tickAfter(1.0);
    // Remaining follows elapsed wall time, not the number of ticks.
    QCOMPARE(engine.countdown().timeRemaining(), 1499.0);
    rig.tickAfter(5.7); // a late tick: the main thread was busy
    // The late tick still lands on the wall-clock value: 1500 − (1 + 5.7) = 1493.3, with no
    // one-second step assumed.
    QCOMPARE(engine.countdown().timeRemaining(), 1493.3);
    QVERIFY(qAbs(engine.countdown().progress() - 1493.3 / 1500.0) < 1e-12);
    rig.tickAfter(0.0); // an unchanged value is announced as well
    // Three ticks give three emissions, including the zero-advance tick whose value was unchanged.
    QCOMPARE(remainingSpy.count(), 3);
    // The start time of the saved countdown never moves.
    QCOMPARE(rig.store().value("TimerStartTime")->toDouble(), referenceSeconds(kStart));
}

void TestSessionEngine::pauseCountsAsElapsed() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a", 1500);
    // Remaining is 1500 − 100 = 1400 before the pause.
    rig.tickAfter(100);
    QCOMPARE(engine.countdown().timeRemaining(), 1400.0);

    // Pausing clears isTimerActive at once.
    engine.pauseTimer();
    QVERIFY(!engine.countdown().isTimerActive());
    rig.tickAfter(4);
    rig.tickAfter(6);
    // Ticks during the pause leave both remaining and progress frozen at 1400 and 1400/1500.
    QCOMPARE(engine.countdown().timeRemaining(), 1400.0);
    QCOMPARE(engine.countdown().progress(), 1400.0 / 1500.0);

    // The clock moves without a tick, so the resume itself sees the extra half second.
    rig.clock.advance(0.5);
    engine.resumeTimer();
    rig.tickAfter(0);
    // On resume the 10.5 s spent paused (4 + 6 + 0.5) is taken off as well: 1400 − 10.5 = 1389.5.
    // The saved start time never moves, so pauses do not extend the countdown.
    QCOMPARE(engine.countdown().timeRemaining(), 1389.5);
}

void TestSessionEngine::pauseLongerThanRemainingCompletesOnResume() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    // A 60 s countdown paused for 120 s, twice its length.
    rig.start("a", 60);
    engine.pauseTimer();
    rig.tickAfter(120);
    // No completion while paused, even though the wall clock has passed the end.
    QVERIFY(!engine.countdown().isTimerComplete());
    engine.resumeTimer();
    // The first tick after resume finds the time gone: remaining clamps to 0, the countdown
    // completes and exactly one history entry is stored.
    rig.tickAfter(1);
    QCOMPARE(engine.countdown().timeRemaining(), 0.0);
    QVERIFY(engine.countdown().isTimerComplete() && !engine.countdown().isTimerActive());
    QCOMPARE(rig.history().size(), 1);
}

void TestSessionEngine::clockSetBackRaisesRemaining() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a", 1500);
    rig.tickAfter(10);
    rig.tickAfter(-110);
    // Moving the clock 110 s back after 10 s of running puts now 100 s before the start: 1500 +
    // 100 = 1600. Nothing clamps remaining to the full length.
    QCOMPARE(engine.countdown().timeRemaining(), 1600.0);
    // Progress above 1.0 is allowed here.
    QVERIFY(engine.countdown().progress() > 1.0);
    QVERIFY(engine.countdown().isTimerActive());
}

// Each row gives how many cues fire at the 60, 30 and 10 s marks before the end. The end itself
// adds two more.
void TestSessionEngine::hapticCues_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("pauseFrom");  // remaining time at which to pause, or -1
    QTest::addColumn<double>("pauseUntil"); // remaining time (wall clock) at which to resume
    QTest::addColumn<int>("cuesBeforeEnd");

    // A steady 90 s run crosses all three marks.
    QTest::newRow("steady 90 s: 60, 30, 10") << 90.0 << -1.0 << 0.0 << 3;
    // Paused from 35 to 25 wall-clock seconds remaining. The countdown shows 36 when paused and
    // jumps straight to 25 on the first tick after resume, so the 30 s mark is never crossed and
    // only 60 and 10 fire.
    QTest::newRow("paused across the 30 s window") << 90.0 << 35.0 << 25.0 << 2;
    // Starting at 20 s, the countdown never crosses the 60 and 30 s marks, so only the 10 s cue
    // fires.
    QTest::newRow("short countdown: 10 only") << 20.0 << -1.0 << 0.0 << 1;
}

void TestSessionEngine::hapticCues() {
    QFETCH(double, duration);
    QFETCH(double, pauseFrom);
    QFETCH(double, pauseUntil);
    QFETCH(int, cuesBeforeEnd);
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a", duration);
    // Runs until the countdown shows at most one second. The tick after the loop is the one that
    // ends it.
    while (engine.countdown().timeRemaining() > 1.0) {
        // This is the wall-clock remaining that the coming one-second tick will produce; the extra
        // 1000 ms looks one tick ahead. Pause and resume therefore take effect before that tick.
        // The difference from kStart stays in whole seconds, so the == comparisons below are
        // exact.
        const double remaining =
            duration -
            (rig.clock.now().toMSecsSinceEpoch() - kStart.toMSecsSinceEpoch() + 1000) / 1000.0;
        if (remaining == pauseFrom)
            engine.pauseTimer();
        if (remaining == pauseUntil && !engine.countdown().isTimerActive())
            engine.resumeTimer();
        rig.tickAfter(1.0);
    }
    // All mid-run cues have fired before the last tick.
    QCOMPARE(Haptics::performedCount(), cuesBeforeEnd);
    rig.tickAfter(1.0);
    QVERIFY(engine.countdown().isTimerComplete());
    // The natural end adds two cues, and the last of them is LevelChange.
    QCOMPARE(Haptics::performedCount(), cuesBeforeEnd + 2);
    QCOMPARE(Haptics::lastCue(), Haptics::Pattern::LevelChange);
}

void TestSessionEngine::naturalEndInOrderWithOneEntryAndOneNotice() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    const FocusSession session = rig.start("read, write", 60);
    rig.tickAfter(30);

    QStringList events;
    QObject context; // the connections end with this test
    connect(&engine.countdown(), &Countdown::isTimerActiveChanged, &context,
            [&] { events << QStringLiteral("active=%1").arg(engine.countdown().isTimerActive()); });
    connect(&engine.countdown(), &Countdown::isTimerCompleteChanged, &context, [&] {
        events << QStringLiteral("complete=%1").arg(engine.countdown().isTimerComplete());
    });
    connect(&engine, &SessionViewModel::currentSessionChanged, &context,
            [&] { events << "session"; });
    connect(&SessionNotifications::instance(), &SessionNotifications::sessionHistoryUpdated,
            &context, [&] { events << "history"; });
    // Capture and the haptics reset come after the earlier ticks, so only what the end produces is
    // counted.
    LogCapture log;
    Haptics::reset();

    rig.tickAfter(31); // late: the countdown ran out a second ago
    // Order required at the end: active falls, complete rises, the current session changes, and
    // then the history update is posted.
    QCOMPARE(events, (QStringList{"active=0", "complete=1", "session", "history"}));
    QCOMPARE(Haptics::performedCount(), 2);
    QCOMPARE(engine.countdown().timeRemaining(), 0.0);
    // At the natural end progress reads 0.0, unlike the idle 1.0.
    QCOMPARE(engine.countdown().progress(), 0.0);
    QVERIFY(!engine.countdown().hasTimer());
    QVERIFY(
        log.contains("📱 Timer completed - session automatically saved to history: read, write"));

    const FocusSession completed = *engine.currentSession();
    QCOMPARE(completed.id, session.id);
    // The end time is the time of the late tick that noticed the end, which is start + 61 s, not
    // start + 60 s.
    QCOMPARE(completed.endTime, rig.clock.now());
    QVERIFY(completed.completed && !completed.reflection);
    // The completed copy keeps the planned 60 s length, not the 61 s of wall time.
    QCOMPARE(completed.duration, 60.0);

    const auto history = rig.history();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].sessionDate, rig.clock.now());
    QCOMPARE(goalTexts(history[0].goals), (QStringList{"read", "write"}));
    // No reflection or assessment was given, so these stored text fields stay empty.
    QVERIFY(history[0].reflection.isEmpty() && history[0].overallAssessment.isEmpty());

    // Exactly one completion notice reaches the fake server, delivered asynchronously over the
    // bus.
    QTRY_COMPARE(rig.server.titles.count("Session Complete"), 1);
    // The saved countdown and the scheduled request stay until the session is ended.
    QVERIFY(rig.store().boolean("TimerIsActive"));
    QCOMPARE(rig.pendingIds(), QStringList{"timer-completion"});
    // No further tick runs after the end.
    rig.tickAfter(1);
    // A later tick must add neither an entry nor cues.
    QCOMPARE(rig.history().size(), 1);
    QCOMPARE(Haptics::performedCount(), 2);
}

void TestSessionEngine::naturalEndWithoutSessionStoresNothing() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    // A bare countdown with no session record behind it.
    engine.startTimer(30);
    LogCapture log;
    rig.tickAfter(30);
    QVERIFY(engine.countdown().isTimerComplete() && !engine.currentSession());
    // Without a session the end stores nothing and logs no completion line.
    QVERIFY(rig.history().isEmpty());
    QVERIFY(log.linesStartingWith("📱 Timer completed").isEmpty());
    // The completion notice is still shown, even though no session exists.
    QTRY_COMPARE(rig.server.titles.count("Session Complete"), 1);
}

void TestSessionEngine::resumeWithoutCountdownChangesNothing() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    QSignalSpy activity(&engine.countdown(), &Countdown::isTimerActiveChanged);
    engine.resumeTimer(); // idle
    rig.start("a", 10);
    rig.tickAfter(10);
    activity.clear();
    engine.resumeTimer(); // the time has run out
    // Resuming a countdown that has run out is refused without announcing any change.
    QCOMPARE(activity.count(), 0);
    QVERIFY(!engine.countdown().isTimerActive() && engine.countdown().isTimerComplete());
    rig.tickAfter(1);
    // Published shared data reports inactive once the time is gone, and the extra tick and resume
    // add no second entry.
    engine.updateSharedData();
    QCOMPARE(rig.store().integer("SessionActive"), 0);
    QCOMPARE(rig.history().size(), 1);
    QCOMPARE(engine.countdown().timeRemaining(), 0.0);
}

// Stop hands the outcomes and the reflection over while the countdown goes on; its natural
// end keeps them in the completed copy and in the entry it stores.
void TestSessionEngine::naturalEndKeepsWhatWasHandedOver() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("read, write", 60);
    const QList<SessionGoal> goals = engine.currentSession()->goals;
    // Marks the first goal completed before the end, to see whether the natural end keeps it.
    engine.updateGoalStatuses({{goals[0].id, GoalStatus::completed}});
    engine.saveReflection("typed before the end");
    rig.tickAfter(60);
    QVERIFY(engine.countdown().isTimerComplete());
    const FocusSession completed = *engine.currentSession();
    QVERIFY(completed.completed);
    QCOMPARE(completed.reflection, std::optional<QString>("typed before the end"));
    QCOMPARE(completed.goals[0].status, GoalStatus::completed);
    const auto history = rig.history();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].reflection, "typed before the end");
    QCOMPARE(history[0].goals[0].status, GoalStatus::completed);
    // Ending it without a reflection keeps the stored one.
    engine.endSession();
    // endSession after the natural end updates the same entry instead of adding a second one.
    QCOMPARE(rig.history().size(), 1);
    QCOMPARE(rig.history()[0].reflection, "typed before the end");
    // The reflection also stays in the preferences as the last reflection.
    QCOMPARE(UserPreferences::load().lastReflection, "typed before the end");
}

void TestSessionEngine::becomingActiveOrWakingResyncs_data() {
    QTest::addColumn<bool>("wake");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<double>("away");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<bool>("completes");

    // Being away 400 s from a 1500 s run leaves 1100 after resync.
    QTest::newRow("active, running") << false << false << 400.0 << 1100.0 << false;
    QTest::newRow("wake, running") << true << false << 400.0 << 1100.0 << false;
    // A paused countdown does not advance on resync, so it stays at 1500 after 400 s away.
    QTest::newRow("active, paused: frozen") << false << true << 400.0 << 1500.0 << false;
    // 2000 s away is more than the 1500 s length. The resync finds the end, clamps remaining to 0
    // and stores one entry.
    QTest::newRow("wake, ran out meanwhile") << true << false << 2000.0 << 0.0 << true;
}

void TestSessionEngine::becomingActiveOrWakingResyncs() {
    QFETCH(bool, wake);
    QFETCH(bool, paused);
    QFETCH(double, away);
    QFETCH(double, remaining);
    QFETCH(bool, completes);
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a", 1500);
    if (paused)
        engine.pauseTimer();
    // The clock moves without any tick, so only the resync can bring the countdown up to date.
    rig.clock.advance(away);
    if (wake)
        Q_EMIT rig.events.didWake();
    else
        Q_EMIT rig.events.didBecomeActive();
    // Published on the next turn of the event loop, not at once.
    QCOMPARE(engine.countdown().timeRemaining(), 1500.0);
    // Event-loop time long enough for the deferred resync to run.
    QTest::qWait(20);
    QCOMPARE(engine.countdown().timeRemaining(), remaining);
    QCOMPARE(engine.countdown().isTimerComplete(), completes);
    QCOMPARE(rig.history().size(), completes ? 1 : 0);
}

void TestSessionEngine::startWhileAnotherRuns() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("first", 1500);
    rig.tickAfter(100);
    // Starting a second session replaces the first. The first's 100 s of work leave no history
    // entry.
    const FocusSession second = rig.start("second", 600);

    QCOMPARE(engine.currentSession()->id, second.id);
    QCOMPARE(engine.countdown().timeRemaining(), 600.0);
    QVERIFY(engine.countdown().isTimerActive() && engine.countdown().hasTimer());
    QVERIFY(rig.history().isEmpty());
    // Only one completion request remains: the new one takes over the same identifier.
    const auto pending = rig.notifications->pendingNotificationRequests();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending[0].identifier, "timer-completion");
    // Now is kStart + 100 s, which is 10:01:40.400. Adding 600 s gives 10:11:40.400, and the
    // trigger keeps only whole seconds, so it fires at 10:11:40.
    QCOMPARE(pending[0].trigger->nextFireDate(),
             rig.clock.now().addSecs(600).toLocalTime().addMSecs(-400));
    // The saved countdown now carries the second goal.
    QCOMPARE(*rig.store().string("TimerSessionGoal"), "second");
    rig.tickAfter(1);
    // The countdown follows the second session from the replacement time: 600 − 1 = 599.
    QCOMPARE(engine.countdown().timeRemaining(), 599.0);
}

void TestSessionEngine::completionRequestTrigger_data() {
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QDateTime>("fires");

    const QDate day(2026, 3, 2);
    // 10:00:00.400 plus 1500 s is 10:25:00.400; the trigger drops the fraction and fires at
    // 10:25:00.
    QTest::newRow("fraction dropped") << QDateTime(day, QTime(10, 0, 0, 400), Qt::LocalTime)
                                      << 1500.0 << QDateTime(day, QTime(10, 25, 0), Qt::LocalTime);
    // 23:50 plus 25 minutes crosses midnight, so the fire date has to move to the next day.
    QTest::newRow("after midnight") << QDateTime(day, QTime(23, 50, 0), Qt::LocalTime) << 1500.0
                                    << QDateTime(day.addDays(1), QTime(0, 15, 0), Qt::LocalTime);
}

void TestSessionEngine::completionRequestTrigger() {
    QFETCH(QDateTime, start);
    QFETCH(double, duration);
    QFETCH(QDateTime, fires);
    Rig rig;
    // Set before make() and start(), so the session starts at the row's time.
    rig.clock.set(start.toUTC());
    SessionViewModel& engine = rig.make();
    // A request with a different identifier but the same fire date. It must survive both
    // scheduling and stop.
    NotificationRequest other{"reminder", {"x", "y", true}, CalendarTrigger::fromDate(fires)};
    rig.notifications->add(other);
    rig.start("a", duration);

    // Another part's pending request stays; the countdown adds only its own.
    const auto pending = rig.notifications->pendingNotificationRequests();
    // The countdown's request is added after the existing one.
    QCOMPARE(rig.pendingIds(), (QStringList{"reminder", "timer-completion"}));
    QCOMPARE(pending[1].content.title, "Session Complete! 🎉");
    QCOMPARE(pending[1].content.body, "Great job! Your focus session is complete.");
    // The request plays the default sound and fires once.
    QVERIFY(pending[1].content.defaultSound && !pending[1].trigger->repeats);
    QCOMPARE(pending[1].trigger->nextFireDate(), fires);

    // stopTimer withdraws only the countdown's own identifier.
    engine.stopTimer();
    QCOMPARE(rig.pendingIds(), QStringList{"reminder"});
}

void TestSessionEngine::stopWhenNothingRuns() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    // Countdown keys left in the store with no countdown running; stop must still clear all four.
    rig.store().write({{"TimerStartTime", 1.0}, {"TimerIsActive", false}});
    rig.notifications->add(
        {"reminder", {"x", "y", true}, CalendarTrigger::fromDate(rig.clock.now().addDays(1))});
    QSignalSpy active(&engine.countdown(), &Countdown::isTimerActiveChanged);
    engine.stopTimer();
    // Stop announces isTimerActiveChanged once, even though nothing was active.
    QCOMPARE(active.count(), 1);
    QVERIFY(!engine.countdown().isTimerActive());
    QCOMPARE(engine.countdown().timeRemaining(), 0.0);
    // A stopped countdown reads as idle: 0 remaining and progress 1.0.
    QCOMPARE(engine.countdown().progress(), 1.0);
    QVERIFY(!rig.hasCountdownKeys());
    QCOMPARE(rig.pendingIds(), QStringList{"reminder"}); // not the countdown's to remove
}

void TestSessionEngine::backgroundActivityFollowsTheCountdown() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    // A 0.05 s run, so the activity finishes well within QTRY's default timeout.
    rig.start("a", 0.05);
    // The activity is parented to the engine, which is why findChildren finds exactly one.
    auto activities = engine.findChildren<BackgroundActivity*>();
    QCOMPARE(activities.size(), 1);
    QPointer<BackgroundActivity> activity = activities.first();
    QCOMPARE(activity->identifier(), "com.orvne.timer");
    QVERIFY(!activity->repeats());
    QCOMPARE(activity->qualityOfService(), BackgroundActivity::QualityOfService::UserInitiated);
    QTRY_VERIFY(activity->isFinished()); // after the countdown's length

    // A second, long run whose activity is still in progress when stopped.
    rig.start("b", 1500);
    QPointer<BackgroundActivity> second = engine.findChildren<BackgroundActivity*>().last();
    engine.stopTimer();
    // QPointer becomes null once the stopped activity is deleted. QTRY allows for that deletion
    // being deferred to the event loop.
    QTRY_VERIFY(!second);
    // The first, finished activity is gone by this point too.
    QVERIFY(!activity);
}

void TestSessionEngine::endSession_data() {
    QTest::addColumn<QVariant>("reflection");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("entries");

    // An invalid QVariant stands for "no reflection given".
    QTest::newRow("no reflection, completed") << QVariant() << true << 1;
    QTest::newRow("reflection, completed") << QVariant("went well") << true << 1;
    // An end that is not completed stores no history entry.
    QTest::newRow("reflection, not completed") << QVariant("meh") << false << 0;
}

void TestSessionEngine::endSession() {
    QFETCH(QVariant, reflection);
    QFETCH(bool, completed);
    QFETCH(int, entries);
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a, b", 1500);
    rig.tickAfter(200);
    LogCapture log;
    // Ends after 200 s of a 1500 s run.
    engine.endSession(reflection, completed);

    const auto history = rig.history();
    QCOMPARE(history.size(), entries);
    if (entries) {
        // The entry is dated at the endSession call and keeps the planned 1500 s, not the 200 s
        // actually run.
        QCOMPARE(history[0].sessionDate, rig.clock.now());
        QCOMPARE(history[0].reflection, reflection.toString());
        QCOMPARE(history[0].duration, 1500.0);
    }
    // The log opens with the ending line and closes with the server line. The "saved" line appears
    // only when an entry was stored.
    QCOMPARE(log.lines().first(), "📱 Ending session: a, b");
    QCOMPARE(log.count("📱 Session saved to history: a, b"), entries);
    QCOMPARE(log.lines().last(), "📱 Session ended, server remains running for future sessions");
    QVERIFY(!engine.currentSession());
    QVERIFY(!engine.countdown().isTimerActive() && !engine.countdown().hasTimer());
    // After an explicit end, remaining resets to the full 1500 s and progress to 1.0. A natural
    // end leaves both at 0.
    QCOMPARE(engine.countdown().timeRemaining(), 1500.0);
    QCOMPARE(engine.countdown().progress(), 1.0);
    QVERIFY(!rig.hasCountdownKeys());
    // The completion request is withdrawn with the rest of the countdown.
    QVERIFY(rig.pendingIds().isEmpty());
    QCOMPARE(rig.store().integer("SessionActive"), 0);
}

void TestSessionEngine::endSessionWithoutSessionDoesNothing() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    engine.startTimer(100); // a countdown without a session
    LogCapture log;
    QSignalSpy active(&engine.countdown(), &Countdown::isTimerActiveChanged);
    // With no current session, endSession returns without logging or touching the countdown, which
    // keeps its timer.
    engine.endSession();
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(active.count(), 0);
    QVERIFY(engine.countdown().hasTimer());
}

void TestSessionEngine::endAfterNaturalEndKeepsOneEntry() {
    // The reflection and feedback sheets may take longer than the merge window; the session's
    // own end time keeps every later save in the entry the natural end stored.
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a, b", 60);
    rig.tickAfter(60);
    const QDateTime end = rig.clock.now();
    // 400 s is beyond the 300 s merge window that historyMerge measures.
    rig.clock.advance(400);
    engine.saveReflection("thoughtful");
    // A reflection saved after the end leaves endTime and completed as the natural end set them.
    QCOMPARE(engine.currentSession()->endTime, end);
    QVERIFY(engine.currentSession()->completed);
    engine.endSession("thoughtful", true);

    const auto history = rig.history();
    QCOMPARE(history.size(), 1);
    // The merge is matched on the session's own end time, so the one entry keeps its date and
    // gains the reflection.
    QCOMPARE(history[0].sessionDate, end);
    QCOMPARE(history[0].reflection, "thoughtful");
    QVERIFY(engine.countdown().isTimerComplete());
    // Ending clears the saved countdown but leaves the completed flag set.
    QVERIFY(!rig.hasCountdownKeys());
}

void TestSessionEngine::historyMerge_data() {
    QTest::addColumn<QStringList>("firstGoals");
    QTest::addColumn<QStringList>("secondGoals");
    QTest::addColumn<double>("offset"); // seconds from the first save's date
    QTest::addColumn<bool>("merges");

    // Entries merge when they have the same goal texts in any order and their dates differ by
    // strictly less than 300 s in either direction.
    QTest::newRow("other order, 299 s later")
        << QStringList{"a", "b"} << QStringList{"b", "a"} << 299.0 << true;
    // 0.001 s inside the window, counted backwards.
    QTest::newRow("299.999 s earlier") << QStringList{"a"} << QStringList{"a"} << -299.999 << true;
    // The 300 s boundary itself is outside the window.
    QTest::newRow("exactly 300 s later")
        << QStringList{"a", "b"} << QStringList{"b", "a"} << 300.0 << false;
    QTest::newRow("exactly 300 s earlier")
        << QStringList{"a"} << QStringList{"a"} << -300.0 << false;
    // Duplicates count: {a} and {a, a} do not match.
    QTest::newRow("a, a is not a") << QStringList{"a"} << QStringList{"a", "a"} << 10.0 << false;
    // Goal texts are compared case-sensitively.
    QTest::newRow("case counts") << QStringList{"A"} << QStringList{"a"} << 10.0 << false;
    // A precomposed é and an e followed by a combining acute accent count as the same text.
    QTest::newRow("canonically equal") << QStringList{QStringLiteral("caf\u00E9")}
                                       << QStringList{QStringLiteral("cafe\u0301")} << 10.0 << true;
    // Two empty goal lists match, so goal-less saves merge within the window.
    QTest::newRow("no goals either time") << QStringList{} << QStringList{} << 120.0 << true;
}

// A finished session: goal texts joined with ", ", fresh ids, no statuses, and the given end and
// length. startTime is left unset.
static FocusSession sessionWith(const QStringList& goals, const QDateTime& end,
                                double duration = 1500) {
    FocusSession session;
    session.goal = goals.join(", ");
    for (const QString& text : goals)
        session.goals.append(SessionGoal{QUuid::createUuid(), text, std::nullopt});
    session.duration = duration;
    session.endTime = end;
    return session;
}

void TestSessionEngine::historyMerge() {
    QFETCH(QStringList, firstGoals);
    QFETCH(QStringList, secondGoals);
    QFETCH(double, offset);
    QFETCH(bool, merges);
    Rig rig;
    SessionViewModel& engine = rig.make();
    QSignalSpy posted(&SessionNotifications::instance(),
                      &SessionNotifications::sessionHistoryUpdated);
    const QDateTime t = rig.clock.now();
    FocusSession first = sessionWith(firstGoals, t);
    // A status on the first save's goals, used to check that a merge does not carry it over.
    if (!first.goals.isEmpty())
        first.goals[0].status = GoalStatus::completed;
    // Designated initializers fill only the named text fields; the rest stay empty.
    engine.saveSessionToHistory(first, {.overallAssessment = "assessment",
                                        .patternsObserved = "patterns",
                                        .reflection = "reflection"});
    const SessionHistoryEntry stored = rig.history().first();

    LogCapture log;
    // The offset is rounded to whole milliseconds, so −299.999 becomes −299999 ms.
    const FocusSession second = sessionWith(secondGoals, t.addMSecs(qRound64(offset * 1000)), 1200);
    // The second save has a different length (1200) and different text fields, to show which
    // values the merge takes.
    engine.saveSessionToHistory(second,
                                {.patternsObserved = "new patterns", .suggestions = "suggestions"});
    // Both saves post a history update, whether the second merged or was added.
    QCOMPARE(posted.count(), 2);

    const auto history = rig.history();
    QCOMPARE(history.size(), merges ? 1 : 2);
    if (!merges) {
        // A new entry is appended, dated at the second session's end, without the first entry's
        // assessment.
        QCOMPARE(log.lines(), QStringList{"📱 Added new session to history: " + second.goal});
        QCOMPARE(history[1].overallAssessment, QString());
        QCOMPARE(history[1].sessionDate, *second.endTime);
        return;
    }
    QCOMPARE(log.lines(), QStringList{"📱 Updated existing session in history: " + second.goal});
    const SessionHistoryEntry& merged = history[0];
    // The merged entry keeps the first entry's id and date and takes the new length and goal list.
    QCOMPARE(merged.id, stored.id);
    QCOMPARE(merged.sessionDate, t);
    QCOMPARE(merged.duration, 1200.0);
    QCOMPARE(goalTexts(merged.goals), secondGoals); // statuses go with the old goals
    for (const SessionGoal& goal : merged.goals)
        QVERIFY(!goal.status);
    QCOMPARE(merged.overallAssessment, "assessment");  // empty never clears
    QCOMPARE(merged.patternsObserved, "new patterns"); // given text overwrites
    QCOMPARE(merged.suggestions, "suggestions");
    // Neither save gave motivation, so it stays empty.
    QCOMPARE(merged.motivation, QString());
    // The reflection from the first save survives, because the second gave none.
    QCOMPARE(merged.reflection, "reflection");
}

void TestSessionEngine::onlyTheFirstMatchingEntryMerges() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    const QDateTime t = rig.clock.now();
    engine.saveSessionToHistory(sessionWith({"a"}, t));
    // Two entries 400 s apart, too far apart to merge with each other.
    engine.saveSessionToHistory(sessionWith({"a"}, t.addSecs(400)));
    // 200 s from both: only the earlier entry in the list takes it. A session without an end
    // time is dated at the save.
    FocusSession open = sessionWith({"a"}, t);
    // With no end time, the save is dated at the clock: t + 200 s, which is 200 s from both
    // entries.
    open.endTime.reset();
    rig.clock.advance(200);
    engine.saveSessionToHistory(open, {.overallAssessment = "x"});
    const auto history = rig.history();
    QCOMPARE(history.size(), 2);
    // Only the earlier entry in the list takes the merge.
    QCOMPARE(history[0].overallAssessment, "x");
    QCOMPARE(history[1].overallAssessment, QString());

    // Stored JSON form: one row per entry, in stored order.
    const QList<QByteArray> rows = storedHistoryRows();
    QCOMPARE(rows.size(), 2);
    const QJsonObject entry = QJsonDocument::fromJson(rows[0]).object();
    // Each stored row is one JSON object with nine keys.
    QCOMPARE(entry.keys().size(), 9);
    // sessionDate is stored in reference seconds.
    QCOMPARE(entry["sessionDate"].toDouble(), referenceSeconds(t));
    // The id is stored in uppercase without braces.
    QCOMPARE(entry["id"].toString(), history[0].id.toString(QUuid::WithoutBraces).toUpper());
}

void TestSessionEngine::historyReflectionUpdate() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    engine.saveSessionToHistory(sessionWith({"a"}, rig.clock.now()), {.reflection = "old"});
    const QList<QByteArray> before = storedHistoryRows();
    QSignalSpy posted(&SessionNotifications::instance(),
                      &SessionNotifications::sessionHistoryUpdated);

    // An unknown id leaves the stored rows byte-for-byte unchanged.
    engine.updateHistoryReflection(QUuid::createUuid(), "nobody");
    QCOMPARE(storedHistoryRows(), before);
    // An empty string is applied and clears the reflection.
    engine.updateHistoryReflection(rig.history()[0].id, "");
    QCOMPARE(rig.history()[0].reflection, QString());
    // Neither call posts a history update.
    QCOMPARE(posted.count(), 0);
}

void TestSessionEngine::unreadableHistoryIsKeptAside() {
    // A history stored as one value, one of whose entries lacks a key: that entry is kept
    // aside, the others read, and the next save adds to them.
    Rig rig;
    QJsonArray array;
    for (const char* goal : {"a", "b", "c"}) {
        SessionHistoryEntry entry;
        // All three entries are dated an hour back, far outside the merge window of the later
        // save.
        entry.sessionDate = rig.clock.now().addSecs(-3600);
        entry.goals.append(SessionGoal{QUuid::createUuid(), goal, std::nullopt});
        entry.duration = 1500;
        array.append(entry.toJson());
    }
    // The middle entry loses one key, which makes it unreadable.
    QJsonObject damaged = array[1].toObject();
    damaged.remove("reflection");
    array[1] = damaged;
    // The whole history is written as one JSON array under a single key, not as rows.
    rig.store().set("SessionHistory", QJsonDocument(array).toJson());

    LogCapture log;
    SessionViewModel& engine = rig.make();
    QTRY_VERIFY(!engine.historyStore().isMoving()); // moved into rows on a worker
    QCOMPARE(goalTexts(engine.loadSessionHistory()[0].goals), QStringList{"a"});
    // The two readable entries remain, in their original order.
    QCOMPARE(engine.loadSessionHistory().size(), 2);
    engine.saveSessionToHistory(sessionWith({"d"}, rig.clock.now()));
    // The new save appends after the readable entries; the damaged one stays aside and is not
    // shown.
    QCOMPARE(rig.history().size(), 3);
    QCOMPARE(goalTexts(rig.history()[2].goals), QStringList{"d"});
    QCOMPARE(engine.historyStore().unreadableCount(), 1);
    // One warning for the one unreadable entry.
    QCOMPARE(log.linesStartingWith("⚠️").size(), 1);
}

void TestSessionEngine::restore_data() {
    QTest::addColumn<double>("startOffset"); // saved start relative to now, seconds
    QTest::addColumn<double>("duration");
    QTest::addColumn<QVariant>("active"); // TimerIsActive as stored; invalid = absent
    QTest::addColumn<QString>("goal");
    QTest::addColumn<QString>("outcome"); // "resumed", "recorded" or "nothing"
    QTest::addColumn<double>("remaining");

    // 600 s into a 1500 s run leaves 900.
    QTest::newRow("mid-countdown") << -600.0 << 1500.0 << QVariant(true) << "a, b"
                                   << "resumed" << 900.0;
    // A start 100 s in the future adds to the length: 1500 + 100 = 1600.
    QTest::newRow("future start") << 100.0 << 1500.0 << QVariant(true) << "a"
                                  << "resumed" << 1600.0;
    // Goal text that yields no pieces still resumes: 60 − 10 = 50.
    QTest::newRow("no usable goal pieces") << -10.0 << 60.0 << QVariant(true) << " , "
                                           << "resumed" << 50.0;
    // 2000 s is more than 1500 s, so the run is recorded instead of resumed.
    QTest::newRow("ran out while closed") << -2000.0 << 1500.0 << QVariant(true) << "a, b"
                                          << "recorded" << 0.0;
    // A zero-length countdown counts as already run out.
    QTest::newRow("zero length") << 0.0 << 0.0 << QVariant(true) << "a"
                                 << "recorded" << 0.0;
    // An infinite length is read as 0, so the countdown is recorded at once, dated at the saved
    // start.
    QTest::newRow("infinite length reads as none")
        << -5.0 << std::numeric_limits<double>::infinity() << QVariant(true) << "a"
        << "recorded" << 0.0;
    // Without the active flag, or with it false, nothing is restored and the keys stay.
    QTest::newRow("active flag absent") << -600.0 << 1500.0 << QVariant() << "a"
                                        << "nothing" << 0.0;
    QTest::newRow("not active") << -600.0 << 1500.0 << QVariant(false) << "a"
                                << "nothing" << 0.0;
}

void TestSessionEngine::restore() {
    QFETCH(double, startOffset);
    QFETCH(double, duration);
    QFETCH(QVariant, active);
    QFETCH(QString, goal);
    QFETCH(QString, outcome);
    QFETCH(double, remaining);
    Rig rig;
    // The offset is in seconds relative to the clock, converted to whole milliseconds.
    const QDateTime savedStart = rig.clock.now().addMSecs(qRound64(startOffset * 1000));
    rig.store().write({{"TimerStartTime", referenceSeconds(savedStart)},
                       {"TimerOriginalDuration", duration},
                       {"TimerIsActive", active},
                       {"TimerSessionGoal", goal}});
    // Capture starts before make(), because the restore runs in the constructor.
    LogCapture log;
    SessionViewModel& engine = rig.make();

    if (outcome == "nothing") {
        QVERIFY(!engine.currentSession() && !engine.countdown().isTimerActive());
        QVERIFY(rig.store().contains("TimerStartTime"));
        QVERIFY(log.linesStartingWith("📱 Restored").isEmpty());
        return;
    }
    if (outcome == "resumed") {
        QCOMPARE(engine.countdown().timeRemaining(), remaining);
        // Progress is remaining divided by the saved length, for example 900/1500.
        QCOMPARE(engine.countdown().progress(), remaining / duration);
        QVERIFY(engine.countdown().isTimerActive() && !engine.countdown().isTimerComplete());
        QVERIFY(engine.countdown().hasTimer());
        QCOMPARE(engine.currentSession()->goal, goal);
        QCOMPARE(engine.currentSession()->goals.size(), FocusSession::parseGoals(goal).size());
        // The restored session is a new record started now, not the saved start.
        QCOMPARE(engine.currentSession()->startTime, rig.clock.now());
        QVERIFY(rig.pendingIds().isEmpty()); // nothing scheduled again
        // A restore starts no background activity.
        QVERIFY(engine.findChildren<BackgroundActivity*>().isEmpty());
        QCOMPARE(rig.store().integer("SessionActive"), 1); // the first publication
        rig.tickAfter(1);
        QCOMPARE(engine.countdown().timeRemaining(), remaining - 1);
        // Ticks after a restore leave the saved start unchanged.
        QCOMPARE(rig.store().value("TimerStartTime")->toDouble(), referenceSeconds(savedStart));
        return;
    }
    const auto history = rig.history();
    QCOMPARE(history.size(), 1);
    // The infinite row is stored as 0 s.
    const double storedDuration = std::isfinite(duration) ? duration : 0.0;
    // Dated at saved start + length: a start 2000 s ago plus 1500 s gives a date 500 s before now.
    QCOMPARE(history[0].sessionDate, savedStart.addMSecs(qRound64(storedDuration * 1000)));
    QCOMPARE(history[0].duration, storedDuration);
    QCOMPARE(goalTexts(history[0].goals), goalTexts(FocusSession::parseGoals(goal)));
    QVERIFY(history[0].reflection.isEmpty());
    // The restore logs which goal it saved.
    QVERIFY(log.contains("📱 Restored completed session saved to history: " + goal));
    QVERIFY(!rig.hasCountdownKeys());
    QVERIFY(!engine.currentSession());
    QCOMPARE(engine.countdown().timeRemaining(), 0.0);
    QCOMPARE(engine.countdown().progress(), 1.0);
    QVERIFY(!engine.countdown().isTimerActive() && !engine.countdown().isTimerComplete());
}

void TestSessionEngine::pausedAtQuitResumesRunning() {
    Rig rig;
    SessionViewModel& first = rig.make();
    const FocusSession before = rig.start("a", 1500);
    rig.tickAfter(100);
    first.pauseTimer();
    // The countdown is still saved as active with its original start.
    rig.clock.advance(200); // paused, then quit and relaunched
    SessionViewModel& second = rig.make();
    QVERIFY(second.countdown().isTimerActive());
    // The relaunch resumes running, and the paused time counts as elapsed: 1500 − 100 − 200 =
    // 1200.
    QCOMPARE(second.countdown().timeRemaining(), 1200.0);
    // The relaunch creates a new record with a fresh id.
    QVERIFY(second.currentSession()->id != before.id);
}

void TestSessionEngine::ranOutWhileClosedMergesWithNaturalEnd() {
    Rig rig;
    rig.make();
    rig.start("a", 60);
    rig.tickAfter(61); // natural end one second late; the saved countdown stays
    // The relaunch's restore finds the run-out countdown and merges it into the natural end's
    // entry. One entry remains, and the keys are cleared.
    rig.make();
    QCOMPARE(rig.history().size(), 1);
    QVERIFY(!rig.hasCountdownKeys());
}

void TestSessionEngine::ranOutBeyondAnyDateKeepsHistoryReadable() {
    // A damaged saved length puts the end of the ran-out countdown beyond any date the
    // history can read back; storing it would make the whole history unreadable.
    Rig rig;
    rig.make().saveSessionToHistory(sessionWith({"kept"}, rig.clock.now()));
    // A saved length of −1e13 s.
    rig.store().write({{"TimerStartTime", referenceSeconds(rig.clock.now())},
                       {"TimerOriginalDuration", -1e13},
                       {"TimerIsActive", true},
                       {"TimerSessionGoal", "x"}});
    LogCapture log;
    // Restoring refuses to store that entry and logs one warning. It still clears the countdown
    // keys and leaves the existing entry readable.
    rig.make();
    const auto history = rig.history();
    QCOMPARE(history.size(), 1);
    QCOMPARE(goalTexts(history[0].goals), QStringList{"kept"});
    QCOMPARE(log.linesStartingWith("⚠️").size(), 1);
    QVERIFY(!rig.hasCountdownKeys());
}

void TestSessionEngine::sharedKeys_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("active");

    QTest::newRow("running") << "running" << true;
    QTest::newRow("paused") << "paused" << false;
    QTest::newRow("idle after end") << "ended" << false;
    QTest::newRow("after the natural end") << "completed" << false;
    // A session whose time has run out does not resume: nothing would count down.
    QTest::newRow("resumed after the natural end") << "completed+resumed" << false;
}

void TestSessionEngine::sharedKeys() {
    QFETCH(QString, state);
    QFETCH(bool, active);
    Rig rig;
    SessionViewModel& engine = rig.make();
    const FocusSession session = rig.start("a,b", 1500);
    QCOMPARE(rig.store().integer("SessionActive"), 0); // active from the next refresh on
    rig.tickAfter(100);
    engine.updateSharedData();
    // LastUpdate is stored in Unix seconds, unlike the reference seconds used for TimerStartTime.
    const double lastUpdate = rig.store().doubleValue("LastUpdate");
    QCOMPARE(lastUpdate, rig.clock.now().toMSecsSinceEpoch() / 1000.0);

    if (state == "paused")
        engine.pauseTimer();
    if (state == "ended")
        engine.endSession();
    if (state.startsWith("completed"))
        rig.tickAfter(1400);
    if (state.endsWith("resumed"))
        engine.resumeTimer();
    // Advancing one second makes a fresh LastUpdate differ from the earlier one.
    rig.clock.advance(1);
    LogCapture log;
    engine.updateSharedData();

    const auto sessionActive = rig.store().value("SessionActive");
    // SessionActive is stored as a 64-bit integer that also reads as a bool.
    QCOMPARE(sessionActive->typeId(), QMetaType::LongLong);
    QCOMPARE(sessionActive->toLongLong(), active ? 1 : 0);
    QVERIFY(rig.store().boolean("SessionActive") == active);
    if (!active) {
        QCOMPARE(*rig.store().string("SessionGoals"), QString());
        QCOMPARE(*rig.store().string("SessionId"), QString());
        for (const char* key : {"TimeRemaining", "SessionDuration", "SessionProgress"})
            QCOMPARE(rig.store().value(key)->toDouble(), 0.0);
        QCOMPARE(rig.store().doubleValue("LastUpdate"), lastUpdate); // not advanced
        QCOMPARE(log.lines(),
                 QStringList{"📱 Session data cleared: Active=0, Goals='', TimeRemaining=0"});
        return;
    }
    // Running shows 1500 − 100 = 1400. The extra second was not ticked, so the published value
    // follows the countdown's last tick, not the clock.
    const double remaining = state == "running" ? 1400.0 : 0.0;
    // "a,b" is published rejoined with ", ".
    QCOMPARE(*rig.store().string("SessionGoals"), "a, b");
    QCOMPARE(*rig.store().string("SessionId"), session.id.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(rig.store().doubleValue("TimeRemaining"), remaining);
    QCOMPARE(rig.store().doubleValue("SessionDuration"), 1500.0);
    QCOMPARE(rig.store().doubleValue("SessionProgress"), remaining / 1500.0);
    QCOMPARE(rig.store().doubleValue("LastUpdate"), rig.clock.now().toMSecsSinceEpoch() / 1000.0);
    // TimeRemaining is logged with one decimal place.
    QCOMPARE(log.lines(), QStringList{"📱 Session data updated: Active=1, Goals=a, b, "
                                      "TimeRemaining=" +
                                      QString(state == "running" ? "1400.0" : "0.0")});
}

void TestSessionEngine::goalsApiServesTheEngine() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    LogCapture log;
    // Starts the local HTTP server and logs the port it got.
    engine.setupHTTPServer();
    QVERIFY(engine.httpServer());
    const quint16 port = engine.httpServer()->getPort();
    QVERIFY(log.contains(
        QStringLiteral("📡 ORVNE Goals API available at: http://localhost:%1/goals").arg(port)));

    // Starts a session after the server is already up; the server must report it.
    const FocusSession session = rig.start("write, review", 1500);
    rig.tickAfter(10);

    // A raw HTTP/1.1 request over a TCP socket, to check the exact response bytes.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(
        QStringLiteral("GET /goals HTTP/1.1\r\nHost: localhost:%1\r\n\r\n").arg(port).toUtf8());
    QByteArray response;
    // Reads until the blank line after the headers is followed by a JSON body ending in a closing
    // brace.
    QTRY_VERIFY_WITH_TIMEOUT(
        (response += socket.readAll()).contains("\r\n\r\n{") && response.endsWith('}'), 5000);
    QVERIFY(response.startsWith("HTTP/1.1 200 OK\r\n"));
    const QJsonObject body =
        QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
    QCOMPARE(body["active"], QJsonValue(true));
    QCOMPARE(body["goals"].toString(), "write, review");
    QCOMPARE(body["sessionId"].toString(), session.id.toString(QUuid::WithoutBraces).toUpper());
    // 1500 − 10 = 1490.
    QCOMPARE(body["timeRemaining"].toDouble(), 1490.0);
}

void TestSessionEngine::goalsApiSessionData() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    // While idle the JSON has exactly five keys, listed in sorted order.
    QJsonObject idle = engine.getCurrentSessionGoals();
    QCOMPARE(idle.keys(),
             (QStringList{"active", "duration", "goals", "sessionId", "timeRemaining"}));

    const FocusSession session = rig.start("x, y", 1500);
    rig.tickAfter(100);
    const QJsonObject running = engine.getCurrentSessionGoals();
    // A running session adds progress and startTime to the five idle keys, making seven.
    QCOMPARE(running.size(), 7);
    QCOMPARE(running["active"], QJsonValue(true));
    QCOMPARE(running["goals"].toString(), "x, y");
    QCOMPARE(running["sessionId"].toString(), session.id.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(running["timeRemaining"].toDouble(), 1400.0);
    QCOMPARE(running["duration"].toDouble(), 1500.0);
    // Progress is 1400/1500 ≈ 0.9333.
    QVERIFY(qAbs(running["progress"].toDouble() - 0.9333) < 1e-3);
    // startTime is in Unix seconds and keeps kStart's 0.4 fraction.
    QCOMPARE(running["startTime"].toDouble(), kStart.toMSecsSinceEpoch() / 1000.0);

    // While paused the JSON returns to the five-key idle form.
    engine.pauseTimer();
    idle = engine.getCurrentSessionGoals();
    QCOMPARE(idle.size(), 5);
    QCOMPARE(idle["active"], QJsonValue(false));
    // The idle timeRemaining is an integer 0, not a double.
    QCOMPARE(idle["timeRemaining"].toVariant().typeId(), QMetaType::LongLong);
    QCOMPARE(idle["duration"].toInteger(), 0);
    QCOMPARE(idle["goals"].toString(), QString());
}

void TestSessionEngine::updateSessionDuration_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("accepted");

    // 300 and 10800 s are the inclusive bounds.
    QTest::newRow("5 min") << 300.0 << true;
    QTest::newRow("180 min") << 10800.0 << true;
    QTest::newRow("25 min 10 s") << 1510.0 << true;
    // Anything just past either bound is refused.
    QTest::newRow("just under 5 min") << 299.9 << false;
    QTest::newRow("just over 180 min") << 10800.1 << false;
    // NaN and infinity are refused as well.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << false;
}

void TestSessionEngine::updateSessionDuration() {
    QFETCH(double, duration);
    QFETCH(bool, accepted);
    Rig rig;
    SessionViewModel& engine = rig.make();
    QSignalSpy changed(&engine, &SessionViewModel::userPreferencesChanged);
    QCOMPARE(engine.updateSessionDuration(duration), accepted);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    // The preferences are written only when a value is accepted.
    QCOMPARE(rig.store().contains("UserPreferences"), accepted);
    // A refused value leaves the default at 1500.
    QCOMPARE(engine.userPreferences().defaultDuration, accepted ? duration : 1500.0);
    if (accepted)
        QCOMPARE(UserPreferences::load().defaultDuration, duration);
}

void TestSessionEngine::formattedDuration_data() {
    QTest::addColumn<QVariant>("duration"); // invalid: use the preferences' default
    QTest::addColumn<QString>("text");

    // 3725 s is 1 h 2 min 5 s.
    QTest::newRow("3725") << QVariant(3725.0) << "01:02:05";
    QTest::newRow("default") << QVariant() << "00:25:00";
    // Fractional seconds are truncated, not rounded.
    QTest::newRow("59.9") << QVariant(59.9) << "00:00:59";
    // The hours field is not limited to two digits.
    QTest::newRow("100 hours") << QVariant(360000.0) << "100:00:00";
}

void TestSessionEngine::formattedDuration() {
    QFETCH(QVariant, duration);
    QFETCH(QString, text);
    Rig rig;
    SessionViewModel& engine = rig.make();
    // An invalid QVariant becomes nullopt, which selects the preferences' default of 1500 s
    // (00:25:00).
    QCOMPARE(engine.formattedDuration(duration.isValid() ? std::optional(duration.toDouble())
                                                         : std::nullopt),
             text);
}

void TestSessionEngine::goalAndReflectionOperations() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    engine.saveGoal("something");
    engine.saveGoal("");
    // Saving an empty goal overwrites the earlier one; the stored value is empty while the
    // preferences key stays.
    QCOMPARE(engine.loadLastGoal(), QString());
    QVERIFY(rig.store().contains("UserPreferences"));

    QSignalSpy sessionChanged(&engine, &SessionViewModel::currentSessionChanged);
    // Without a session, the reflection goes to the preferences only and currentSessionChanged is
    // not emitted.
    engine.saveReflection("no session");
    QCOMPARE(sessionChanged.count(), 0);
    QCOMPARE(UserPreferences::load().lastReflection, "no session");
    QCOMPARE(engine.loadLastReflection(), "no session");

    rig.start("a", 1500);
    // During a session the reflection is set on the current record, and no history entry is
    // stored.
    engine.saveReflection("during");
    QCOMPARE(engine.currentSession()->reflection, "during");
    QVERIFY(rig.history().isEmpty());
}

void TestSessionEngine::goalStatuses() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    engine.updateGoalStatuses(QHash<QUuid, GoalStatus>{}); // no session: nothing
    rig.start("a, b, c", 1500);
    const auto goals = engine.currentSession()->goals;
    QSignalSpy changed(&engine, &SessionViewModel::currentSessionChanged);

    // Even an empty map emits currentSessionChanged once.
    engine.updateGoalStatuses(QHash<QUuid, GoalStatus>{});
    QCOMPARE(changed.count(), 1);
    // The id that belongs to no goal is ignored.
    engine.updateGoalStatuses(
        {{goals[0].id, GoalStatus::completed}, {QUuid::createUuid(), GoalStatus::notCompleted}});
    // The QVariantMap form takes an uppercase id string and a snake_case status name.
    engine.updateGoalStatuses(
        QVariantMap{{goals[1].id.toString(QUuid::WithoutBraces).toUpper(), "partially_completed"}});
    const auto updated = engine.currentSession()->goals;
    QCOMPARE(updated[0].status, GoalStatus::completed); // kept from the earlier call
    QCOMPARE(updated[1].status, GoalStatus::partiallyCompleted);
    QVERIFY(!updated[2].status);
    // Goal ids are preserved through the updates.
    QCOMPARE(updated[0].id, goals[0].id);

    // Statuses reach the history with the session.
    engine.endSession();
    // The statuses reach the stored history through endSession.
    QCOMPARE(rig.history()[0].goals[1].status, GoalStatus::partiallyCompleted);
}

void TestSessionEngine::placeholders() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    const QStringList all = {
        "Write your goal here...", "What's your main objective for this session?",
        "What would make this session successful?", "What's the one thing you want to accomplish?",
        "Set a clear intention for your work..."};
    QSet<QString> seen;
    // 200 draws are expected to show all five texts and nothing else.
    for (int i = 0; i < 200; ++i)
        seen.insert(engine.getRandomPlaceholder());
    QCOMPARE(seen, QSet<QString>(all.begin(), all.end()));
}

void TestSessionEngine::zeroLengthCountdownPublishesNoNaN() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a", 0);
    // Published before any tick, the zero-length countdown gives a progress value that is not NaN,
    // and the key is present.
    engine.updateSharedData();
    QVERIFY(!std::isnan(rig.store().doubleValue("SessionProgress")));
    QVERIFY(rig.store().contains("SessionProgress"));
    // A tick at zero elapsed completes the countdown and stores one entry.
    rig.tickAfter(0);
    QVERIFY(!std::isnan(engine.countdown().progress()));
    QVERIFY(engine.countdown().isTimerComplete());
    QCOMPARE(rig.history().size(), 1);
    // Resuming after the end, then publishing, gives a progress of 0.0.
    engine.resumeTimer();
    engine.updateSharedData();
    QCOMPARE(rig.store().value("SessionProgress")->toDouble(), 0.0);
    QVERIFY(!std::isnan(engine.getCurrentSessionGoals()["progress"].toDouble()));
}

void TestSessionEngine::wakeResyncOfZeroLengthCountdownGivesNoNaN() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    rig.start("a", 0);
    // Until a tick or resync, the zero-length countdown still reads as active.
    QVERIFY(engine.countdown().isTimerActive());
    // Every value the screens are shown, not only the last one.
    QList<double> shown;
    // Records every emitted value, so a transient NaN would also be caught.
    connect(&engine.countdown(), &Countdown::progressChanged, &engine,
            [&] { shown.append(engine.countdown().progress()); });
    rig.clock.advance(5);
    // The wake resync must complete the countdown and show only 0.0 along the way.
    Q_EMIT rig.events.didWake();
    QTRY_VERIFY(engine.countdown().isTimerComplete());
    QVERIFY(!shown.isEmpty());
    for (double value : shown)
        QCOMPARE(value, 0.0);
    QCOMPARE(engine.countdown().timeRemaining(), 0.0);
    QCOMPARE(rig.history().size(), 1);
}

void TestSessionEngine::nonFiniteDurationsAreRefused() {
    Rig rig;
    SessionViewModel& engine = rig.make();
    const FocusSession running = rig.start("kept", 1500);
    engine.saveSessionToHistory(sessionWith({"x"}, rig.clock.now()));
    // A snapshot of the stored rows, to compare byte-for-byte after each refused save.
    const QList<QByteArray> history = storedHistoryRows();

    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        LogCapture log;
        // A NaN or infinite length is refused. The running session and its saved goal remain.
        engine.startSession(engine.createSession("bad", bad));
        QCOMPARE(engine.currentSession()->id, running.id); // the running one goes on
        QVERIFY(engine.countdown().isTimerActive());
        QCOMPARE(engine.countdown().timeRemaining(), 1500.0);
        QCOMPARE(*rig.store().string("TimerSessionGoal"), "kept");

        QSignalSpy posted(&SessionNotifications::instance(),
                          &SessionNotifications::sessionHistoryUpdated);
        // Saving a session with the same bad length leaves the stored rows untouched.
        engine.saveSessionToHistory(sessionWith({"x"}, rig.clock.now(), bad));
        QCOMPARE(storedHistoryRows(), history);
        // Two warnings for each bad value: one from the start and one from the save.
        QCOMPARE(log.linesStartingWith("⚠️").size(), 2);
        QCOMPARE(posted.count(), 0); // nothing was written, so nothing is announced
    }
}

// Runs without a GUI application object. The .moc include supplies the meta-object code for both
// Q_OBJECT classes in this file.
QTEST_GUILESS_MAIN(TestSessionEngine)
#include "tst_session_engine.moc"
