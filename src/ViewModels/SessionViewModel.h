#pragma once

#include "Models/FocusSession.h"
#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "ViewModels/Countdown.h"
#include "ViewModels/SessionPublisher.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>

class Clock;
class Defaults;
class Preferences;
class SystemEvents;
class UserNotifications;

// The session engine that the focus-session screens share: the current session and its
// lifecycle, over three parts it owns: the shared preferences, the countdown (measured from
// its wall-clock start and saved every tick so that it survives a relaunch) and the publisher
// of the running session for the browser extension. It also keeps the history.
class SessionViewModel : public QObject {
    Q_OBJECT

public:
    // The application's engine: system clock, standard store, the application's
    // notification centre and system events.
    explicit SessionViewModel(QObject* parent = nullptr);
    // Tests and benchmarks: their own clock, store, notification centre and events.
    SessionViewModel(Clock& clock, Defaults& store, UserNotifications& notifications,
                     SystemEvents& events, QObject* parent = nullptr);
    ~SessionViewModel() override;

    // Published state. The countdown's values (timeRemaining, progress, isTimerActive,
    // isTimerComplete) are the countdown's own.
    std::optional<FocusSession> currentSession() const { return m_currentSession; }
    bool hasCurrentSession() const { return m_currentSession.has_value(); }
    const UserPreferences& userPreferences() const;
    Countdown& countdown() { return m_countdown; }
    const Countdown& countdown() const { return m_countdown; }

    // Lifecycle.
    FocusSession createSession(const QString& goal, double duration);
    // Refuses (and logs) a session whose duration is not a finite number.
    void startSession(const FocusSession& session);
    // reflection: a string, or null/undefined for none.
    void endSession(const QVariant& reflection = QVariant(), bool completed = true);

    // Countdown.
    void startTimer(double duration);
    void pauseTimer();
    // Does nothing without a countdown to go on with (idle, or after the natural end).
    void resumeTimer();
    void stopTimer();

    // Goal, reflection and duration operations.
    void updatePreferences(const UserPreferences& preferences);
    bool updateSessionDuration(double duration);
    QString formattedDuration(std::optional<double> duration = std::nullopt) const;
    void saveGoal(const QString& goal);
    QString loadLastGoal() const;
    QString getRandomPlaceholder() const;
    void saveReflection(const QString& reflection);
    QString loadLastReflection() const;
    void updateGoalStatuses(const QHash<QUuid, GoalStatus>& statuses);
    // Goal id text -> raw status text; unknown status texts are skipped.
    void updateGoalStatuses(const QVariantMap& statuses);

    // History. The store is opened on first use; the screens read its entries.
    HistoryStore& historyStore();
    QList<SessionHistoryEntry> loadSessionHistory();
    // Stores `session` in the history: its goals, its duration and its date (its end, or now)
    // with the other fields of `details` (the feedback texts and the reflection; an empty text
    // keeps what an earlier save stored). Posts sessionHistoryUpdated once the entry is
    // written and returns true; a refused or failed save prints a line, posts nothing and
    // returns false (the store's failure reaches the window through the store).
    bool saveSessionToHistory(const FocusSession& session, SessionHistoryEntry details = {});
    void updateHistoryReflection(const QUuid& entryId, const QString& reflection);

    // Shared session keys and the goals API: see SessionPublisher.
    void updateSharedData() { m_publisher.updateSharedData(); }
    QJsonObject getCurrentSessionGoals() const { return m_publisher.getCurrentSessionGoals(); }
    void setupHTTPServer() { m_publisher.setupHTTPServer(); }
    LocalHTTPServer* httpServer() const { return m_publisher.httpServer(); }

Q_SIGNALS:
    void currentSessionChanged();
    void userPreferencesChanged();

private:
    void setCurrentSession(const std::optional<FocusSession>& session);
    // A session record built from scratch: a fresh id, the parsed goals and the preferences'
    // blocked lists.
    FocusSession newSession(const QString& goal, double duration, const QDateTime& start) const;
    // The countdown ran out: the current session, if any, becomes its completed copy and is
    // stored.
    void recordCompletedSession();
    void restoreTimerState();
    void handleCompletedSessionOnRestore(const Countdown::Saved& saved);

    Clock& m_clock;
    Defaults& m_store;
    Preferences& m_preferences;
    std::optional<FocusSession> m_currentSession;
    Countdown m_countdown;
    SessionPublisher m_publisher;
    std::shared_ptr<HistoryStore> m_history;
};
