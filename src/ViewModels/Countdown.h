#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class BackgroundActivity;
class Clock;
class Defaults;
class QTimer;
class SystemEvents;
class UserNotifications;

// The session engine's countdown, measured from its wall-clock start: the one-second tick,
// pause and resume, the natural end, the resync after waking or becoming active, the
// countdown saved in the store on every tick (so that it survives a relaunch) and its
// restore, and the completion notification and background activity of a running countdown.
//
// Every write of its four published values (timeRemaining, progress, isTimerActive,
// isTimerComplete) emits the change signal, also when the value is unchanged. The session
// itself belongs to the engine: the countdown keeps only the goal text it saves, and tells
// the engine through ranOut() when the time has run out.
class Countdown : public QObject {
    Q_OBJECT

public:
    static constexpr const char* timerStartTimeKey = "TimerStartTime";
    static constexpr const char* timerOriginalDurationKey = "TimerOriginalDuration";
    static constexpr const char* timerIsActiveKey = "TimerIsActive";
    static constexpr const char* timerSessionGoalKey = "TimerSessionGoal";

    Countdown(Clock& clock, Defaults& store, UserNotifications& notifications, SystemEvents& events,
              QObject* parent = nullptr);
    ~Countdown() override;

    double timeRemaining() const { return m_timeRemaining; }
    double progress() const { return m_progress; }
    bool isTimerActive() const { return m_isTimerActive; }
    bool isTimerComplete() const { return m_isTimerComplete; }
    void setIsTimerComplete(bool value);
    // The full length of the current (or last) countdown.
    double originalDuration() const { return m_originalDuration; }
    // Whether the one-second timer is scheduled: from a start until a stop or the natural end.
    bool hasTimer() const { return m_timer != nullptr; }

    // Start-up: the wake and become-active observers, and the notification permission.
    void setupNotificationObservers();
    void requestNotificationPermissions();

    // Starts a countdown of `duration` seconds for the session goal `goal` (saved with it),
    // after stopping any earlier one. Refuses (and logs) a length that is not a finite number.
    void start(double duration, const QString& goal);
    void pause();
    // Does nothing without a countdown to go on with (idle, or after the natural end).
    void resume();
    void stop();
    // One firing of the one-second timer; does nothing while no timer is scheduled. Public so
    // that tests on a manual clock can drive the countdown.
    void tick();

    // Removes the saved countdown and publishes the idle shared session keys.
    void clearTimerState();
    // When the countdown under way (running, paused or run out) started, as it is stored.
    std::optional<QDateTime> startTime() const { return m_sessionStartTime; }

    // The countdown an earlier launch saved, when it was saved as active.
    struct Saved {
        QDateTime startTime;
        double duration = 0.0;
        QString goal;
        QDateTime endTime;      // the start and the duration
        double remaining = 0.0; // by the clock now
    };
    std::optional<Saved> savedCountdown() const;
    // Goes on with a saved countdown that has time left: its values are published and
    // startInternalTimer() runs it; no notification or background activity is scheduled.
    void resumeSaved(const Saved& saved);
    // After a saved countdown that ran out was recorded: the idle values.
    void resetAfterRestore();
    void startInternalTimer();

Q_SIGNALS:
    void timeRemainingChanged();
    void progressChanged();
    void isTimerActiveChanged();
    void isTimerCompleteChanged();
    // The natural end, once the values read complete and the two haptic cues have been given
    // and before the timer is dropped and the immediate notice is posted.
    void ranOut();

private:
    void setTimeRemaining(double value);
    void setProgress(double value);
    void setIsTimerActive(bool value);
    double progressFor(double remaining) const;

    void handleSleepNotification();
    void handleWakeNotification();
    void handleAppWillResignActive();
    void handleAppDidBecomeActive();
    void syncTimerWithRealTime();

    void timerCompleted();
    void provideHapticFeedback();
    void invalidateTimer();
    void saveTimerState();

    void scheduleCompletionNotification();
    void cancelCompletionNotification();
    void setupBackgroundActivity();

    Clock& m_clock;
    Defaults& m_store;
    UserNotifications& m_notifications;
    SystemEvents& m_events;

    double m_timeRemaining = 0.0;
    double m_progress = 1.0;
    bool m_isTimerActive = false;
    bool m_isTimerComplete = false;
    QTimer* m_timer = nullptr;
    double m_originalDuration = 0.0;
    QPointer<BackgroundActivity> m_backgroundTaskIdentifier;
    std::optional<QDateTime> m_sessionStartTime;
    QString m_goal;
    // The store refused the last write of the saved countdown.
    bool m_stateRefused = false;
    // Writes what the store refused, once it can write again.
    void writeRefusedState();
};
