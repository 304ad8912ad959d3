#pragma once

#include "Models/FocusSession.h"
#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>

class BackgroundActivity;
class LocalHTTPServer;
class Clock;
class Defaults;
class SystemEvents;
class UserNotifications;

// The session engine that the focus-session screens share: the current session, the
// engine's copy of the preferences, and the countdown, which is measured from its
// wall-clock start. It keeps the history, saves the countdown every tick so that it survives
// a relaunch, and publishes the running session for the browser extension every second.
class SessionViewModel : public QObject {
    Q_OBJECT
    // The current session (a FocusSession) or null when there is none.
    Q_PROPERTY(QVariant currentSession READ currentSessionVariant NOTIFY currentSessionChanged)
    Q_PROPERTY(bool hasCurrentSession READ hasCurrentSession NOTIFY currentSessionChanged)
    // The engine's preferences as QML reads them: {defaultDuration, lastGoal, ...}.
    Q_PROPERTY(
        QVariantMap userPreferences READ userPreferencesVariant NOTIFY userPreferencesChanged)
    Q_PROPERTY(double timeRemaining READ timeRemaining NOTIFY timeRemainingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isTimerActive READ isTimerActive NOTIFY isTimerActiveChanged)
    Q_PROPERTY(bool isTimerComplete READ isTimerComplete WRITE setIsTimerComplete NOTIFY
                   isTimerCompleteChanged)

public:
    static constexpr const char* timerStartTimeKey = "TimerStartTime";
    static constexpr const char* timerOriginalDurationKey = "TimerOriginalDuration";
    static constexpr const char* timerIsActiveKey = "TimerIsActive";
    static constexpr const char* timerSessionGoalKey = "TimerSessionGoal";
    static constexpr double historyMergeWindow = HistoryStore::mergeWindow;

    // The application's engine: system clock, standard store, the application's
    // notification centre and system events.
    explicit SessionViewModel(QObject* parent = nullptr);
    // Tests and benchmarks: their own clock, store, notification centre and events.
    SessionViewModel(Clock& clock, Defaults& store, UserNotifications& notifications,
                     SystemEvents& events, QObject* parent = nullptr);
    ~SessionViewModel() override;

    // Published state.
    std::optional<FocusSession> currentSession() const { return m_currentSession; }
    bool hasCurrentSession() const { return m_currentSession.has_value(); }
    QVariant currentSessionVariant() const;
    const UserPreferences& userPreferences() const { return m_userPreferences; }
    QVariantMap userPreferencesVariant() const;
    double timeRemaining() const { return m_timeRemaining; }
    double progress() const { return m_progress; }
    bool isTimerActive() const { return m_isTimerActive; }
    bool isTimerComplete() const { return m_isTimerComplete; }
    void setIsTimerComplete(bool value);

    // Lifecycle.
    Q_INVOKABLE FocusSession createSession(const QString& goal, double duration);
    // Refuses (and logs) a session whose duration is not a finite number.
    Q_INVOKABLE void startSession(const FocusSession& session);
    // reflection: a string, or null/undefined for none.
    Q_INVOKABLE void endSession(const QVariant& reflection = QVariant(), bool completed = true);

    // Countdown.
    void startTimer(double duration);
    Q_INVOKABLE void pauseTimer();
    // Does nothing without a countdown to go on with (idle, or after the natural end).
    Q_INVOKABLE void resumeTimer();
    void stopTimer();
    // One firing of the countdown's one-second timer; does nothing while no countdown timer
    // is scheduled. Public so that tests on a manual clock can drive the countdown.
    void tick();
    bool hasCountdownTimer() const { return m_timer != nullptr; }

    // Goal, reflection and duration operations.
    void updatePreferences(const UserPreferences& preferences);
    Q_INVOKABLE bool updateSessionDuration(double duration);
    QString formattedDuration(std::optional<double> duration = std::nullopt) const;
    Q_INVOKABLE void saveGoal(const QString& goal);
    Q_INVOKABLE QString loadLastGoal() const;
    Q_INVOKABLE QString getRandomPlaceholder() const;
    Q_INVOKABLE void saveReflection(const QString& reflection);
    Q_INVOKABLE QString loadLastReflection() const;
    void updateGoalStatuses(const QHash<QUuid, GoalStatus>& statuses);
    // QML form: goal id text -> raw status text; unknown status texts are skipped.
    Q_INVOKABLE void updateGoalStatuses(const QVariantMap& statuses);

    // History. The store is opened on first use; the screens read its entries.
    HistoryStore& historyStore();
    QList<SessionHistoryEntry> loadSessionHistory();
    // Posts sessionHistoryUpdated once the entry is written and returns true; a refused or
    // failed save prints a line, posts nothing and returns false (the store's failure reaches
    // the window through the store).
    bool saveSessionToHistory(const FocusSession& session, const QString& overallAssessment = {},
                              const QString& patternsObserved = {}, const QString& suggestions = {},
                              const QString& motivation = {}, const QString& reflection = {});
    void updateHistoryReflection(const QUuid& entryId, const QString& reflection);

    // Shared session keys: one refresh (the refresh timer calls it every second).
    void updateSharedData();

    // The session dictionary of the goals API.
    QJsonObject getCurrentSessionGoals() const;

    // Serves the session dictionary on the local goals API (port 8080 or the next free
    // candidate). Nothing in the application switches the API on.
    void setupHTTPServer();
    LocalHTTPServer* httpServer() const { return m_httpServer.get(); }

Q_SIGNALS:
    void currentSessionChanged();
    void userPreferencesChanged();
    void timeRemainingChanged();
    void progressChanged();
    void isTimerActiveChanged();
    void isTimerCompleteChanged();

private:
    void setCurrentSession(const std::optional<FocusSession>& session);
    void setUserPreferences(const UserPreferences& preferences);
    void setTimeRemaining(double value);
    void setProgress(double value);
    void setIsTimerActive(bool value);

    void setupNotificationObservers();
    void handleSleepNotification();
    void handleWakeNotification();
    void handleAppWillResignActive();
    void handleAppDidBecomeActive();
    void syncTimerWithRealTime();

    void setupBackgroundActivity();
    void timerCompleted();
    void provideHapticFeedback();
    void invalidateTimer();

    void saveTimerState();
    void restoreTimerState();
    void handleCompletedSessionOnRestore(const QString& savedGoal, double savedDuration,
                                         const QDateTime& startTime);
    void clearTimerState();
    void startInternalTimer();

    void requestNotificationPermissions();
    void scheduleCompletionNotification();
    void cancelCompletionNotification();

    void setupSharedData();

    double progressFor(double remaining) const;
    bool countdownRuns() const { return m_currentSession && m_isTimerActive; }

    Clock& m_clock;
    Defaults& m_store;
    UserNotifications& m_notifications;
    SystemEvents& m_events;

    std::optional<FocusSession> m_currentSession;
    UserPreferences m_userPreferences;
    double m_timeRemaining = 0.0;
    double m_progress = 1.0;
    bool m_isTimerActive = false;
    bool m_isTimerComplete = false;
    QTimer* m_timer = nullptr;
    double m_originalDuration = 0.0;
    QPointer<BackgroundActivity> m_backgroundTaskIdentifier;
    std::optional<QDateTime> m_sessionStartTime;
    QTimer m_sharedDataTimer;
    std::unique_ptr<LocalHTTPServer> m_httpServer;
    std::shared_ptr<HistoryStore> m_history;
};
