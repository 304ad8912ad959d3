/*
 * Publishes the engine's countdown to two outside readers: the shared session keys in the store,
 * and the JSON dictionary served by the local HTTP server. The shared keys are written once at
 * setup and then on a one-second timer. Both paths ask countdownRuns, so a session without an
 * active countdown, or an active countdown without a session, shows as idle. The publisher reads
 * the engine's current session and countdown through references it does not own, so every refresh
 * sees the engine's latest values without any notification.
 */
#include "ViewModels/SessionPublisher.h"

#include "Models/SharedSessionKeys.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Services/LocalHTTPServer.h"
#include "ViewModels/Countdown.h"

#include <QLocale>
#include <QPointer>

#include <cmath>

namespace {

// A double as the diagnostics print it: the shortest decimal that reads back as the same
// value, whole numbers with ".0" (1500.0), very large or small ones in exponent form.
QString doubleText(double value) {
    // NaN and infinities get fixed words before any number formatting runs; for example, an
    // infinite remaining time prints as inf.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Zero is handled on its own so that negative zero keeps its sign and prints as -0.0.
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double magnitude = std::abs(value);
    // Outside the range [1e-4, 1e16) the shortest round-trip digits use exponent form, so 0.00002
    // and 3e20 both print with an exponent; values inside the range use plain decimals.
    if (magnitude >= 1e16 || magnitude < 1e-4)
        return QString::number(value, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // The shortest fixed form prints whole values without a point, so 1500 becomes 1500.0 here,
    // while 12.5 is left as it is.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

SessionPublisher::SessionPublisher(Clock& clock, Defaults& store, const Countdown& countdown,
                                   const std::optional<FocusSession>& currentSession,
                                   QObject* parent)
    : QObject(parent), m_clock(clock), m_store(store), m_countdown(countdown),
      m_currentSession(currentSession) {}

SessionPublisher::~SessionPublisher() = default;

// Both conditions are required: a leftover active countdown with no current session, or a session
// whose countdown is stopped or paused, publishes as idle.
bool SessionPublisher::countdownRuns() const {
    return m_currentSession && m_countdown.isTimerActive();
}

// ---- Shared session keys ----

void SessionPublisher::setupSharedData() {
    // The first publish happens before the timer starts, so the keys show the restored or idle
    // state at once rather than one second later.
    updateSharedData();
    m_sharedDataTimer.setInterval(1000);
    connect(&m_sharedDataTimer, &QTimer::timeout, this, &SessionPublisher::updateSharedData);
    m_sharedDataTimer.start();
}

void SessionPublisher::updateSharedData() {
    if (countdownRuns()) {
        const QString goals = m_currentSession->goalsDisplayString();
        SharedSessionKeys::publishActive(m_store,
                                         {goals, JsonForm::uuidText(m_currentSession->id),
                                          m_countdown.timeRemaining(),
                                          m_countdown.originalDuration(), m_countdown.progress()},
                                         m_clock.now());
        Log::line(QStringLiteral("📱 Session data updated: Active=1, Goals=") + goals +
                  QStringLiteral(", TimeRemaining=") + doubleText(m_countdown.timeRemaining()));
    } else {
        // While idle, the keys are cleared again on every tick, so a session that ends between
        // ticks reads as idle by the next refresh at the latest.
        SharedSessionKeys::publishIdle(m_store);
        Log::line(QStringLiteral("📱 Session data cleared: Active=0, Goals='', TimeRemaining=0"));
    }
}

// ---- Goals API ----

void SessionPublisher::setupHTTPServer() {
    // The provider holds the engine's publisher weakly: without it, the idle answer.
    m_httpServer = std::make_unique<LocalHTTPServer>(8080);
    // The QPointer becomes null once the publisher is destroyed, so a callback the server still
    // holds afterwards returns the idle dictionary instead of calling into a freed object.
    QPointer<SessionPublisher> publisher(this);
    m_httpServer->getCurrentSessionData = [publisher]() -> QJsonObject {
        if (publisher)
            return publisher->getCurrentSessionGoals();
        return {{QStringLiteral("active"), false},
                {QStringLiteral("goals"), QString()},
                {QStringLiteral("sessionId"), QString()}};
    };
    m_httpServer->start();
    Log::line(QStringLiteral("📡 ORVNE Goals API available at: http://localhost:%1/goals")
                  .arg(m_httpServer->getPort()));
}

QJsonObject SessionPublisher::getCurrentSessionGoals() const {
    if (countdownRuns()) {
        return {
            {QStringLiteral("active"), true},
            {QStringLiteral("goals"), m_currentSession->goalsDisplayString()},
            {QStringLiteral("sessionId"), JsonForm::uuidText(m_currentSession->id)},
            {QStringLiteral("timeRemaining"), m_countdown.timeRemaining()},
            {QStringLiteral("duration"), m_countdown.originalDuration()},
            {QStringLiteral("progress"), m_countdown.progress()},
            {QStringLiteral("startTime"), JsonForm::unixSeconds(m_currentSession->startTime)},
        };
    }
    // Zero timeRemaining and duration are included in the idle answer; progress and startTime
    // appear only while a countdown runs.
    return {
        {QStringLiteral("active"), false},        {QStringLiteral("goals"), QString()},
        {QStringLiteral("sessionId"), QString()}, {QStringLiteral("timeRemaining"), 0},
        {QStringLiteral("duration"), 0},
    };
}
