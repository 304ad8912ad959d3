#include "Views/Timer/SessionNotesController.h"

#include "Platform/DelayScheduler.h"
#include "Platform/SystemEvents.h"
#include "ViewModels/SessionViewModel.h"

SessionNotesController::SessionNotesController(SessionViewModel* engine, SystemEvents& events,
                                               DelayScheduler& scheduler, QObject* parent)
    : QObject(parent), m_engine(engine), m_events(events), m_scheduler(&scheduler) {}

void SessionNotesController::setSessionGoal(const QString& goal) {
    m_sessionGoal = goal;
    Q_EMIT sessionGoalChanged();
}

void SessionNotesController::present() {
    m_presented = true;
    setSessionGoal(m_engine ? m_engine->loadLastGoal() : QString());
    if (!m_activation)
        m_activation = connect(&m_events, &SystemEvents::didBecomeActive, this,
                               &SessionNotesController::applicationBecameActive);
}

void SessionNotesController::dismissed() {
    m_presented = false;
    disconnect(m_activation);
    m_activation = {};
}

void SessionNotesController::applicationBecameActive() {
    // The step belongs to the window, not to this presentation: it runs even when the
    // sheet has closed meanwhile.
    m_scheduler->schedule(focusResetDelay, this, [this] { Q_EMIT focusResetRequested(); });
}

void SessionNotesController::start() {
    // The button is disabled for an empty goal; a click that reaches it while the sheet
    // fades out after a start (a double click) starts nothing again.
    if (isGoalEmpty() || !m_presented)
        return;
    if (m_engine)
        m_engine->saveGoal(m_sessionGoal);
    Q_EMIT started();
}

void SessionNotesController::close() {
    Q_EMIT closeRequested();
}
