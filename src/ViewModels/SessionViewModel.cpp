#include "ViewModels/SessionViewModel.h"

#include "Models/SharedSessionKeys.h"
#include "Platform/BackgroundActivity.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Haptics.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "Services/LocalHTTPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

const QString kTimerCompletionIdentifier = QStringLiteral("timer-completion");
const QString kBackgroundActivityIdentifier = QStringLiteral("com.orvne.timer");

// A double as the diagnostics print it: the shortest decimal that reads back as the same
// value, whole numbers with ".0" (1500.0), very large or small ones in exponent form.
QString doubleText(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double magnitude = std::abs(value);
    if (magnitude >= 1e16 || magnitude < 1e-4)
        return QString::number(value, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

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

std::optional<QString> optionalText(const QVariant& value) {
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return std::nullopt;
    return value.toString();
}

} // namespace

// ---- Construction ----

SessionViewModel::SessionViewModel(QObject* parent)
    : SessionViewModel(Clock::system(), Defaults::standard(), UserNotifications::current(),
                       SystemEvents::instance(), parent) {}

SessionViewModel::SessionViewModel(Clock& clock, Defaults& store, UserNotifications& notifications,
                                   SystemEvents& events, QObject* parent)
    : QObject(parent), m_clock(clock), m_store(store), m_notifications(notifications),
      m_events(events) {
    m_userPreferences = UserPreferences::load(m_store);
    setupNotificationObservers();
    requestNotificationPermissions();
    restoreTimerState();
    setupSharedData();
    Log::line(QStringLiteral("📱 ORVNE SessionViewModel initialized - Safari extension can "
                             "access via shared UserDefaults"));
}

SessionViewModel::~SessionViewModel() = default;

// ---- Published state ----

QVariant SessionViewModel::currentSessionVariant() const {
    return m_currentSession ? QVariant::fromValue(*m_currentSession) : QVariant();
}

QVariantMap SessionViewModel::userPreferencesVariant() const {
    const UserPreferences& p = m_userPreferences;
    return {{QStringLiteral("defaultDuration"), p.defaultDuration},
            {QStringLiteral("defaultBlockedApps"), p.defaultBlockedApps},
            {QStringLiteral("defaultBlockedWebsites"), p.defaultBlockedWebsites},
            {QStringLiteral("notificationsEnabled"), p.notificationsEnabled},
            {QStringLiteral("soundEnabled"), p.soundEnabled},
            {QStringLiteral("lastGoal"), p.lastGoal},
            {QStringLiteral("lastReflection"), p.lastReflection},
            {QStringLiteral("hasCompletedOnboarding"), p.hasCompletedOnboarding}};
}

void SessionViewModel::setCurrentSession(const std::optional<FocusSession>& session) {
    m_currentSession = session;
    Q_EMIT currentSessionChanged();
}

void SessionViewModel::setUserPreferences(const UserPreferences& preferences) {
    m_userPreferences = preferences;
    Q_EMIT userPreferencesChanged();
}

void SessionViewModel::setTimeRemaining(double value) {
    m_timeRemaining = value;
    Q_EMIT timeRemainingChanged();
}

void SessionViewModel::setProgress(double value) {
    m_progress = value;
    Q_EMIT progressChanged();
}

void SessionViewModel::setIsTimerActive(bool value) {
    m_isTimerActive = value;
    Q_EMIT isTimerActiveChanged();
}

void SessionViewModel::setIsTimerComplete(bool value) {
    m_isTimerComplete = value;
    Q_EMIT isTimerCompleteChanged();
}

double SessionViewModel::progressFor(double remaining) const {
    // A countdown of no length has nothing left to show.
    if (!(m_originalDuration > 0.0))
        return 0.0;
    return remaining / m_originalDuration;
}

// ---- Wall-clock resync ----

void SessionViewModel::setupNotificationObservers() {
    // No sleep or resign-active event is delivered here; their handlers do nothing anyway.
    connect(&m_events, &SystemEvents::didWake, this, &SessionViewModel::handleWakeNotification);
    connect(&m_events, &SystemEvents::didBecomeActive, this,
            &SessionViewModel::handleAppDidBecomeActive);
}

void SessionViewModel::handleSleepNotification() {}

void SessionViewModel::handleWakeNotification() {
    syncTimerWithRealTime();
}

void SessionViewModel::handleAppWillResignActive() {}

void SessionViewModel::handleAppDidBecomeActive() {
    syncTimerWithRealTime();
}

void SessionViewModel::syncTimerWithRealTime() {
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

// ---- Lifecycle ----

FocusSession SessionViewModel::createSession(const QString& goal, double duration) {
    saveGoal(goal);
    FocusSession session;
    session.id = QUuid::createUuid();
    session.goal = goal;
    session.goals = FocusSession::parseGoals(goal);
    session.duration = duration;
    session.startTime = m_clock.now();
    session.blockedApps = m_userPreferences.defaultBlockedApps;
    session.blockedWebsites = m_userPreferences.defaultBlockedWebsites;
    session.completed = false;
    return session;
}

void SessionViewModel::startSession(const FocusSession& session) {
    if (!std::isfinite(session.duration)) {
        Log::line(QStringLiteral("⚠️ Session not started: its duration is not a finite number "
                                 "of seconds"));
        return;
    }
    stopTimer();
    clearTimerState();
    setCurrentSession(session);
    startTimer(session.duration);
    Log::line(QStringLiteral("📱 Starting new session: ") + session.goal);
}

void SessionViewModel::endSession(const QVariant& reflection, bool completed) {
    if (!m_currentSession)
        return;
    const FocusSession current = *m_currentSession;
    Log::line(QStringLiteral("📱 Ending session: ") + current.goal);

    FocusSession ended = current;
    // A countdown that ran out already carries its end time; keeping it keeps every save of
    // this session inside the history's merge window.
    if (!ended.endTime)
        ended.endTime = m_clock.now();
    ended.reflection = optionalText(reflection);
    ended.completed = completed;
    if (completed &&
        saveSessionToHistory(ended, {}, {}, {}, {}, ended.reflection.value_or(QString())))
        Log::line(QStringLiteral("📱 Session saved to history: ") + current.goal);

    stopTimer();
    clearTimerState();
    setCurrentSession(std::nullopt);
    updateSharedData();
    Log::line(QStringLiteral("📱 Session ended, server remains running for future sessions"));
}

// ---- Countdown ----

void SessionViewModel::startTimer(double duration) {
    if (!std::isfinite(duration)) {
        Log::line(QStringLiteral("⚠️ Countdown not started: its length is not a finite number "
                                 "of seconds"));
        return;
    }
    stopTimer();
    setTimeRemaining(duration);
    m_originalDuration = duration;
    setProgress(1.0);
    setIsTimerActive(true);
    setIsTimerComplete(false);
    m_sessionStartTime = m_clock.now();
    saveTimerState();
    scheduleCompletionNotification();
    setupBackgroundActivity();
    startInternalTimer();
}

void SessionViewModel::pauseTimer() {
    setIsTimerActive(false);
}

void SessionViewModel::resumeTimer() {
    // Only a paused countdown resumes: with none (idle, or a session whose time has run
    // out) nothing would count down, yet the session would read as running.
    if (!m_timer)
        return;
    setIsTimerActive(true);
}

void SessionViewModel::stopTimer() {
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

void SessionViewModel::tick() {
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

void SessionViewModel::invalidateTimer() {
    if (!m_timer)
        return;
    // The timer may be the one whose firing got us here.
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

void SessionViewModel::timerCompleted() {
    setIsTimerActive(false);
    setIsTimerComplete(true);
    setProgress(0.0);
    setTimeRemaining(0.0);
    provideHapticFeedback();
    provideHapticFeedback();

    if (m_currentSession) {
        FocusSession completed = *m_currentSession;
        completed.duration = m_originalDuration;
        completed.endTime = m_clock.now();
        // The outcomes and the reflection already handed over (after Stop) stay with it.
        completed.completed = true;
        setCurrentSession(completed);
        if (saveSessionToHistory(completed, {}, {}, {}, {},
                                 completed.reflection.value_or(QString())))
            Log::line(
                QStringLiteral("📱 Timer completed - session automatically saved to history: ") +
                completed.goal);
    }

    invalidateTimer();

    NotificationRequest notice;
    notice.identifier = JsonForm::uuidText(QUuid::createUuid());
    notice.content = {tr("Session Complete"), tr("Great job! Your session is complete."), true};
    m_notifications.add(notice);
}

void SessionViewModel::provideHapticFeedback() {
    Haptics::perform(Haptics::Pattern::LevelChange);
}

// ---- Goal, reflection and duration operations ----

void SessionViewModel::updatePreferences(const UserPreferences& preferences) {
    setUserPreferences(preferences);
    m_userPreferences.save(m_store);
}

bool SessionViewModel::updateSessionDuration(double duration) {
    const double minutes = duration / 60.0;
    if (!(minutes >= 5.0 && minutes <= 180.0))
        return false;
    m_userPreferences.defaultDuration = duration;
    Q_EMIT userPreferencesChanged();
    m_userPreferences.save(m_store);
    return true;
}

QString SessionViewModel::formattedDuration(std::optional<double> duration) const {
    const double value = duration.value_or(m_userPreferences.defaultDuration);
    // Not finite or negative: nothing sensible to show.
    if (!(value >= 0.0))
        return QStringLiteral("00:00:00");
    const qint64 total = value >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(value);
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

void SessionViewModel::saveGoal(const QString& goal) {
    m_userPreferences.lastGoal = goal;
    Q_EMIT userPreferencesChanged();
    m_userPreferences.save(m_store);
}

QString SessionViewModel::loadLastGoal() const {
    return m_userPreferences.lastGoal;
}

QString SessionViewModel::getRandomPlaceholder() const {
    static const char* const placeholders[] = {
        QT_TR_NOOP("Write your goal here..."),
        QT_TR_NOOP("What's your main objective for this session?"),
        QT_TR_NOOP("What would make this session successful?"),
        QT_TR_NOOP("What's the one thing you want to accomplish?"),
        QT_TR_NOOP("Set a clear intention for your work..."),
    };
    return tr(placeholders[QRandomGenerator::global()->bounded(quint32(std::size(placeholders)))]);
}

void SessionViewModel::saveReflection(const QString& reflection) {
    m_userPreferences.lastReflection = reflection;
    Q_EMIT userPreferencesChanged();
    m_userPreferences.save(m_store);
    if (m_currentSession) {
        FocusSession updated = *m_currentSession;
        updated.reflection = reflection;
        setCurrentSession(updated);
    }
}

QString SessionViewModel::loadLastReflection() const {
    return m_userPreferences.lastReflection;
}

void SessionViewModel::updateGoalStatuses(const QHash<QUuid, GoalStatus>& statuses) {
    if (!m_currentSession)
        return;
    FocusSession updated = *m_currentSession;
    for (SessionGoal& goal : updated.goals) {
        const auto found = statuses.constFind(goal.id);
        if (found != statuses.constEnd())
            goal.status = *found;
    }
    setCurrentSession(updated);
}

void SessionViewModel::updateGoalStatuses(const QVariantMap& statuses) {
    QHash<QUuid, GoalStatus> byId;
    for (auto it = statuses.constBegin(); it != statuses.constEnd(); ++it) {
        const QUuid id = QUuid::fromString(it.key());
        const auto status = goalStatusFromRawValue(it.value().toString());
        if (!id.isNull() && status)
            byId.insert(id, *status);
    }
    updateGoalStatuses(byId);
}

// ---- History ----

HistoryStore& SessionViewModel::historyStore() {
    if (!m_history)
        m_history = HistoryStore::shared(m_store);
    return *m_history;
}

QList<SessionHistoryEntry> SessionViewModel::loadSessionHistory() {
    return historyStore().entries();
}

bool SessionViewModel::saveSessionToHistory(const FocusSession& session,
                                            const QString& overallAssessment,
                                            const QString& patternsObserved,
                                            const QString& suggestions, const QString& motivation,
                                            const QString& reflection) {
    if (!std::isfinite(session.duration)) {
        Log::line(QStringLiteral("⚠️ Session not saved to history: its duration is not a "
                                 "finite number of seconds: ") +
                  session.goal);
        return false;
    }
    const QDateTime sessionDate = session.endTime.value_or(m_clock.now());
    // A date the history cannot read back would make the entry unreadable.
    if (!JsonForm::dateFromReferenceSeconds(JsonForm::referenceSeconds(sessionDate))) {
        Log::line(QStringLiteral("⚠️ Session not saved to history: its end date is out of "
                                 "range: ") +
                  session.goal);
        return false;
    }
    const HistoryStore::SaveResult saved =
        historyStore().save(session.goals, session.duration, overallAssessment, patternsObserved,
                            suggestions, motivation, reflection, sessionDate);
    if (!saved.written) {
        Log::line(QStringLiteral("❌ Session could not be written to history: ") + session.goal);
        return false;
    }
    Log::line((saved.merged ? QStringLiteral("📱 Updated existing session in history: ")
                            : QStringLiteral("📱 Added new session to history: ")) +
              session.goal);
    Q_EMIT SessionNotifications::instance().sessionHistoryUpdated();
    return true;
}

void SessionViewModel::updateHistoryReflection(const QUuid& entryId, const QString& reflection) {
    historyStore().updateReflection(entryId, reflection);
}

// ---- Countdown persistence ----

void SessionViewModel::saveTimerState() {
    if (!m_sessionStartTime)
        return;
    m_store.write({
        {QString::fromLatin1(timerStartTimeKey), JsonForm::referenceSeconds(*m_sessionStartTime)},
        {QString::fromLatin1(timerOriginalDurationKey), m_originalDuration},
        {QString::fromLatin1(timerIsActiveKey), m_isTimerActive},
        {QString::fromLatin1(timerSessionGoalKey),
         m_currentSession ? m_currentSession->goal : QString()},
    });
}

void SessionViewModel::restoreTimerState() {
    // The start is kept as seconds since 1 January 2001; anything else is not a date.
    const std::optional<QVariant> storedStart =
        m_store.value(QString::fromLatin1(timerStartTimeKey));
    if (!storedStart || storedStart->typeId() != QMetaType::Double)
        return;
    const auto start = JsonForm::dateFromReferenceSeconds(QJsonValue(storedStart->toDouble()));
    if (!start)
        return;
    if (!m_store.boolean(QString::fromLatin1(timerIsActiveKey)))
        return;
    double savedDuration = m_store.doubleValue(QString::fromLatin1(timerOriginalDurationKey));
    if (!std::isfinite(savedDuration))
        savedDuration = 0.0; // unusable: reads like a missing one
    const QString savedGoal =
        m_store.string(QString::fromLatin1(timerSessionGoalKey)).value_or(QString());

    const double elapsed = secondsBetween(*start, m_clock.now());
    const double remaining = std::max(0.0, savedDuration - elapsed);
    if (!(remaining > 0.0)) {
        handleCompletedSessionOnRestore(savedGoal, savedDuration, *start);
        return;
    }

    m_sessionStartTime = *start;
    m_originalDuration = savedDuration;
    setTimeRemaining(remaining);
    setProgress(progressFor(remaining));
    setIsTimerActive(true);
    setIsTimerComplete(false);
    FocusSession session;
    session.id = QUuid::createUuid();
    session.goal = savedGoal;
    session.goals = FocusSession::parseGoals(savedGoal);
    session.duration = savedDuration;
    session.startTime = m_clock.now();
    session.blockedApps = m_userPreferences.defaultBlockedApps;
    session.blockedWebsites = m_userPreferences.defaultBlockedWebsites;
    session.completed = false;
    setCurrentSession(session);
    startInternalTimer();
}

void SessionViewModel::handleCompletedSessionOnRestore(const QString& savedGoal,
                                                       double savedDuration,
                                                       const QDateTime& startTime) {
    FocusSession session;
    session.id = QUuid::createUuid();
    session.goal = savedGoal;
    session.goals = FocusSession::parseGoals(savedGoal);
    session.duration = savedDuration;
    session.startTime = startTime;
    session.endTime = addSeconds(startTime, savedDuration);
    session.blockedApps = m_userPreferences.defaultBlockedApps;
    session.blockedWebsites = m_userPreferences.defaultBlockedWebsites;
    session.completed = true;
    if (saveSessionToHistory(session))
        Log::line(QStringLiteral("📱 Restored completed session saved to history: ") + savedGoal);
    clearTimerState();

    setTimeRemaining(0.0);
    setProgress(1.0);
    setIsTimerActive(false);
    setIsTimerComplete(false);
    setCurrentSession(std::nullopt);
    m_sessionStartTime.reset();
    m_originalDuration = 0.0;
}

void SessionViewModel::clearTimerState() {
    m_store.write({
        {QString::fromLatin1(timerStartTimeKey), QVariant()},
        {QString::fromLatin1(timerOriginalDurationKey), QVariant()},
        {QString::fromLatin1(timerIsActiveKey), QVariant()},
        {QString::fromLatin1(timerSessionGoalKey), QVariant()},
    });
    SharedSessionKeys::publishIdle(m_store);
}

void SessionViewModel::startInternalTimer() {
    invalidateTimer();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    // A coarse timer may fire up to 5% early, which could put two ticks into one
    // cue window; the countdown's ticks keep to the second.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SessionViewModel::tick);
    m_timer->start();
}

// ---- Notifications and background activity ----

void SessionViewModel::requestNotificationPermissions() {
    m_notifications.requestAuthorization([](bool, const QString& error) {
        if (!error.isEmpty())
            Log::line(QStringLiteral("Notification permission error: ") + error);
    });
}

void SessionViewModel::scheduleCompletionNotification() {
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

void SessionViewModel::cancelCompletionNotification() {
    m_notifications.removePendingNotificationRequests({kTimerCompletionIdentifier});
}

void SessionViewModel::setupBackgroundActivity() {
    auto* activity = new BackgroundActivity(kBackgroundActivityIdentifier, this);
    m_backgroundTaskIdentifier = activity;
    activity->setRepeats(false);
    activity->setQualityOfService(BackgroundActivity::QualityOfService::UserInitiated);
    QPointer<SessionViewModel> engine(this);
    activity->schedule([engine, activity](std::function<void()> finished) {
        // The work runs on the main thread, so the engine's field is read safely here.
        const double wait = engine ? engine->m_originalDuration : 0.0;
        QTimer::singleShot(millisecondsFor(wait), activity, std::move(finished));
    });
}

// ---- Shared session keys ----

void SessionViewModel::setupSharedData() {
    updateSharedData();
    m_sharedDataTimer.setInterval(1000);
    connect(&m_sharedDataTimer, &QTimer::timeout, this, &SessionViewModel::updateSharedData);
    m_sharedDataTimer.start();
}

void SessionViewModel::updateSharedData() {
    if (countdownRuns()) {
        const QString goals = m_currentSession->goalsDisplayString();
        SharedSessionKeys::publishActive(m_store,
                                         {goals, JsonForm::uuidText(m_currentSession->id),
                                          m_timeRemaining, m_originalDuration, m_progress},
                                         m_clock.now());
        Log::line(QStringLiteral("📱 Session data updated: Active=1, Goals=") + goals +
                  QStringLiteral(", TimeRemaining=") + doubleText(m_timeRemaining));
    } else {
        SharedSessionKeys::publishIdle(m_store);
        Log::line(QStringLiteral("📱 Session data cleared: Active=0, Goals='', TimeRemaining=0"));
    }
}

// ---- Goals API ----

void SessionViewModel::setupHTTPServer() {
    // The provider holds the engine weakly: without it, the idle answer.
    m_httpServer = std::make_unique<LocalHTTPServer>(8080);
    QPointer<SessionViewModel> engine(this);
    m_httpServer->getCurrentSessionData = [engine]() -> QJsonObject {
        if (engine)
            return engine->getCurrentSessionGoals();
        return {{QStringLiteral("active"), false},
                {QStringLiteral("goals"), QString()},
                {QStringLiteral("sessionId"), QString()}};
    };
    m_httpServer->start();
    Log::line(QStringLiteral("📡 ORVNE Goals API available at: http://localhost:%1/goals")
                  .arg(m_httpServer->getPort()));
}

QJsonObject SessionViewModel::getCurrentSessionGoals() const {
    if (countdownRuns()) {
        return {
            {QStringLiteral("active"), true},
            {QStringLiteral("goals"), m_currentSession->goalsDisplayString()},
            {QStringLiteral("sessionId"), JsonForm::uuidText(m_currentSession->id)},
            {QStringLiteral("timeRemaining"), m_timeRemaining},
            {QStringLiteral("duration"), m_originalDuration},
            {QStringLiteral("progress"), m_progress},
            {QStringLiteral("startTime"), JsonForm::unixSeconds(m_currentSession->startTime)},
        };
    }
    return {
        {QStringLiteral("active"), false},        {QStringLiteral("goals"), QString()},
        {QStringLiteral("sessionId"), QString()}, {QStringLiteral("timeRemaining"), 0},
        {QStringLiteral("duration"), 0},
    };
}
