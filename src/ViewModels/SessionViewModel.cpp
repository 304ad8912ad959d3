/*
 * Takes focus sessions from creation to history: it builds sessions from the user's goal text and
 * the stored preferences, hands their duration to the countdown, and writes the finished session
 * into the history store when the countdown runs out or the user ends it. The engine owns the
 * current session, and the publisher reads it by reference on each refresh. Preference edits go
 * through the preferences object, whose change signal is forwarded as userPreferencesChanged. On
 * construction, a countdown saved by an earlier run is resumed, recorded as finished or dropped
 * before publishing starts.
 */
#include "ViewModels/SessionViewModel.h"

#include "Models/Preferences.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"

#include <QRandomGenerator>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// An invalid variant or a null one means no reflection; any other value is converted with
// toString, so a number becomes its digits.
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

// The publisher gets the countdown and m_currentSession by reference, so it reads their current
// values on each refresh instead of receiving copies.
SessionViewModel::SessionViewModel(Clock& clock, Defaults& store, UserNotifications& notifications,
                                   SystemEvents& events, QObject* parent)
    : QObject(parent), m_clock(clock), m_store(store), m_preferences(Preferences::of(store)),
      m_countdown(clock, store, notifications, events, this),
      m_publisher(clock, store, m_countdown, m_currentSession, this) {
    // Preferences are reloaded before anything reads them, so sessions built during the restore
    // below pick up the stored blocked apps and websites.
    m_preferences.reload();
    connect(&m_preferences, &Preferences::changed, this, &SessionViewModel::userPreferencesChanged);
    // When the countdown runs out, the session is recorded as completed without waiting for the
    // user.
    connect(&m_countdown, &Countdown::ranOut, this, &SessionViewModel::recordCompletedSession);
    m_countdown.setupNotificationObservers();
    m_countdown.requestNotificationPermissions();
    // Restoring comes before setupSharedData, so the first publish already reflects a resumed
    // countdown.
    restoreTimerState();
    m_publisher.setupSharedData();
    Log::line(QStringLiteral("📱 ORVNE SessionViewModel initialized - Safari extension can "
                             "access via shared UserDefaults"));
}

SessionViewModel::~SessionViewModel() = default;

// ---- Published state ----

const UserPreferences& SessionViewModel::userPreferences() const {
    return m_preferences.value();
}

// currentSessionChanged is emitted on every call, even when the new value equals the old one.
void SessionViewModel::setCurrentSession(const std::optional<FocusSession>& session) {
    m_currentSession = session;
    Q_EMIT currentSessionChanged();
}

// ---- Lifecycle ----

FocusSession SessionViewModel::newSession(const QString& goal, double duration,
                                          const QDateTime& start) const {
    FocusSession session;
    session.id = QUuid::createUuid();
    session.goal = goal;
    session.goals = FocusSession::parseGoals(goal);
    session.duration = duration;
    session.startTime = start;
    session.blockedApps = userPreferences().defaultBlockedApps;
    session.blockedWebsites = userPreferences().defaultBlockedWebsites;
    session.completed = false;
    return session;
}

FocusSession SessionViewModel::createSession(const QString& goal, double duration) {
    saveGoal(goal);
    return newSession(goal, duration, m_clock.now());
}

void SessionViewModel::startSession(const FocusSession& session) {
    // NaN or infinite durations are refused before anything is stopped, so a bad call leaves a
    // running session untouched.
    if (!std::isfinite(session.duration)) {
        Log::line(QStringLiteral("⚠️ Session not started: its duration is not a finite number "
                                 "of seconds"));
        return;
    }
    // The old countdown is stopped and its saved state cleared first, so a relaunch cannot bring
    // back the previous session's timer.
    stopTimer();
    m_countdown.clearTimerState();
    setCurrentSession(session);
    // startTimer reads the goal from m_currentSession, which is why the session is made current
    // first.
    startTimer(session.duration);
    Log::line(QStringLiteral("📱 Starting new session: ") + session.goal);
}

void SessionViewModel::endSession(const QVariant& reflection, bool completed) {
    if (!m_currentSession)
        return;
    // A copy is taken because the current session is replaced by nullopt further down.
    const FocusSession current = *m_currentSession;
    Log::line(QStringLiteral("📱 Ending session: ") + current.goal);

    FocusSession ended = current;
    // A countdown that ran out already carries its end time; keeping it keeps every save of
    // this session inside the history's merge window.
    if (!ended.endTime)
        ended.endTime = m_clock.now();
    ended.reflection = optionalText(reflection);
    ended.completed = completed;
    // Only a completed ending is written to history; an abandoned session is logged and dropped.
    // The entry's reflection is the session's reflection, or an empty string if there is none.
    if (completed &&
        saveSessionToHistory(ended, {.reflection = ended.reflection.value_or(QString())}))
        Log::line(QStringLiteral("📱 Session saved to history: ") + current.goal);

    stopTimer();
    m_countdown.clearTimerState();
    // The session is cleared before updateSharedData, so this immediate refresh publishes idle
    // instead of waiting for the next tick.
    setCurrentSession(std::nullopt);
    updateSharedData();
    Log::line(QStringLiteral("📱 Session ended, server remains running for future sessions"));
}

// ---- Countdown ----

void SessionViewModel::startTimer(double duration) {
    // Without a current session the countdown starts with an empty goal.
    m_countdown.start(duration, m_currentSession ? m_currentSession->goal : QString());
}

void SessionViewModel::pauseTimer() {
    m_countdown.pause();
}

void SessionViewModel::resumeTimer() {
    m_countdown.resume();
}

void SessionViewModel::stopTimer() {
    m_countdown.stop();
}

void SessionViewModel::recordCompletedSession() {
    if (!m_currentSession)
        return;
    FocusSession completed = *m_currentSession;
    // The duration comes from the countdown's original duration, not from the session's own field.
    completed.duration = m_countdown.originalDuration();
    completed.endTime = m_clock.now();
    // The outcomes and the reflection already handed over (after Stop) stay with it.
    completed.completed = true;
    // The completed session stays current, marked completed, until endSession clears it.
    setCurrentSession(completed);
    if (saveSessionToHistory(completed, {.reflection = completed.reflection.value_or(QString())}))
        Log::line(QStringLiteral("📱 Timer completed - session automatically saved to history: ") +
                  completed.goal);
}

// ---- Goal, reflection and duration operations ----

void SessionViewModel::updatePreferences(const UserPreferences& preferences) {
    m_preferences.set(preferences);
}

bool SessionViewModel::updateSessionDuration(double duration) {
    // The duration is in seconds, and only 5 to 180 minutes pass: 300 s and 10800 s are accepted,
    // 299 s is refused. The negated test also refuses NaN, because every comparison with NaN is
    // false.
    const double minutes = duration / 60.0;
    if (!(minutes >= 5.0 && minutes <= 180.0))
        return false;
    m_preferences.change([duration](UserPreferences& p) { p.defaultDuration = duration; });
    return true;
}

QString SessionViewModel::formattedDuration(std::optional<double> duration) const {
    const double value = duration.value_or(userPreferences().defaultDuration);
    // Not finite or negative: nothing sensible to show.
    if (!(value >= 0.0))
        return QStringLiteral("00:00:00");
    // Values at or above 9.2e18 are clamped to the largest qint64 so the conversion cannot
    // overflow, and fractions are truncated: 3725.9 becomes 3725 and prints as 01:02:05. The hours
    // field can grow past two digits.
    const qint64 total = value >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(value);
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

void SessionViewModel::saveGoal(const QString& goal) {
    m_preferences.change([&goal](UserPreferences& p) { p.lastGoal = goal; });
}

QString SessionViewModel::loadLastGoal() const {
    return userPreferences().lastGoal;
}

QString SessionViewModel::getRandomPlaceholder() const {
    static const char* const placeholders[] = {
        QT_TR_NOOP("Write your goal here..."),
        QT_TR_NOOP("What's your main objective for this session?"),
        QT_TR_NOOP("What would make this session successful?"),
        QT_TR_NOOP("What's the one thing you want to accomplish?"),
        QT_TR_NOOP("Set a clear intention for your work..."),
    };
    // bounded(n) returns a value from 0 to n-1, so one of the five prompts is picked. tr
    // translates it at call time; the QT_TR_NOOP marks only register the texts for translation.
    return tr(placeholders[QRandomGenerator::global()->bounded(quint32(std::size(placeholders)))]);
}

void SessionViewModel::saveReflection(const QString& reflection) {
    // The reflection is always stored in the preferences, and it is copied into the current
    // session only if one exists.
    m_preferences.change([&reflection](UserPreferences& p) { p.lastReflection = reflection; });
    if (m_currentSession) {
        FocusSession updated = *m_currentSession;
        updated.reflection = reflection;
        setCurrentSession(updated);
    }
}

QString SessionViewModel::loadLastReflection() const {
    return userPreferences().lastReflection;
}

void SessionViewModel::updateGoalStatuses(const QHash<QUuid, GoalStatus>& statuses) {
    if (!m_currentSession)
        return;
    FocusSession updated = *m_currentSession;
    // Only goals whose ids appear in statuses change; other ids are ignored, and the session is
    // republished even when nothing matched.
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
        // Keys that do not parse as UUIDs give the null UUID and are skipped, as are status texts
        // that goalStatusFromRawValue does not recognise.
        const QUuid id = QUuid::fromString(it.key());
        const auto status = goalStatusFromRawValue(it.value().toString());
        if (!id.isNull() && status)
            byId.insert(id, *status);
    }
    updateGoalStatuses(byId);
}

// ---- History ----

HistoryStore& SessionViewModel::historyStore() {
    // The shared history store is opened lazily on the first call and kept for the engine's
    // lifetime.
    if (!m_history)
        m_history = HistoryStore::shared(m_store);
    return *m_history;
}

QList<SessionHistoryEntry> SessionViewModel::loadSessionHistory() {
    return historyStore().entries();
}

bool SessionViewModel::saveSessionToHistory(const FocusSession& session,
                                            SessionHistoryEntry details) {
    // The countdown's start time is passed along with the entry together with the current clock
    // time.
    return historyStore().saveSession(session, std::move(details), m_clock.now(),
                                      HistoryStore::Keep::UntilWritten, m_countdown.startTime());
}

void SessionViewModel::updateHistoryReflection(const QUuid& entryId, const QString& reflection) {
    historyStore().updateReflection(entryId, reflection);
}

// ---- Countdown restore ----

void SessionViewModel::restoreTimerState() {
    // The saved countdown is read before the kept sessions are handled, so it can be matched
    // against them.
    const std::optional<Countdown::Saved> saved = m_countdown.savedCountdown();
    // Sessions that an earlier run finished and could not store are written now (or kept until
    // the store can write). The countdown one of them ended is not brought back: it is cleared
    // first, while the file still holds the session that tells so.
    if (m_store.isOpen() || m_store.readsOnly()) {
        const KeptSessions::Taken kept = KeptSessions::take(m_store.filePath(), m_clock.now());
        // The countdown counts as ended only when one exists and a kept session ended it, matched
        // by its start time.
        const bool ended = saved && kept.endedCountdown(saved->startTime);
        if (ended) {
            Log::line(QStringLiteral("📱 Countdown ended before the last quit, not restored: ") +
                      saved->goal);
            m_countdown.clearTimerState();
            m_countdown.resetAfterRestore();
        }
        // Kept sessions are handed to the history before the early return, so an ended countdown
        // never stops them from being stored.
        if (!kept.isEmpty())
            historyStore().keepFromEarlierRun(kept);
        if (ended)
            return;
    }
    if (!saved)
        return;
    // A remaining time that is zero, negative or NaN means the countdown finished while the app
    // was closed, so it is recorded as completed instead of resumed.
    if (!(saved->remaining > 0.0)) {
        handleCompletedSessionOnRestore(*saved);
        return;
    }
    m_countdown.resumeSaved(*saved);
    // The rebuilt session gets a fresh id and the current time as its start; the internal timer is
    // started only after it is current.
    setCurrentSession(newSession(saved->goal, saved->duration, m_clock.now()));
    m_countdown.startInternalTimer();
}

void SessionViewModel::handleCompletedSessionOnRestore(const Countdown::Saved& saved) {
    // The saved start and end times are used, so the history entry spans the original countdown;
    // the entry details are left empty.
    FocusSession session = newSession(saved.goal, saved.duration, saved.startTime);
    session.endTime = saved.endTime;
    session.completed = true;
    if (historyStore().saveSession(session, {}, m_clock.now(), HistoryStore::Keep::UntilWritten,
                                   saved.startTime))
        Log::line(QStringLiteral("📱 Restored completed session saved to history: ") + saved.goal);
    m_countdown.clearTimerState();
    m_countdown.resetAfterRestore();
    setCurrentSession(std::nullopt);
}
