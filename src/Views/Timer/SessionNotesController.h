#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class DelayScheduler;
class SessionViewModel;
class SystemEvents;
Q_MOC_INCLUDE("ViewModels/SessionViewModel.h")

// The goal sheet: the session's goal text, starting from the last goal. Its start button
// stores the text as typed as the last goal and asks the presenter to start the session.
// While the sheet is presented, each time the application becomes active again the
// window's keyboard focus is dropped 0.1 s later.
class SessionNotesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Timer screen")
    Q_PROPERTY(QString sessionGoal READ sessionGoal WRITE setSessionGoal NOTIFY sessionGoalChanged)
    // True when the text holds nothing but blanks and line breaks; the start button is
    // disabled then.
    Q_PROPERTY(bool isGoalEmpty READ isGoalEmpty NOTIFY sessionGoalChanged)

public:
    static constexpr double focusResetDelay = 0.1;

    SessionNotesController(SessionViewModel* engine, SystemEvents& events,
                           DelayScheduler& scheduler, QObject* parent = nullptr);

    QString sessionGoal() const { return m_sessionGoal; }
    void setSessionGoal(const QString& goal);
    bool isGoalEmpty() const { return m_sessionGoal.trimmed().isEmpty(); }

    // A new presentation: the last goal as the engine holds it.
    void present();
    // The sheet left the screen: the activation listener stops.
    void dismissed();

    // The start button: stores the text as the last goal, then started(); only while the
    // sheet is presented.
    Q_INVOKABLE void start();
    // The close button: closeRequested(); nothing is stored.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void sessionGoalChanged();
    void started();
    void closeRequested();
    // Whatever holds keyboard focus in the window should give it up.
    void focusResetRequested();

private:
    void applicationBecameActive();

    QPointer<SessionViewModel> m_engine;
    SystemEvents& m_events;
    DelayScheduler* m_scheduler;
    QString m_sessionGoal;
    bool m_presented = false;
    QMetaObject::Connection m_activation;
};
