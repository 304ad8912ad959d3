/*
 * Adapts the process's ServerManager to the ServerControl interface by forwarding each query and
 * command to it unchanged. The manager's running and error notifications are relayed as this
 * object's own signals. The manager is held by reference and not owned, so it has to outlive this
 * object.
 */
#include "Services/SupervisorControl.h"

#include "Services/ServerManager.h"

SupervisorControl::SupervisorControl(ServerManager& manager, QObject* parent)
    : ServerControl(parent), m_manager(manager) {
    // Connecting signal to signal re-emits the manager's change notices directly, so anything
    // bound to the ServerControl properties updates whenever the manager's state does.
    connect(&manager, &ServerManager::isRunningChanged, this, &ServerControl::isRunningChanged);
    connect(&manager, &ServerManager::serverErrorChanged, this, &ServerControl::serverErrorChanged);
}

bool SupervisorControl::isRunning() const {
    return m_manager.isRunning();
}

QString SupervisorControl::serverError() const {
    return m_manager.serverError();
}

void SupervisorControl::startServer() {
    m_manager.startServer();
}

void SupervisorControl::stopServer() {
    m_manager.stopServer();
}

void SupervisorControl::restartServer() {
    m_manager.restartServer();
}

void SupervisorControl::updateAPIKey(const QString& key, QObject* context, KeyCompletion done) {
    m_manager.updateAPIKey(key, context, std::move(done));
}

void SupervisorControl::getAPIKey(QObject* context, KeyCompletion done) {
    m_manager.getAPIKey(context, std::move(done));
}

void SupervisorControl::stopForQuit(QObject* context, std::function<void()> done) {
    m_manager.stopForQuit(context, std::move(done));
}
