// The focus-session flow's controllers: the duration choice (sheet and inline picker), the
// goal and reflection sheets, the orb's appearance and pulse, and the Timer screen's
// sequencing over the real session engine, driven by a manual clock and manual delays.
#include "Models/FocusSession.h"
#include "Models/UserPreferences.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/DelayScheduler.h"
#include "Platform/Haptics.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Timer/DurationChoice.h"
#include "Views/Timer/GlowingOrbModel.h"
#include "Views/Timer/OrbPulse.h"
#include "Views/Timer/SessionNotesController.h"
#include "Views/Timer/SessionReflectionController.h"
#include "Views/Timer/TimerScreenController.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QDateTime kStart(QDate(2026, 3, 2), QTime(10, 0, 0), Qt::LocalTime);
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A fresh store, a manual clock and manual delays, the real engine and its Timer
// controller, shown as the Timer tab is at launch.
struct Flow {
    ScopedDataHome home;
    ManualClock clock{kStart.toUTC()};
    ManualDelayScheduler delays;
    PrivateBus bus;
    std::unique_ptr<UserNotifications> notifications;
    SystemEvents events{QDBusConnection(QStringLiteral("no-system-bus"))};
    std::unique_ptr<SessionViewModel> engine;
    TimerScreenController* timer = nullptr;

    explicit Flow(const QString& lastGoal = QString(), double defaultDuration = 1500) {
        UserPreferences preferences;
        preferences.lastGoal = lastGoal;
        preferences.defaultDuration = defaultDuration;
        preferences.hasCompletedOnboarding = true;
        preferences.save();
        notifications = std::make_unique<UserNotifications>(bus.connect("app"), clock);
        engine =
            std::make_unique<SessionViewModel>(clock, Defaults::standard(), *notifications, events);
        timer = TimerScreenController::of(engine.get(), events, delays);
        timer->setShown(true);
        Haptics::reset();
    }
    ~Flow() {
        engine.reset();
        notifications.reset();
    }
    DurationChoice& choice() const { return *timer->durationChoice(); }
    SessionNotesController& notes() const { return *timer->sessionNotes(); }
    SessionReflectionController& reflection() const { return *timer->sessionReflection(); }
    void tickAfter(double seconds) {
        clock.advance(seconds);
        engine->tick();
    }
    // "Start Session", a preset, "Continue", the 0.3 s delay, the goal, the arrow.
    bool startSession(const QString& goal, int minutes) {
        timer->startSessionPressed();
        choice().tapPreset(minutes);
        if (!choice().pressContinue() || delays.pendingDelays() != QList<double>{0.3})
            return false;
        delays.fireNext();
        notes().setSessionGoal(goal);
        notes().start();
        return engine->isTimerActive();
    }
    QList<SessionHistoryEntry> history() const { return engine->loadSessionHistory(); }
    QString goalId(int row) const {
        return reflection()
            .goals()
            ->data(reflection().goals()->index(row), GoalEvaluationModel::GoalIdRole)
            .toString();
    }
    QString statusOf(int row) const {
        return reflection()
            .goals()
            ->data(reflection().goals()->index(row), GoalEvaluationModel::StatusRole)
            .toString();
    }
};

} // namespace

class TestTimerFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void customDurationValidation_data();
    void customDurationValidation();
    void formatDuration_data();
    void formatDuration();
    void formatTime_data();
    void formatTime();
    void presetSelectionAndPrefill_data();
    void presetSelectionAndPrefill();
    void orbAppearance_data();
    void orbAppearance();
    void orbPulseFollowsActivityAndPause();
    void orbPulseTimingAndSteps();

    void sheetCustomEntryMessagesAndSet();
    void sheetContinueAsksTheEngine();
    void inlinePickerStoresEachAcceptedChoice();

    void wholeSessionOnTheEngine();
    void naturalEndOpensReflectionAfterHalfASecond();
    void closingSheetsStartsAndEndsNothing();
    void countdownEndingOnAnotherTabOpensReflectionOnReturn();
    void pausedSessionShowsRemainingTimeAfterReturn();
    void reflectionPresentedAgainStartsFromWhatTheSessionCarries();
    void goalSheetStoresTheTextAsTyped();
    void goalSheetDropsFocusAfterReactivation();
    void reflectionWithoutGoalsNeedsText();
    void aSessionInProgressIsNeverReplaced();
    void controllerLivesAsLongAsTheEngine();
};

// ---- Tables ----

void TestTimerFlow::customDurationValidation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("Please enter a valid number");
    const QString low = QStringLiteral("Duration must be at least 5 minutes");
    const QString high = QStringLiteral("Duration must be at most 180 minutes");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("4") << "4" << low;
    QTest::newRow("0") << "0" << low;
    QTest::newRow("-10") << "-10" << low;
    QTest::newRow("5") << "5"
                       << "";
    QTest::newRow("180") << "180"
                         << "";
    QTest::newRow("181") << "181" << high;
    QTest::newRow("007") << "007"
                         << "";
    QTest::newRow("+45") << "+45"
                         << "";
    QTest::newRow("045") << "045"
                         << "";
    QTest::newRow("int64 max") << "9223372036854775807" << high;
    QTest::newRow("int64 min") << "-9223372036854775808" << low;
    QTest::newRow("above int64") << "9223372036854775808" << invalid;
    QTest::newRow("below int64") << "-9223372036854775809" << invalid;
    QTest::newRow("twenty nines") << "99999999999999999999" << invalid;
    QTest::newRow("abc") << "abc" << invalid;
    QTest::newRow("12.5") << "12.5" << invalid;
    QTest::newRow("leading blank") << " 30" << invalid;
    QTest::newRow("trailing blank") << "30 " << invalid;
    QTest::newRow("inner blank") << "3 0" << invalid;
    QTest::newRow("tab") << "\t30" << invalid;
    QTest::newRow("grouped") << "1,000" << invalid;
    QTest::newRow("sign only") << "+" << invalid;
    QTest::newRow("minus only") << "-" << invalid;
    QTest::newRow("two signs") << "+-5" << invalid;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0663\u0660") << invalid;
    QTest::newRow("full-width digits") << QStringLiteral("\uFF13\uFF10") << invalid;
    QTest::newRow("superscript digit") << QStringLiteral("3\u00B2") << invalid;
}

void TestTimerFlow::customDurationValidation() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(DurationChoice::validationMessage(text), message);

    // The same rule decides "Set": only 5 to 180 is taken, as minutes x 60.
    Flow flow;
    DurationChoice& choice = flow.choice();
    flow.timer->startSessionPressed();
    choice.toggleCustomInput();
    choice.setCustomDuration(text);
    QCOMPARE(choice.customInputError(), message);
    choice.pressSet();
    const auto value = DurationChoice::parseInteger(text);
    if (message.isEmpty() && value) {
        QCOMPARE(flow.timer->selectedDuration(), double(*value) * 60.0);
        QCOMPARE(choice.customInputError(), QString());
    } else if (message.isEmpty()) {
        QCOMPARE(choice.customInputError(),
                 QStringLiteral("Please enter a number between 5 and 180"));
        QCOMPARE(flow.timer->selectedDuration(), 1500.0);
    } else {
        QCOMPARE(choice.customInputError(), message); // "Set" is disabled: nothing happens
        QCOMPARE(flow.timer->selectedDuration(), 1500.0);
    }
}

void TestTimerFlow::formatDuration_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "0 minutes";
    QTest::newRow("59") << 59.0 << "0 minutes";
    QTest::newRow("60") << 60.0 << "1 minute";
    QTest::newRow("1500") << 1500.0 << "25 minutes";
    QTest::newRow("1530") << 1530.0 << "25 minutes";
    QTest::newRow("3599") << 3599.0 << "59 minutes";
    QTest::newRow("3600") << 3600.0 << "1 hour 0 minutes";
    QTest::newRow("3660") << 3660.0 << "1 hour 1 minute";
    QTest::newRow("5400") << 5400.0 << "1 hour 30 minutes";
    QTest::newRow("7200") << 7200.0 << "2 hours 0 minutes";
    QTest::newRow("10800") << 10800.0 << "3 hours 0 minutes";
    QTest::newRow("NaN") << notANumber << "0 minutes";
    QTest::newRow("+inf") << inf << "0 minutes";
    QTest::newRow("-inf") << -inf << "0 minutes";
    QTest::newRow("beyond 64 bits") << 1e19 << "0 minutes";
    QTest::newRow("largest below 2^63")
        << 9223372036854774784.0 << "2562047788015215 hours 13 minutes";
}

void TestTimerFlow::formatDuration() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(DurationChoice::formatDuration(seconds), text);
}

void TestTimerFlow::formatTime_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "00:00:00";
    QTest::newRow("59.9") << 59.9 << "00:00:59";
    QTest::newRow("1500") << 1500.0 << "00:25:00";
    QTest::newRow("3599") << 3599.0 << "00:59:59";
    QTest::newRow("3600") << 3600.0 << "01:00:00";
    QTest::newRow("10800") << 10800.0 << "03:00:00";
    QTest::newRow("100 hours") << 360000.0 << "100:00:00";
    QTest::newRow("NaN") << notANumber << "00:00:00";
    QTest::newRow("+inf") << inf << "00:00:00";
    QTest::newRow("negative") << -5.0 << "00:00:00";
    QTest::newRow("beyond 64 bits") << 1e19 << "00:00:00";
}

void TestTimerFlow::formatTime() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(TimerScreenController::formatTime(seconds), text);
}

void TestTimerFlow::presetSelectionAndPrefill_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("customShown");
    QTest::addColumn<QString>("prefill");
    QTest::addColumn<QString>("shownText");
    QTest::newRow("1500") << 1500.0 << 25 << false << ""
                          << "25 minutes";
    QTest::newRow("1530") << 1530.0 << 25 << false << ""
                          << "25 minutes";
    QTest::newRow("1800") << 1800.0 << 0 << true << "30"
                          << "30 minutes";
    QTest::newRow("3600") << 3600.0 << 60 << false << ""
                          << "1 hour 0 minutes";
    QTest::newRow("5400") << 5400.0 << 0 << true << "90"
                          << "1 hour 30 minutes";
    QTest::newRow("60") << 60.0 << 0 << true << "1"
                        << "1 minute";
    QTest::newRow("NaN") << notANumber << 0 << false << ""
                         << "0 minutes";
    QTest::newRow("+inf") << inf << 0 << false << ""
                          << "0 minutes";
    QTest::newRow("beyond 64 bits of minutes") << 1e21 << 0 << false << ""
                                               << "0 minutes";
}

void TestTimerFlow::presetSelectionAndPrefill() {
    QFETCH(double, seconds);
    QFETCH(int, preset);
    QFETCH(bool, customShown);
    QFETCH(QString, prefill);
    QFETCH(QString, shownText);
    // The sheet over the screen's duration, and the inline picker over its own.
    Flow flow;
    flow.timer->setSelectedDuration(seconds);
    flow.timer->startSessionPressed();
    DurationChoice picker;
    picker.setMode(DurationChoice::Mode::Inline);
    picker.setSessionViewModel(flow.engine.get());
    picker.setSelectedDuration(seconds);
    picker.appear();
    for (DurationChoice* choice : {&flow.choice(), &picker}) {
        QCOMPARE(choice->selectedPreset(), preset);
        QCOMPARE(choice->showCustomInput(), customShown);
        QCOMPARE(choice->customDuration(), prefill);
        QCOMPARE(choice->customInputError(), QString()); // the prefill is not validated
        QCOMPARE(choice->selectedDurationText(), shownText);
    }
    // Nothing was stored by coming on screen.
    QCOMPARE(UserPreferences::load().defaultDuration, 1500.0);
    // "Set" on the prefill validates it then.
    picker.pressSet();
    if (prefill == QStringLiteral("1"))
        QCOMPARE(picker.customInputError(),
                 QStringLiteral("Please enter a number between 5 and 180"));
}

void TestTimerFlow::orbAppearance_data() {
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<double>("glow");
    QTest::addColumn<QString>("color");
    QTest::newRow("0") << 0.0 << false << 80.0 << 0.3 << 10.0 << "blue";
    QTest::newRow("0.1 (set-up)") << 0.1 << false << 92.0 << 0.37 << 14.0 << "blue";
    QTest::newRow("just below 0.3") << 0.2999 << false << 115.988 << 0.50993 << 21.996 << "blue";
    QTest::newRow("0.3") << 0.3 << false << 116.0 << 0.51 << 22.0 << "cyan";
    QTest::newRow("just below 0.7") << 0.6999 << false << 163.988 << 0.78993 << 37.996 << "cyan";
    QTest::newRow("0.7") << 0.7 << false << 164.0 << 0.79 << 38.0 << "yellow";
    QTest::newRow("1") << 1.0 << false << 200.0 << 1.0 << 50.0 << "yellow";
    QTest::newRow("1.5 not clamped") << 1.5 << false << 260.0 << 1.35 << 70.0 << "yellow";
    QTest::newRow("0.5 paused") << 0.5 << true << 112.0 << 0.39 << 15.0 << "orange";
    QTest::newRow("0 paused") << 0.0 << true << 64.0 << 0.18 << 5.0 << "orange";
    QTest::newRow("1 paused") << 1.0 << true << 160.0 << 0.6 << 25.0 << "orange";
}

void TestTimerFlow::orbAppearance() {
    QFETCH(double, progress);
    QFETCH(bool, paused);
    QFETCH(double, size);
    QFETCH(double, intensity);
    QFETCH(double, glow);
    QFETCH(QString, color);
    GlowingOrbModel orb;
    orb.setProgress(progress);
    orb.setIsPaused(paused);
    QVERIFY(qFuzzyCompare(orb.orbSize(), size));
    QVERIFY(qFuzzyCompare(orb.glowIntensity(), intensity));
    QVERIFY(qFuzzyCompare(orb.glowRadius(), glow));
    QCOMPARE(orb.colorName(), color);
    // A progress that is not a number draws yellow.
    QCOMPARE(GlowingOrbModel::appearance(notANumber, false).colorName, QStringLiteral("yellow"));
}

void TestTimerFlow::orbPulseFollowsActivityAndPause() {
    GlowingOrbModel orb;
    // Inputs set before the orb comes on screen start nothing; coming on screen does,
    // whatever they say (the set-up orb and a paused orb pulse too).
    orb.setIsActive(true);
    orb.setIsActive(false);
    orb.setIsPaused(true);
    QVERIFY(!orb.pulsing());
    orb.appear();
    QVERIFY(orb.pulsing());
    QCOMPARE(orb.colorName(), QStringLiteral("orange"));

    // Resuming: active on, then paused off; the second finds the pulse already on.
    orb.setIsActive(true);
    QVERIFY(orb.pulsing());
    orb.setIsPaused(false);
    QVERIFY(orb.pulsing());
    // Pausing: active off stops with the 0.5 s ease-out; paused on finds it off already.
    orb.setIsActive(false);
    QVERIFY(!orb.pulsing());
    QCOMPARE(orb.pulseStopDuration(), GlowingOrbModel::stopWhenInactive);
    orb.setIsPaused(true);
    QCOMPARE(orb.pulseStopDuration(), GlowingOrbModel::stopWhenInactive);
    // Paused alone stops with 0.3 s; un-pausing while inactive starts nothing.
    orb.setIsPaused(false);
    QVERIFY(!orb.pulsing());
    orb.setIsActive(true);
    QVERIFY(orb.pulsing());
    orb.setIsPaused(true);
    QVERIFY(!orb.pulsing());
    QCOMPARE(orb.pulseStopDuration(), GlowingOrbModel::stopWhenPaused);
    // The same value again is no change.
    orb.setIsPaused(true);
    orb.setIsActive(true);
    QVERIFY(!orb.pulsing());
}

void TestTimerFlow::orbPulseTimingAndSteps() {
    qint64 now = 0;
    OrbPulse pulse;
    pulse.setClock([&now] { return now; });
    pulse.setSize(100);
    pulse.setPulsing(true);
    pulse.setRunning(true);
    const auto at = [&](qint64 time) {
        now = time;
        return pulse.value();
    };
    // 2 s up to 1.05 and 2 s back, eased in and out, forever.
    const QList<std::pair<qint64, double>> curve = {{0, 1.0},     {500, 1.00625}, {1000, 1.025},
                                                    {2000, 1.05}, {3000, 1.025},  {4000, 1.0},
                                                    {6000, 1.05}, {8000, 1.0},    {401000, 1.025}};
    for (const auto& [time, value] : curve)
        QVERIFY2(qFuzzyCompare(at(time), value), qPrintable(QString::number(time)));

    // The drawn scale moves a whole pixel of the size at a time, and the pulse wakes only
    // when it does: ten steps a round trip for a 100-pixel disc.
    now = 0;
    pulse.setClock([&now] { return now; });
    QCOMPARE(pulse.scale(), 1.0);
    QList<double> scales;
    while (pulse.nextStep() > 0 && pulse.nextStep() <= 4000) {
        now = pulse.nextStep() - 1;
        pulse.step();
        QCOMPARE(pulse.scale(), scales.isEmpty() ? 1.0 : scales.last());
        now += 1;
        pulse.step();
        scales.append(pulse.scale());
    }
    const QList<double> expected = {1.01, 1.02, 1.03, 1.04, 1.05, 1.04, 1.03, 1.02, 1.01, 1.0};
    QCOMPARE(scales.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(qFuzzyCompare(scales[i], expected[i]), qPrintable(QString::number(i)));

    // Out of sight it holds still and wakes for nothing; back in sight it swells again.
    now = 6000;
    pulse.step();
    pulse.setRunning(false);
    QCOMPARE(pulse.nextStep(), -1);
    QVERIFY(qFuzzyCompare(at(6600), 1.05));
    pulse.setRunning(true);
    QVERIFY(pulse.nextStep() > 8600);

    // Stopping settles back to 1 with an ease-out over the stop time, then rests.
    now = 7000;
    pulse.setPulsing(false);
    QCOMPARE(pulse.settleDuration(), 500);
    pulse.setSettleDuration(300);
    const double from = pulse.value();
    QVERIFY(qFuzzyCompare(at(7150), from + (1.0 - from) * 0.75));
    QVERIFY(qFuzzyCompare(at(7300), 1.0));
    pulse.step();
    QCOMPARE(pulse.scale(), 1.0);
    QCOMPARE(pulse.nextStep(), -1);
}

// ---- Duration choice ----

void TestTimerFlow::sheetCustomEntryMessagesAndSet() {
    Flow flow;
    DurationChoice& choice = flow.choice();
    flow.timer->startSessionPressed();
    QVERIFY(!choice.showCustomInput());

    // A message stays until the text changes, a preset is tapped or the row is closed.
    choice.toggleCustomInput();
    choice.setCustomDuration(QStringLiteral("4"));
    QCOMPARE(choice.customInputError(), QStringLiteral("Duration must be at least 5 minutes"));
    choice.tapPreset(45);
    QCOMPARE(flow.timer->selectedDuration(), 2700.0);
    QCOMPARE(flow.timer->timeText(), QStringLiteral("00:45:00"));
    QVERIFY(!choice.showCustomInput());
    QCOMPARE(choice.customInputError(), QString());
    choice.toggleCustomInput();
    QCOMPARE(choice.customDuration(), QStringLiteral("4")); // kept, shown without message
    QCOMPARE(choice.customInputError(), QString());
    choice.pressSet();
    QCOMPARE(choice.customInputError(), QStringLiteral("Please enter a number between 5 and 180"));
    choice.setCustomDuration(QStringLiteral("181"));
    QCOMPARE(choice.customInputError(), QStringLiteral("Duration must be at most 180 minutes"));
    choice.toggleCustomInput(); // closing clears the message, keeps the duration
    QCOMPARE(choice.customInputError(), QString());
    QCOMPARE(flow.timer->selectedDuration(), 2700.0);

    // "Set" with a preset's minutes selects that preset; the row stays open.
    choice.toggleCustomInput();
    choice.setCustomDuration(QStringLiteral("15"));
    choice.pressSet();
    QCOMPARE(choice.selectedPreset(), 15);
    QVERIFY(choice.showCustomInput());
    QCOMPARE(choice.customDuration(), QStringLiteral("15"));
    // An empty field clears the message; "Set" then refuses it.
    choice.setCustomDuration(QString());
    QCOMPARE(choice.customInputError(), QString());
    choice.pressSet();
    QCOMPARE(choice.customInputError(), QStringLiteral("Please enter a number between 5 and 180"));
    choice.setCustomDuration(QStringLiteral("180"));
    choice.pressSet();
    QCOMPARE(flow.timer->selectedDuration(), 10800.0);
    QCOMPARE(choice.selectedDurationText(), QStringLiteral("3 hours 0 minutes"));
    QCOMPARE(flow.timer->timeText(), QStringLiteral("03:00:00"));

    // The sheet stores nothing and plays no cue before "Continue".
    QCOMPARE(UserPreferences::load().defaultDuration, 1500.0);
    QCOMPARE(Haptics::performedCount(), 0);

    // A new presentation starts over: row hidden, field empty, no message.
    flow.timer->setShowDurationSelection(false);
    flow.timer->setSelectedDuration(1500);
    flow.timer->startSessionPressed();
    QVERIFY(!choice.showCustomInput());
    QCOMPARE(choice.customDuration(), QString());
}

void TestTimerFlow::sheetContinueAsksTheEngine() {
    Flow flow;
    DurationChoice& choice = flow.choice();
    QSignalSpy accepted(&choice, &DurationChoice::accepted);
    // A bound duration outside 5 to 180 minutes: nothing happens, the sheet stays.
    for (double seconds : {299.0, 10801.0, notANumber}) {
        flow.timer->setSelectedDuration(seconds);
        flow.timer->startSessionPressed();
        QVERIFY(!choice.pressContinue());
        QVERIFY(flow.timer->showDurationSelection());
        QCOMPARE(flow.delays.pendingCount(), 0);
    }
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(Haptics::performedCount(), 0);
    QCOMPARE(UserPreferences::load().defaultDuration, 1500.0);

    choice.tapPreset(45);
    QVERIFY(choice.pressContinue());
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(Haptics::performedCount(), 1);
    QVERIFY(!flow.timer->showDurationSelection());
    QCOMPARE(UserPreferences::load().defaultDuration, 2700.0);
    QCOMPARE(flow.engine->userPreferences().defaultDuration, 2700.0);
    // The goal sheet comes only after the 0.3 s delay.
    QVERIFY(!flow.timer->showSessionNotes());
    QCOMPARE(flow.delays.pendingDelays(), QList<double>{0.3});
    flow.delays.fireNext();
    QVERIFY(flow.timer->showSessionNotes());
}

void TestTimerFlow::inlinePickerStoresEachAcceptedChoice() {
    Flow flow(QStringLiteral("Keep this goal"));
    SessionViewModel& engine = *flow.engine;
    DurationChoice picker;
    picker.setMode(DurationChoice::Mode::Inline);
    picker.setSessionViewModel(&engine);
    picker.setSelectedDuration(1500);
    picker.appear();
    QSignalSpy preferencesChanged(&engine, &SessionViewModel::userPreferencesChanged);

    // Each preset tap stores the default at once, with no cue; the other fields stay.
    picker.tapPreset(45);
    QCOMPARE(picker.selectedDuration(), 2700.0);
    QCOMPARE(engine.userPreferences().defaultDuration, 2700.0);
    UserPreferences stored = UserPreferences::load();
    QCOMPARE(stored.defaultDuration, 2700.0);
    QCOMPARE(stored.lastGoal, QStringLiteral("Keep this goal"));
    QVERIFY(stored.hasCompletedOnboarding);
    picker.tapPreset(45); // the selected preset stores again
    QCOMPARE(preferencesChanged.count(), 2);
    QCOMPARE(Haptics::performedCount(), 0);

    // An accepted "Set" stores and plays one cue; the row stays open with its text.
    picker.toggleCustomInput();
    picker.setCustomDuration(QStringLiteral("90"));
    picker.pressSet();
    QCOMPARE(picker.selectedDuration(), 5400.0);
    QCOMPARE(UserPreferences::load().defaultDuration, 5400.0);
    QCOMPARE(Haptics::performedCount(), 1);
    QVERIFY(picker.showCustomInput());
    QCOMPARE(picker.customDuration(), QStringLiteral("90"));

    // A refused "Set" stores nothing and plays nothing.
    preferencesChanged.clear();
    picker.setCustomDuration(QString());
    picker.pressSet();
    QCOMPARE(picker.customInputError(), QStringLiteral("Please enter a number between 5 and 180"));
    QCOMPARE(preferencesChanged.count(), 0);
    QCOMPARE(UserPreferences::load().defaultDuration, 5400.0);
    QCOMPARE(Haptics::performedCount(), 1);
    // It never asks the engine to accept a duration or touches a session.
    QVERIFY(!engine.hasCurrentSession());
}

// ---- The flow on the engine ----

void TestTimerFlow::wholeSessionOnTheEngine() {
    Flow flow(QStringLiteral("Old goal"));
    TimerScreenController& timer = *flow.timer;
    SessionViewModel& engine = *flow.engine;
    QVERIFY(timer.isSetupMode());
    QCOMPARE(timer.timeText(), QStringLiteral("00:25:00"));
    QCOMPARE(timer.orbProgress(), 0.1);
    QVERIFY(!timer.isPaused());

    timer.startSessionPressed();
    QVERIFY(timer.showDurationSelection());
    flow.choice().tapPreset(45);
    QVERIFY(flow.choice().pressContinue());
    QVERIFY(!timer.showDurationSelection());
    QVERIFY(!timer.showSessionNotes());
    flow.delays.fireNext();
    QVERIFY(timer.showSessionNotes());
    // The goal sheet starts from the last goal.
    QCOMPARE(flow.notes().sessionGoal(), QStringLiteral("Old goal"));
    flow.notes().setSessionGoal(QStringLiteral("Write report,  Review PR "));
    flow.notes().start();
    QVERIFY(!timer.showSessionNotes());
    // A second click on the closing sheet's arrow starts nothing again.
    const QUuid started = engine.currentSession()->id;
    flow.notes().start();
    QCOMPARE(engine.currentSession()->id, started);

    // Running with the saved goal.
    QVERIFY(!timer.isSetupMode());
    QVERIFY(timer.isTimerActive());
    QVERIFY(engine.hasCurrentSession());
    QCOMPARE(engine.currentSession()->goal, QStringLiteral("Write report,  Review PR "));
    QCOMPARE(engine.currentSession()->duration, 2700.0);
    QCOMPARE(timer.timeText(), QStringLiteral("00:45:00"));
    QCOMPARE(timer.orbProgress(), 0.0);
    flow.tickAfter(270);
    QCOMPARE(timer.timeText(), QStringLiteral("00:40:30"));
    QVERIFY(qFuzzyCompare(timer.orbProgress(), 0.1));

    // Pause freezes the display; the paused time still counts after "Resume".
    timer.toggleTimer();
    QVERIFY(!engine.isTimerActive());
    QVERIFY(timer.isPaused());
    flow.tickAfter(600);
    QCOMPARE(timer.timeText(), QStringLiteral("00:40:30"));
    timer.toggleTimer();
    QVERIFY(engine.isTimerActive());
    QVERIFY(!timer.isPaused());
    flow.tickAfter(1);
    QCOMPARE(timer.timeText(), QStringLiteral("00:30:29"));

    // Stop opens the reflection at once; the countdown goes on behind it.
    timer.resetTimer();
    QVERIFY(timer.showSessionReflection());
    QCOMPARE(flow.delays.pendingCount(), 0);
    flow.tickAfter(29);
    QCOMPARE(timer.timeText(), QStringLiteral("00:30:00"));
    QVERIFY(engine.isTimerActive());

    // The rows carry the session's own goals, trimmed as the engine parsed them.
    SessionReflectionController& reflection = flow.reflection();
    QCOMPARE(reflection.goals()->count(), 2);
    QCOMPARE(reflection.goals()
                 ->data(reflection.goals()->index(1), GoalEvaluationModel::TextRole)
                 .toString(),
             QStringLiteral("Review PR"));
    QVERIFY(!reflection.canComplete());
    reflection.chooseStatus(flow.goalId(0), QStringLiteral("partially_completed"));
    reflection.chooseStatus(flow.goalId(0), QStringLiteral("completed"));
    QCOMPARE(flow.statusOf(0), QStringLiteral("completed"));
    QVERIFY(!reflection.canComplete());
    reflection.chooseStatus(flow.goalId(1), QStringLiteral("not_completed"));
    QVERIFY(reflection.canComplete()); // the reflection may stay empty
    reflection.setReflection(QStringLiteral("  Focused morning \n"));
    reflection.complete();

    // The outcomes and the reflection reach the session; the feedback sheet shows.
    const FocusSession session = *engine.currentSession();
    QCOMPARE(session.goals.at(0).status, std::optional(GoalStatus::completed));
    QCOMPARE(session.goals.at(1).status, std::optional(GoalStatus::notCompleted));
    QCOMPARE(session.reflection, std::optional(QStringLiteral("  Focused morning \n")));
    QVERIFY(reflection.showingFeedback());
    QVERIFY(timer.showSessionReflection());
    QVERIFY(flow.history().isEmpty());

    // The feedback sheet finishes: both sheets close, the session is stored once and the
    // screen is back in set-up.
    reflection.feedbackCompleted();
    QVERIFY(!timer.showSessionReflection());
    QVERIFY(timer.isSetupMode());
    QVERIFY(!engine.hasCurrentSession());
    QVERIFY(!engine.isTimerActive());
    QCOMPARE(timer.timeText(), QStringLiteral("00:45:00"));
    const QList<SessionHistoryEntry> history = flow.history();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).goals.size(), 2);
    QCOMPARE(history.at(0).goals.at(0).status, std::optional(GoalStatus::completed));
    QCOMPARE(history.at(0).duration, 2700.0);
    QCOMPARE(flow.delays.pendingCount(), 0);
}

void TestTimerFlow::naturalEndOpensReflectionAfterHalfASecond() {
    Flow flow;
    QVERIFY(flow.startSession(QStringLiteral("Read"), 15));
    TimerScreenController& timer = *flow.timer;
    flow.tickAfter(900);
    // Ended: shown as paused at zero, stored once, the reflection not yet open.
    QVERIFY(!flow.engine->isTimerActive());
    QCOMPARE(timer.timeText(), QStringLiteral("00:00:00"));
    QVERIFY(timer.isPaused());
    QCOMPARE(timer.orbProgress(), 1.0);
    QCOMPARE(flow.history().size(), 1);
    QVERIFY(!timer.showSessionReflection());
    QCOMPARE(flow.delays.pendingDelays(), QList<double>{0.5});
    flow.delays.fireNext();
    QVERIFY(timer.showSessionReflection());

    // Closing the sheet ends the session into the same history entry.
    flow.reflection().close();
    QVERIFY(!timer.showSessionReflection());
    QVERIFY(timer.isSetupMode());
    QVERIFY(!flow.engine->hasCurrentSession());
    QCOMPARE(flow.history().size(), 1);

    // After Stop, the end leaves the open reflection open and as it was.
    QVERIFY(flow.startSession(QStringLiteral("Write"), 15));
    timer.resetTimer();
    flow.reflection().setReflection(QStringLiteral("typed"));
    flow.tickAfter(900);
    flow.delays.fireAll();
    QVERIFY(timer.showSessionReflection());
    QCOMPARE(flow.reflection().reflection(), QStringLiteral("typed"));
}

void TestTimerFlow::closingSheetsStartsAndEndsNothing() {
    Flow flow;
    TimerScreenController& timer = *flow.timer;
    // The duration sheet's close button: no goal sheet, nothing stored, but the picked
    // duration stays until the tab next comes into view.
    timer.startSessionPressed();
    flow.choice().tapPreset(60);
    timer.setShowDurationSelection(false);
    QCOMPARE(flow.delays.pendingCount(), 0);
    QCOMPARE(timer.timeText(), QStringLiteral("01:00:00"));
    QCOMPARE(UserPreferences::load().defaultDuration, 1500.0);
    timer.setShown(false);
    timer.setShown(true);
    QCOMPARE(timer.timeText(), QStringLiteral("00:25:00"));

    // The goal sheet's close button: nothing stored, no session.
    timer.startSessionPressed();
    QVERIFY(flow.choice().pressContinue());
    flow.delays.fireNext();
    flow.notes().setSessionGoal(QStringLiteral("Unsaved"));
    flow.notes().close();
    QVERIFY(!timer.showSessionNotes());
    QVERIFY(!flow.engine->hasCurrentSession());
    QVERIFY(timer.isSetupMode());
    QCOMPARE(UserPreferences::load().lastGoal, QString());

    // The reflection dismissed the platform's way: the countdown runs on, nothing ends.
    QVERIFY(flow.startSession(QStringLiteral("A, B"), 15));
    timer.resetTimer();
    timer.setShowSessionReflection(false);
    QVERIFY(flow.engine->isTimerActive());
    QVERIFY(!timer.isSetupMode());
    QVERIFY(flow.history().isEmpty());
    // Its close button ends the session without handing anything over.
    timer.resetTimer();
    flow.reflection().chooseStatus(flow.goalId(0), QStringLiteral("completed"));
    flow.reflection().setReflection(QStringLiteral("dropped"));
    flow.reflection().close();
    QVERIFY(!flow.engine->hasCurrentSession());
    QCOMPARE(flow.history().size(), 1);
    QVERIFY(!flow.history().at(0).goals.at(0).status);
    QCOMPARE(flow.history().at(0).reflection, QString());
}

void TestTimerFlow::countdownEndingOnAnotherTabOpensReflectionOnReturn() {
    Flow flow;
    TimerScreenController& timer = *flow.timer;
    QVERIFY(flow.startSession(QStringLiteral("Plan"), 15));
    timer.setShown(false);
    flow.tickAfter(900);
    QCOMPARE(flow.history().size(), 1);
    QCOMPARE(flow.delays.pendingCount(), 0); // the hidden tab does not react
    timer.setShown(true);
    // Back on the tab: the reflection opens for the session that ran out.
    QVERIFY(timer.showSessionReflection());
    QVERIFY(!timer.isSetupMode());
    QCOMPARE(timer.timeText(), QStringLiteral("00:00:00"));
    QVERIFY(!flow.engine->isTimerComplete());
    flow.reflection().chooseStatus(flow.goalId(0), QStringLiteral("completed"));
    flow.reflection().complete();
    flow.reflection().feedbackCompleted();
    QVERIFY(timer.isSetupMode());
    QCOMPARE(flow.history().size(), 1);
    QCOMPARE(flow.history().at(0).goals.at(0).status, std::optional(GoalStatus::completed));

    // A return with no session that ran out leaves the reflection closed.
    timer.setShowSessionReflection(true);
    timer.setShown(false);
    timer.setShown(true);
    QVERIFY(!timer.showSessionReflection());
}

void TestTimerFlow::pausedSessionShowsRemainingTimeAfterReturn() {
    Flow flow;
    TimerScreenController& timer = *flow.timer;
    QVERIFY(flow.startSession(QStringLiteral("Plan"), 45));
    flow.tickAfter(60);
    timer.toggleTimer();
    QCOMPARE(timer.timeText(), QStringLiteral("00:44:00"));
    timer.setShown(false);
    timer.setShown(true);
    // Still the running layout, paused, showing the engine's remaining time.
    QVERIFY(!timer.isSetupMode());
    QVERIFY(timer.isPaused());
    QCOMPARE(timer.timeText(), QStringLiteral("00:44:00"));
    QCOMPARE(timer.selectedDuration(), 2700.0); // refreshed from the preferences
    timer.toggleTimer();
    flow.tickAfter(60);
    QCOMPARE(timer.timeText(), QStringLiteral("00:43:00"));
}

void TestTimerFlow::reflectionPresentedAgainStartsFromWhatTheSessionCarries() {
    Flow flow;
    TimerScreenController& timer = *flow.timer;
    SessionReflectionController& reflection = flow.reflection();
    QVERIFY(flow.startSession(QStringLiteral("One, Two"), 15));
    timer.resetTimer();
    QCOMPARE(reflection.reflection(), QString());
    reflection.chooseStatus(flow.goalId(0), QStringLiteral("completed"));
    reflection.chooseStatus(flow.goalId(1), QStringLiteral("partially_completed"));
    reflection.setReflection(QStringLiteral("Went well"));
    reflection.complete();
    // The feedback sheet and then the reflection sheet dismissed with Escape.
    reflection.setShowingFeedback(false);
    timer.setShowSessionReflection(false);

    timer.resetTimer();
    QCOMPARE(flow.statusOf(0), QStringLiteral("completed"));
    QCOMPARE(flow.statusOf(1), QStringLiteral("partially_completed"));
    QCOMPARE(reflection.reflection(), QStringLiteral("Went well"));
    QVERIFY(!reflection.showingFeedback());
    // Completing again keeps the reflection instead of emptying it.
    reflection.complete();
    QCOMPARE(flow.engine->currentSession()->reflection, std::optional(QStringLiteral("Went well")));
}

void TestTimerFlow::goalSheetStoresTheTextAsTyped() {
    Flow flow;
    SessionNotesController& notes = flow.notes();
    flow.timer->startSessionPressed();
    QVERIFY(flow.choice().pressContinue());
    flow.delays.fireNext();
    // First use: empty, the arrow disabled; blanks alone keep it disabled.
    QCOMPARE(notes.sessionGoal(), QString());
    for (const QString& blank : {QString(), QStringLiteral(" \t\n "), QStringLiteral("\u00A0")}) {
        notes.setSessionGoal(blank);
        QVERIFY2(notes.isGoalEmpty(), qPrintable(blank));
        notes.start();
        QVERIFY(flow.timer->showSessionNotes());
    }
    // Commas alone are a goal text: the session starts, with no goals.
    notes.setSessionGoal(QStringLiteral(",,,"));
    QVERIFY(!notes.isGoalEmpty());
    notes.start();
    QVERIFY(flow.engine->hasCurrentSession());
    QVERIFY(flow.engine->currentSession()->goals.isEmpty());
    flow.reflection().close();

    // Blanks and a trailing line break are stored as typed; the next presentation shows it.
    flow.timer->startSessionPressed();
    QVERIFY(flow.choice().pressContinue());
    flow.delays.fireNext();
    notes.setSessionGoal(QStringLiteral("  Draft intro \n"));
    notes.start();
    QCOMPARE(UserPreferences::load().lastGoal, QStringLiteral("  Draft intro \n"));
    QCOMPARE(flow.engine->currentSession()->goals.at(0).text, QStringLiteral("Draft intro"));
    flow.reflection().close();
    flow.timer->startSessionPressed();
    QVERIFY(flow.choice().pressContinue());
    flow.delays.fireNext();
    QCOMPARE(notes.sessionGoal(), QStringLiteral("  Draft intro \n"));
}

void TestTimerFlow::goalSheetDropsFocusAfterReactivation() {
    Flow flow;
    QSignalSpy focusReset(&flow.notes(), &SessionNotesController::focusResetRequested);
    Q_EMIT flow.events.didBecomeActive(); // no goal sheet: nothing
    QCOMPARE(flow.delays.pendingCount(), 0);
    flow.timer->startSessionPressed();
    QVERIFY(flow.choice().pressContinue());
    flow.delays.fireNext();
    Q_EMIT flow.events.didBecomeActive();
    QCOMPARE(flow.delays.pendingDelays(), QList<double>{0.1});
    // The step still runs after the sheet has closed.
    flow.notes().close();
    flow.delays.fireNext();
    QCOMPARE(focusReset.count(), 1);
    Q_EMIT flow.events.didBecomeActive();
    QCOMPARE(flow.delays.pendingCount(), 0);
}

void TestTimerFlow::reflectionWithoutGoalsNeedsText() {
    Flow flow;
    SessionReflectionController& reflection = flow.reflection();
    // No session at all: no rows; a reflection that is more than blanks completes.
    flow.timer->resetTimer();
    QVERIFY(!reflection.hasGoals());
    QVERIFY(!reflection.canComplete());
    reflection.setReflection(QStringLiteral(" \n\t"));
    QVERIFY(!reflection.canComplete());
    reflection.setReflection(QStringLiteral("x"));
    QVERIFY(reflection.canComplete());
    reflection.complete();
    QVERIFY(reflection.showingFeedback());
    QCOMPARE(UserPreferences::load().lastReflection, QStringLiteral("x"));
    reflection.feedbackCompleted();
    QVERIFY(flow.history().isEmpty());
}

void TestTimerFlow::aSessionInProgressIsNeverReplaced() {
    Flow flow;
    TimerScreenController& timer = *flow.timer;
    QVERIFY(flow.startSession(QStringLiteral("First"), 25));
    const QUuid first = flow.engine->currentSession()->id;
    // No duration sheet while a session exists, running or run out.
    timer.startSessionPressed();
    QVERIFY(!timer.showDurationSelection());
    // A goal sheet that got on screen anyway starts nothing over it.
    timer.setShowSessionNotes(true);
    LogCapture log;
    flow.notes().setSessionGoal(QStringLiteral("Second"));
    flow.notes().start();
    QCOMPARE(flow.engine->currentSession()->id, first);
    QVERIFY(flow.engine->isTimerActive());
    QVERIFY(log.contains(
        QStringLiteral("⚠️ New session not started: a session is still in progress")));
    flow.tickAfter(1500);
    flow.delays.fireAll();
    QVERIFY(timer.showSessionReflection());
    timer.setShowSessionReflection(false);
    timer.startSessionPressed();
    QVERIFY(!timer.showDurationSelection());
    QCOMPARE(flow.history().size(), 1);
}

void TestTimerFlow::controllerLivesAsLongAsTheEngine() {
    Flow flow;
    TimerScreenController* timer = flow.timer;
    QCOMPARE(TimerScreenController::of(flow.engine.get()), timer);
    QCOMPARE(timer->parent(), flow.engine.get());
    QPointer<TimerScreenController> watch(timer);
    // The flow's state survives the tab going away and coming back.
    QVERIFY(flow.startSession(QStringLiteral("Keep going"), 25));
    timer->resetTimer();
    timer->setShown(false);
    timer->setShown(true);
    QVERIFY(!timer->isSetupMode());
    flow.engine.reset();
    QVERIFY(watch.isNull());
}

QTEST_GUILESS_MAIN(TestTimerFlow)
#include "tst_timer_flow.moc"
