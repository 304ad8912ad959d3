/*
 * Runs the timer tab. One controller per engine, found or made by of(), owns the duration sheet,
 * the goal sheet and the reflection sheet, and chains them through a session's life. Start asks
 * for a duration, and accepting it opens the goal sheet after goalSheetDelay. The goal sheet's
 * start creates and starts a session, and a run-out countdown or a reset shows the reflection
 * sheet, whose finish ends the session and returns to set-up. While the tab is shown, it copies
 * the engine's time, progress and activity into its own properties through m_subscriptions; while
 * hidden, it stops listening.
 */
#include "Views/Timer/TimerScreenController.h"

#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Timer/DurationChoice.h"
#include "Views/Timer/SessionNotesController.h"
#include "Views/Timer/SessionReflectionController.h"

#include <QQmlEngine>

#include <cmath>

TimerScreenController* TimerScreenController::of(SessionViewModel* engine) {
    // Uses the process-wide events and scheduler; the overload below takes them explicitly.
    return of(engine, SystemEvents::instance(), DelayScheduler::system());
}

TimerScreenController* TimerScreenController::of(SessionViewModel* engine, SystemEvents& events,
                                                 DelayScheduler& scheduler) {
    if (!engine)
        return nullptr;
    // Looks only at direct children of the engine, so a later call for the same engine returns the
    // controller an earlier call made.
    auto* controller =
        engine->findChild<TimerScreenController*>(QString(), Qt::FindDirectChildrenOnly);
    if (!controller) {
        controller = new TimerScreenController(engine, events, scheduler);
        // Owned by the engine, never by the screens' garbage collector.
        QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    }
    return controller;
}

TimerScreenController::TimerScreenController(SessionViewModel* engine, SystemEvents& events,
                                             DelayScheduler& scheduler)
    : QObject(engine), m_engine(engine), m_goalSheetStep(scheduler), m_reflectionStep(scheduler),
      m_durationChoice(new DurationChoice(this)),
      m_sessionNotes(new SessionNotesController(engine, events, scheduler, this)),
      m_sessionReflection(new SessionReflectionController(engine, this)),
      m_selectedDuration(engine->userPreferences().defaultDuration),
      m_timeRemaining(engine->userPreferences().defaultDuration) {
    m_durationChoice->setSessionViewModel(engine);
    m_durationChoice->setMode(DurationChoice::Mode::Sheet);
    // The duration sheet reads and writes m_selectedDuration through these two callbacks, so its
    // picks go through setSelectedDuration and update the display.
    m_durationChoice->bindTo([this] { return m_selectedDuration; },
                             [this](double seconds) { setSelectedDuration(seconds); });
    connect(m_durationChoice, &DurationChoice::accepted, this,
            &TimerScreenController::durationAccepted);
    // A start from the goal sheet closes it, then starts the countdown with the chosen duration.
    connect(m_sessionNotes, &SessionNotesController::started, this, [this] {
        setShowSessionNotes(false);
        startTimer();
    });
    connect(m_sessionNotes, &SessionNotesController::closeRequested, this,
            [this] { setShowSessionNotes(false); });
    // Either end of the reflection sheet closes it and ends the session.
    connect(m_sessionReflection, &SessionReflectionController::finished, this, [this] {
        setShowSessionReflection(false);
        completeSession();
    });
}

// ---- Showing the tab ----

void TimerScreenController::setShown(bool shown) {
    const bool changed = shown != m_shown;
    m_shown = shown;
    Q_EMIT shownChanged();
    // The flag and its signal always update, but a repeated value subscribes nothing again, so
    // connections are not doubled.
    if (!changed)
        return;
    if (shown) {
        appear();
        subscribe();
    } else {
        unsubscribe();
    }
}

bool TimerScreenController::engineHoldsRunOutSession() const {
    const auto session = m_engine->currentSession();
    // A session marked completed while no countdown runs is one whose time has run out.
    return session && session->completed && !m_engine->isTimerActive();
}

bool TimerScreenController::sheetShownOrPending() const {
    return m_showDurationSelection || m_showSessionNotes || m_showSessionReflection ||
           m_goalSheetStep.isPending();
}

void TimerScreenController::appear() {
    // A countdown that ran out while another tab was shown still needs its reflection.
    const bool ranOut = engineHoldsRunOutSession();
    if (!ranOut)
        setShowSessionReflection(false);
    // Cleared before subscribe() runs, so subscribe() does not schedule the reflection again for a
    // run-out already handled here.
    m_engine->setIsTimerComplete(false);
    // With no countdown running, the set-up display goes back to the default duration; a running
    // one leaves set-up mode.
    if (!m_engine->isTimerActive())
        setSelectedDuration(m_engine->userPreferences().defaultDuration);
    else
        setIsSetupMode(false);
    if (ranOut) {
        setIsSetupMode(false);
        setShowSessionReflection(true);
    }
}

void TimerScreenController::subscribe() {
    SessionViewModel* e = m_engine;
    // Each lambda captures the engine pointer taken now; unsubscribe() disconnects every one of
    // them.
    m_subscriptions = {
        connect(e, &SessionViewModel::timeRemainingChanged, this,
                [this, e] { setTimeRemaining(e->timeRemaining()); }),
        connect(e, &SessionViewModel::progressChanged, this,
                [this, e] { setProgress(e->progress()); }),
        connect(e, &SessionViewModel::isTimerActiveChanged, this,
                [this, e] { setIsTimerActive(e->isTimerActive()); }),
        connect(e, &SessionViewModel::isTimerCompleteChanged, this,
                [this, e] {
                    if (e->isTimerComplete())
                        showTimerCompletion();
                }),
    };
    // A subscription starts with the current values.
    setTimeRemaining(e->timeRemaining());
    setProgress(e->progress());
    setIsTimerActive(e->isTimerActive());
    if (e->isTimerComplete())
        showTimerCompletion();
}

void TimerScreenController::unsubscribe() {
    for (const QMetaObject::Connection& connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
}

// ---- State ----

void TimerScreenController::setSelectedDuration(double seconds) {
    m_selectedDuration = seconds;
    Q_EMIT selectedDurationChanged();
    // The duration sheet is told after the value is stored, so its getter reads the new duration.
    m_durationChoice->notifySelectedDurationChanged();
    // The set-up display follows the chosen duration; a paused or running session keeps
    // showing the engine's remaining time.
    if (!m_engine->hasCurrentSession())
        setTimeRemaining(seconds);
    Q_EMIT displayChanged();
}

void TimerScreenController::setIsTimerActive(bool active) {
    m_isTimerActive = active;
    Q_EMIT isTimerActiveChanged();
    Q_EMIT displayChanged();
}

void TimerScreenController::setTimeRemaining(double seconds) {
    m_timeRemaining = seconds;
    Q_EMIT timeRemainingChanged();
    Q_EMIT displayChanged();
}

void TimerScreenController::setProgress(double progress) {
    m_progress = progress;
    Q_EMIT progressChanged();
    Q_EMIT displayChanged();
}

void TimerScreenController::setIsSetupMode(bool setup) {
    m_isSetupMode = setup;
    Q_EMIT isSetupModeChanged();
    Q_EMIT displayChanged();
}

void TimerScreenController::setShowDurationSelection(bool show) {
    // Only a change from hidden to shown resets and re-shows the duration sheet; a repeated true
    // keeps the user's pick.
    const bool presenting = show && !m_showDurationSelection;
    m_showDurationSelection = show;
    if (presenting) {
        m_durationChoice->reset();
        m_durationChoice->appear();
    }
    Q_EMIT showDurationSelectionChanged();
}

void TimerScreenController::setShowSessionNotes(bool show) {
    const bool presenting = show && !m_showSessionNotes;
    // The goal sheet's activation listener is attached on presenting and removed on leaving, each
    // only on a real change.
    const bool leaving = !show && m_showSessionNotes;
    m_showSessionNotes = show;
    if (presenting)
        m_sessionNotes->present();
    if (leaving)
        m_sessionNotes->dismissed();
    Q_EMIT showSessionNotesChanged();
}

void TimerScreenController::setShowSessionReflection(bool show) {
    const bool presenting = show && !m_showSessionReflection;
    m_showSessionReflection = show;
    if (presenting)
        m_sessionReflection->present();
    Q_EMIT showSessionReflectionChanged();
}

// Set-up mode shows the chosen duration, and otherwise the remaining time; for example, 3725.9 s
// reads 01:02:05.
QString TimerScreenController::timeText() const {
    return formatTime(m_isSetupMode ? m_selectedDuration : m_timeRemaining);
}

// ---- Actions ----

void TimerScreenController::startSessionPressed() {
    // A click that lands while one sheet closes and the next is on its way (or on the
    // set-up layout's button while a session exists) asks for nothing.
    if (sheetShownOrPending() || m_engine->hasCurrentSession())
        return;
    setShowDurationSelection(true);
}

void TimerScreenController::durationAccepted() {
    // The sheet closes itself, then its completion opens the goal sheet a moment later.
    setShowDurationSelection(false);
    // Checks again when it fires, since a sheet or a session that arrived during the delay makes
    // the goal sheet unwanted.
    m_goalSheetStep.schedule(goalSheetDelay, [this] {
        if (!sheetShownOrPending() && !m_engine->hasCurrentSession())
            setShowSessionNotes(true);
    });
}

void TimerScreenController::startTimer() {
    // Starting would replace a session that has not been stored.
    if (m_engine->hasCurrentSession()) {
        Log::line(QStringLiteral("⚠️ New session not started: a session is still in progress"));
        return;
    }
    // The goal comes from storage, which the goal sheet's start has just written with the typed
    // text.
    setIsSetupMode(false);
    const QString goal = m_engine->loadLastGoal();
    const FocusSession session = m_engine->createSession(goal, m_selectedDuration);
    m_engine->startSession(session);
}

void TimerScreenController::toggleTimer() {
    // The order gives the button its meaning: pause if running, resume if a paused countdown
    // exists, otherwise a session without a countdown has run out and goes to reflection; with no
    // session it does nothing.
    if (m_engine->isTimerActive())
        m_engine->pauseTimer();
    else if (m_engine->hasCountdownTimer())
        m_engine->resumeTimer();
    else if (m_engine->hasCurrentSession())
        setShowSessionReflection(true); // its time has run out
}

void TimerScreenController::resetTimer() {
    // Reset does not end the session itself; the session ends only when the reflection sheet
    // finishes.
    setShowSessionReflection(true);
}

void TimerScreenController::showTimerCompletion() {
    // Delayed by reflectionDelay on the same step that completeSession() cancels.
    m_reflectionStep.schedule(reflectionDelay, [this] { setShowSessionReflection(true); });
}

void TimerScreenController::completeSession() {
    // The session is over: a reflection still on its way has nothing left to reflect on.
    m_reflectionStep.cancel();
    m_engine->endSession(QVariant(), true);
    setIsSetupMode(true);
}

QString TimerScreenController::formatTime(double seconds) {
    // 2^63: no 64-bit whole number of seconds at or beyond it.
    if (!(seconds >= 0.0 && seconds < 9223372036854775808.0))
        return QStringLiteral("00:00:00");
    // Truncates toward zero, with NaN, negatives and out-of-range values already mapped to
    // 00:00:00; hours do not wrap at 24, so 90061 s gives 25:01:01.
    const qint64 whole = static_cast<qint64>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// ---- TimerFlow ----

TimerScreenController* TimerFlow::controller(SessionViewModel* engine) const {
    // Delegates to of() with the process-wide events and scheduler.
    return TimerScreenController::of(engine);
}
