#pragma once

#include "Platform/DelayScheduler.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class DurationChoice;
class SessionNotesController;
class SessionReflectionController;
class SessionViewModel;
class SystemEvents;
Q_MOC_INCLUDE("ViewModels/SessionViewModel.h")
Q_MOC_INCLUDE("Views/Timer/DurationChoice.h")
Q_MOC_INCLUDE("Views/Timer/SessionNotesController.h")
Q_MOC_INCLUDE("Views/Timer/SessionReflectionController.h")

// The Timer tab's flow over the session engine: the set-up and running layouts, the
// countdown as the screen shows it, and the order of the duration, goal and reflection
// sheets. One lives beside each engine for as long as the engine does (see of()), so
// rebuilding the tab keeps the flow where it was.
//
// While the tab is shown the controller mirrors the engine's remaining time, progress and
// activity, and reacts to its completion; `shown` turning true is the tab coming into view.
class TimerScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per session engine: TimerFlow.controller(engine)")
    Q_PROPERTY(SessionViewModel* sessionViewModel READ sessionViewModel CONSTANT)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(double selectedDuration READ selectedDuration WRITE setSelectedDuration NOTIFY
                   selectedDurationChanged)
    Q_PROPERTY(bool isTimerActive READ isTimerActive NOTIFY isTimerActiveChanged)
    Q_PROPERTY(double timeRemaining READ timeRemaining NOTIFY timeRemainingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isSetupMode READ isSetupMode NOTIFY isSetupModeChanged)
    Q_PROPERTY(bool showDurationSelection READ showDurationSelection WRITE setShowDurationSelection
                   NOTIFY showDurationSelectionChanged)
    Q_PROPERTY(bool showSessionNotes READ showSessionNotes WRITE setShowSessionNotes NOTIFY
                   showSessionNotesChanged)
    Q_PROPERTY(bool showSessionReflection READ showSessionReflection WRITE setShowSessionReflection
                   NOTIFY showSessionReflectionChanged)
    // What the screen draws, derived from the state above.
    Q_PROPERTY(QString timeText READ timeText NOTIFY displayChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY displayChanged)
    Q_PROPERTY(double orbProgress READ orbProgress NOTIFY displayChanged)
    Q_PROPERTY(DurationChoice* durationChoice READ durationChoice CONSTANT)
    Q_PROPERTY(SessionNotesController* sessionNotes READ sessionNotes CONSTANT)
    Q_PROPERTY(SessionReflectionController* sessionReflection READ sessionReflection CONSTANT)

public:
    static constexpr double goalSheetDelay = 0.3;
    static constexpr double reflectionDelay = 0.5;

    // The engine's controller, made on first use as a child of the engine; the system's
    // events and delays.
    static TimerScreenController* of(SessionViewModel* engine);
    // Tests: the engine's controller over their own events and delays (made if missing).
    static TimerScreenController* of(SessionViewModel* engine, SystemEvents& events,
                                     DelayScheduler& scheduler);

    SessionViewModel* sessionViewModel() const { return m_engine; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    double selectedDuration() const { return m_selectedDuration; }
    void setSelectedDuration(double seconds);
    bool isTimerActive() const { return m_isTimerActive; }
    double timeRemaining() const { return m_timeRemaining; }
    double progress() const { return m_progress; }
    bool isSetupMode() const { return m_isSetupMode; }
    bool showDurationSelection() const { return m_showDurationSelection; }
    void setShowDurationSelection(bool show);
    bool showSessionNotes() const { return m_showSessionNotes; }
    void setShowSessionNotes(bool show);
    bool showSessionReflection() const { return m_showSessionReflection; }
    void setShowSessionReflection(bool show);

    QString timeText() const;
    bool isPaused() const { return !m_isTimerActive && !m_isSetupMode; }
    double orbProgress() const { return m_isSetupMode ? 0.1 : 1.0 - m_progress; }

    DurationChoice* durationChoice() const { return m_durationChoice; }
    SessionNotesController* sessionNotes() const { return m_sessionNotes; }
    SessionReflectionController* sessionReflection() const { return m_sessionReflection; }

    // "Start Session": the duration sheet, unless a sheet is open or about to open, or a
    // session exists.
    Q_INVOKABLE void startSessionPressed();
    // "Pause" / "Resume". A session whose time has run out is not resumed: its reflection
    // sheet opens instead.
    Q_INVOKABLE void toggleTimer();
    // "Stop": the reflection sheet at once; the countdown goes on behind it.
    Q_INVOKABLE void resetTimer();

    // "%02d:%02d:%02d" of whole seconds (truncated), hours unlimited. A value that is not
    // finite, negative or beyond 64 bits reads "00:00:00".
    static QString formatTime(double seconds);

Q_SIGNALS:
    void shownChanged();
    void selectedDurationChanged();
    void isTimerActiveChanged();
    void timeRemainingChanged();
    void progressChanged();
    void isSetupModeChanged();
    void showDurationSelectionChanged();
    void showSessionNotesChanged();
    void showSessionReflectionChanged();
    void displayChanged();

private:
    TimerScreenController(SessionViewModel* engine, SystemEvents& events,
                          DelayScheduler& scheduler);

    void appear();
    void subscribe();
    void unsubscribe();
    void setIsTimerActive(bool active);
    void setTimeRemaining(double seconds);
    void setProgress(double progress);
    void setIsSetupMode(bool setup);
    bool engineHoldsRunOutSession() const;
    bool sheetShownOrPending() const;

    void durationAccepted();
    void startTimer();
    void showTimerCompletion();
    void completeSession();

    SessionViewModel* m_engine;
    // The goal sheet 0.3 s after the duration sheet, the reflection 0.5 s after the end.
    CancellableStep m_goalSheetStep;
    CancellableStep m_reflectionStep;
    DurationChoice* m_durationChoice;
    SessionNotesController* m_sessionNotes;
    SessionReflectionController* m_sessionReflection;
    QList<QMetaObject::Connection> m_subscriptions;

    bool m_shown = false;
    double m_selectedDuration;
    bool m_isTimerActive = false;
    double m_timeRemaining;
    double m_progress = 0.0;
    bool m_isSetupMode = true;
    bool m_showDurationSelection = false;
    bool m_showSessionNotes = false;
    bool m_showSessionReflection = false;
};

// QML's way to the engine's Timer controller.
class TimerFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TimerFlow(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE TimerScreenController* controller(SessionViewModel* engine) const;
};
