#pragma once

#include "Models/FocusSession.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class Clock;
class Countdown;
class Defaults;
class LocalHTTPServer;

// What the session engine shows outside the application: the shared session keys that the
// browser extension's host reads, rewritten every second for the engine's whole life, and the
// session dictionary of the local goals API. A countdown counts as running, for both, while
// the engine has a current session and the countdown is active.
class SessionPublisher : public QObject {
    Q_OBJECT

public:
    // `currentSession` is the engine's own field, read at each refresh; both it and
    // `countdown` outlive the publisher.
    SessionPublisher(Clock& clock, Defaults& store, const Countdown& countdown,
                     const std::optional<FocusSession>& currentSession, QObject* parent = nullptr);
    ~SessionPublisher() override;

    // One refresh now, then one every second.
    void setupSharedData();
    // One refresh of the shared session keys (the refresh timer calls it every second).
    void updateSharedData();

    // The session dictionary of the goals API.
    QJsonObject getCurrentSessionGoals() const;
    // Serves the session dictionary on the local goals API (port 8080 or the next free
    // candidate). Nothing in the application switches the API on.
    void setupHTTPServer();
    LocalHTTPServer* httpServer() const { return m_httpServer.get(); }

private:
    bool countdownRuns() const;

    Clock& m_clock;
    Defaults& m_store;
    const Countdown& m_countdown;
    const std::optional<FocusSession>& m_currentSession;
    QTimer m_sharedDataTimer;
    std::unique_ptr<LocalHTTPServer> m_httpServer;
};
