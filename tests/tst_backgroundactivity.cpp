/*
 * Checks three platform helpers with Qt Test. A BackgroundActivity runs scheduled work only on a
 * later event-loop turn, and turns repeated, cross-thread completion reports into one finished
 * signal. invalidate, or destroying the activity, makes pending work and late completions do
 * nothing. Haptics counts its cues and remembers the last one until reset.
 */
#include "Platform/BackgroundActivity.h"
#include "Platform/Haptics.h"
#include "support/Patience.h"

#include <QtTest>

#include <thread>

class TestBackgroundActivity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsOnTheNextTurnAndFinishesOnce();
    void invalidateDropsWorkAndPendingFinish();
    void hapticsRecordTheLastCue();
};

void TestBackgroundActivity::runsOnTheNextTurnAndFinishesOnce() {
    BackgroundActivity activity(QStringLiteral("com.orvne.timer"));
    QSignalSpy finished(&activity, &BackgroundActivity::finished);
    std::function<void()> finish;
    activity.schedule([&](std::function<void()> done) { finish = std::move(done); });
    QVERIFY(!finish); // never inside schedule()
    // schedule only queues the work, so QTRY_VERIFY spins the event loop until the work has run
    // and handed over its completion callable.
    QTRY_VERIFY(bool(finish));
    QVERIFY(!activity.isFinished());

    // Reported from another thread, twice: one finish, on the activity's thread.
    std::thread([&] {
        finish();
        finish();
    }).join();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(activity.isFinished());
    // Waiting lets a queued second finished signal arrive if one was posted, so the count below
    // would catch it.
    QTest::qWait(20);
    QCOMPARE(finished.count(), 1);
}

void TestBackgroundActivity::invalidateDropsWorkAndPendingFinish() {
    BackgroundActivity neverRun(QStringLiteral("a"));
    bool ran = false;
    // This work must never run, because invalidate comes before the event loop gets a turn.
    neverRun.schedule([&](std::function<void()>) { ran = true; });
    neverRun.invalidate();

    BackgroundActivity dropped(QStringLiteral("b"));
    QSignalSpy finished(&dropped, &BackgroundActivity::finished);
    std::function<void()> finish;
    dropped.schedule([&](std::function<void()> done) { finish = std::move(done); });
    QTRY_VERIFY(bool(finish));
    dropped.invalidate();
    // A completion reported after invalidate must neither emit finished nor mark the activity
    // finished.
    finish();

    QTest::qWait(20);
    QVERIFY(!ran);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!dropped.isFinished());

    // A finish that outlives its activity is harmless.
    auto gone = std::make_unique<BackgroundActivity>(QStringLiteral("c"));
    gone->schedule([&](std::function<void()> done) { finish = std::move(done); });
    // Cleared so the wait below sees the callable from this activity, not the stale one left over
    // from the dropped activity.
    finish = {};
    QTRY_VERIFY(bool(finish));
    gone.reset();
    finish();
}

void TestBackgroundActivity::hapticsRecordTheLastCue() {
    // The count persists across calls, so earlier cues may already be counted; only at least one
    // is certain here.
    Haptics::perform();
    QCOMPARE_GE(Haptics::performedCount(), 1);
    // A reset forgets every earlier cue, so a test sees only its own.
    Haptics::reset();
    QCOMPARE(Haptics::performedCount(), 0);
    QVERIFY(!Haptics::lastCue());
    Haptics::perform(Haptics::Pattern::LevelChange);
    Haptics::perform(Haptics::Pattern::LevelChange);
    QCOMPARE(Haptics::performedCount(), 2);
    QCOMPARE(Haptics::lastCue(), Haptics::Pattern::LevelChange);
}

QTEST_GUILESS_MAIN(TestBackgroundActivity)
#include "tst_backgroundactivity.moc"
