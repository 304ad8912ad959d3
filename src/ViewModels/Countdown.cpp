#include "ViewModels/Countdown.h"

#include "Models/FocusSession.h"
#include "Models/HistoryStore.h"
#include "Models/SharedSessionKeys.h"
#include "Models/UserPreferences.h"
#include "Platform/BackgroundActivity.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Haptics.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kTimerCompletionIdentifier = QStringLiteral("timer-completion");
const QString kBackgroundActivityIdentifier = QStringLiteral("com.orvne.timer");

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

// `date` moved by a finite number of seconds, kept within the range QDateTime can hold.
QDateTime addSeconds(const QDateTime& date, double seconds) {
    constexpr double limit = 1e13; // about 317,000 years
    return date.addMSecs(qRound64(std::clamp(seconds, -limit, limit) * 1000.0));
}

int millisecondsFor(double seconds) {
    if (!(seconds > 0))
        return 0;
    const double ms = seconds * 1000.0;
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                         : int(ms);
}

} // namespace

Countdown::Countdown(Clock& clock, Defaults& store, UserNotifications& notifications,
                     SystemEvents& events, QObject* parent)
    : QObject(parent), m_clock(clock), m_store(store), m_notifications(notifications),
      m_events(events) {
    // A store opened again after a failure learns the countdown it missed: the one running,
    // or none. Queued, so that the history has written what it kept first.
    connect(&store, &Defaults::reopened, this, &Countdown::writeRefusedState, Qt::QueuedConnection);
    connect(&SessionNotifications::instance(), &SessionNotifications::keptSessionsChanged, this,
            &Countdown::writeRefusedState);
}

void Countdown::writeRefusedState() {
    if (!m_stateRefused || !m_store.isOpen())
        return;
    if (m_sessionStartTime) {
        saveTimerState();
        return;
    }
    // An ended countdown stays stored while a finished session is kept unwritten: the next start
    // clears it once it has taken that session from the file of kept sessions, and otherwise
    // brings the session back from it.
    const auto history = HistoryStore::existing(m_store.filePath());
    if (history && history->heldSessions() > 0)
        return;
    clearTimerState();
}

Countdown::~Countdown() = default;

// ---- Published values ----

void Countdown::setTimeRemaining(double value) {
    m_timeRemaining = value;
    Q_EMIT timeRemainingChanged();
}

void Countdown::setProgress(double value) {
    m_progress = value;
    Q_EMIT progressChanged();
}

void Countdown::setIsTimerActive(bool value) {
    m_isTimerActive = value;
    Q_EMIT isTimerActiveChanged();
}

void Countdown::setIsTimerComplete(bool value) {
    m_isTimerComplete = value;
    Q_EMIT isTimerCompleteChanged();
}

double Countdown::progressFor(double remaining) const {
    // A countdown of no length has nothing left to show.
    if (!(m_originalDuration > 0.0))
        return 0.0;
    return remaining / m_originalDuration;
}

// ---- Wall-clock resync ----

void Countdown::setupNotificationObservers() {
    // No sleep or resign-active event is delivered here; their handlers do nothing anyway.
    connect(&m_events, &SystemEvents::didWake, this, &Countdown::handleWakeNotification);
    connect(&m_events, &SystemEvents::didBecomeActive, this, &Countdown::handleAppDidBecomeActive);
}

void Countdown::handleSleepNotification() {}

void Countdown::handleWakeNotification() {
    syncTimerWithRealTime();
}

void Countdown::handleAppWillResignActive() {}

void Countdown::handleAppDidBecomeActive() {
    syncTimerWithRealTime();
}

void Countdown::syncTimerWithRealTime() {
    if (!m_sessionStartTime || !m_isTimerActive)
        return;
    const double elapsed = secondsBetween(*m_sessionStartTime, m_clock.now());
    const double remaining = std::max(0.0, m_originalDuration - elapsed);
    QMetaObject::invokeMethod(
        this,
        [this, remaining] {
            setTimeRemaining(remaining);
            setProgress(progressFor(remaining));
            if (!(remaining > 0.0) && !m_isTimerComplete)
                timerCompleted();
        },
        Qt::QueuedConnection);
}

// ---- Start, pause, resume, stop ----

void Countdown::start(double duration, const QString& goal) {
    if (!std::isfinite(duration)) {
        Log::line(QStringLiteral("⚠️ Countdown not started: its length is not a finite number "
                                 "of seconds"));
        return;
    }
    stop();
    setTimeRemaining(duration);
    m_originalDuration = duration;
    setProgress(1.0);
    setIsTimerActive(true);
    setIsTimerComplete(false);
    m_sessionStartTime = m_clock.now();
    m_goal = goal;
    saveTimerState();
    scheduleCompletionNotification();
    setupBackgroundActivity();
    startInternalTimer();
}

void Countdown::pause() {
    setIsTimerActive(false);
}

void Countdown::resume() {
    // Only a paused countdown resumes: with none (idle, or a session whose time has run
    // out) nothing would count down, yet the session would read as running.
    if (!m_timer)
        return;
    setIsTimerActive(true);
}

void Countdown::stop() {
    invalidateTimer();
    setIsTimerActive(false);
    setTimeRemaining(m_originalDuration);
    setProgress(1.0);
    m_sessionStartTime.reset();
    clearTimerState();
    cancelCompletionNotification();
    if (m_backgroundTaskIdentifier) {
        m_backgroundTaskIdentifier->invalidate();
        m_backgroundTaskIdentifier->deleteLater();
        m_backgroundTaskIdentifier = nullptr;
    }
}

// ---- The tick and the natural end ----

void Countdown::tick() {
    if (!m_timer || !m_isTimerActive || !m_sessionStartTime)
        return;
    const double elapsed = secondsBetween(*m_sessionStartTime, m_clock.now());
    const double remaining = std::max(0.0, m_originalDuration - elapsed);
    setTimeRemaining(remaining);
    setProgress(progressFor(remaining));
    saveTimerState();

    const double minutes = std::trunc(remaining / 60.0);
    const double seconds = std::trunc(std::fmod(remaining, 60.0));
    if ((minutes == 1 && seconds == 0) || (minutes == 0 && seconds == 30) ||
        (minutes == 0 && seconds == 10))
        provideHapticFeedback();

    if (remaining <= 0.0)
        timerCompleted();
}

void Countdown::invalidateTimer() {
    if (!m_timer)
        return;
    // The timer may be the one whose firing got us here.
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

void Countdown::timerCompleted() {
    setIsTimerActive(false);
    setIsTimerComplete(true);
    setProgress(0.0);
    setTimeRemaining(0.0);
    provideHapticFeedback();
    provideHapticFeedback();

    // The engine records the session that ran out.
    Q_EMIT ranOut();

    invalidateTimer();

    NotificationRequest notice;
    notice.identifier = JsonForm::uuidText(QUuid::createUuid());
    notice.content = {tr("Session Complete"), tr("Great job! Your session is complete."), true};
    m_notifications.add(notice);
}

void Countdown::provideHapticFeedback() {
    Haptics::perform(Haptics::Pattern::LevelChange);
}

// ---- The saved countdown ----

void Countdown::saveTimerState() {
    if (!m_sessionStartTime)
        return;
    m_stateRefused = !m_store.write({
        {QString::fromLatin1(timerStartTimeKey), JsonForm::referenceSeconds(*m_sessionStartTime)},
        {QString::fromLatin1(timerOriginalDurationKey), m_originalDuration},
        {QString::fromLatin1(timerIsActiveKey), m_isTimerActive},
        {QString::fromLatin1(timerSessionGoalKey), m_goal},
    });
}

std::optional<Countdown::Saved> Countdown::savedCountdown() const {
    // The start is kept as seconds since 1 January 2001; anything else is not a date.
    const std::optional<QVariant> storedStart =
        m_store.value(QString::fromLatin1(timerStartTimeKey));
    if (!storedStart || storedStart->typeId() != QMetaType::Double)
        return std::nullopt;
    const auto start = JsonForm::dateFromReferenceSeconds(QJsonValue(storedStart->toDouble()));
    if (!start)
        return std::nullopt;
    if (!m_store.boolean(QString::fromLatin1(timerIsActiveKey)))
        return std::nullopt;
    Saved saved;
    saved.startTime = *start;
    saved.duration = m_store.doubleValue(QString::fromLatin1(timerOriginalDurationKey));
    if (!std::isfinite(saved.duration))
        saved.duration = 0.0; // unusable: reads like a missing one
    saved.goal = m_store.string(QString::fromLatin1(timerSessionGoalKey)).value_or(QString());
    saved.endTime = addSeconds(*start, saved.duration);
    const double elapsed = secondsBetween(*start, m_clock.now());
    saved.remaining = std::max(0.0, saved.duration - elapsed);
    return saved;
}

void Countdown::resumeSaved(const Saved& saved) {
    m_sessionStartTime = saved.startTime;
    m_originalDuration = saved.duration;
    m_goal = saved.goal;
    setTimeRemaining(saved.remaining);
    setProgress(progressFor(saved.remaining));
    setIsTimerActive(true);
    setIsTimerComplete(false);
}

void Countdown::resetAfterRestore() {
    setTimeRemaining(0.0);
    setProgress(1.0);
    setIsTimerActive(false);
    setIsTimerComplete(false);
    m_sessionStartTime.reset();
    m_originalDuration = 0.0;
}

void Countdown::clearTimerState() {
    m_stateRefused = !m_store.write({
        {QString::fromLatin1(timerStartTimeKey), QVariant()},
        {QString::fromLatin1(timerOriginalDurationKey), QVariant()},
        {QString::fromLatin1(timerIsActiveKey), QVariant()},
        {QString::fromLatin1(timerSessionGoalKey), QVariant()},
    });
    SharedSessionKeys::publishIdle(m_store);
}

void Countdown::startInternalTimer() {
    invalidateTimer();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    // A coarse timer may fire up to 5% early, which could put two ticks into one
    // cue window; the countdown's ticks keep to the second.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Countdown::tick);
    m_timer->start();
}

// ---- Notifications and background activity ----

void Countdown::requestNotificationPermissions() {
    m_notifications.requestAuthorization([](bool, const QString& error) {
        if (!error.isEmpty())
            Log::line(QStringLiteral("Notification permission error: ") + error);
    });
}

void Countdown::scheduleCompletionNotification() {
    if (!m_sessionStartTime)
        return;
    // Only the countdown's own request: scheduled-goal reminders stay pending.
    m_notifications.removePendingNotificationRequests({kTimerCompletionIdentifier});
    NotificationRequest request;
    request.identifier = kTimerCompletionIdentifier;
    request.content = {tr("Session Complete! 🎉"), tr("Great job! Your focus session is complete."),
                       true};
    request.trigger =
        CalendarTrigger::fromDate(addSeconds(*m_sessionStartTime, m_originalDuration), false);
    m_notifications.add(request, [](const QString& error) {
        if (!error.isEmpty())
            Log::line(QStringLiteral("Failed to schedule notification: ") + error);
    });
}

void Countdown::cancelCompletionNotification() {
    m_notifications.removePendingNotificationRequests({kTimerCompletionIdentifier});
}

void Countdown::setupBackgroundActivity() {
    auto* activity = new BackgroundActivity(kBackgroundActivityIdentifier, this);
    m_backgroundTaskIdentifier = activity;
    activity->setRepeats(false);
    activity->setQualityOfService(BackgroundActivity::QualityOfService::UserInitiated);
    QPointer<Countdown> countdown(this);
    activity->schedule([countdown, activity](std::function<void()> finished) {
        // The work runs on the main thread, so the countdown's field is read safely here.
        const double wait = countdown ? countdown->m_originalDuration : 0.0;
        QTimer::singleShot(millisecondsFor(wait), activity, std::move(finished));
    });
}
