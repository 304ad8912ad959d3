#pragma once

#include "Services/ServerControl.h"

class ServerManager;

// The screens' and the delegate's view of a classification-server supervisor; the
// application gives it the process's one supervisor, ServerManager::shared().
class SupervisorControl : public ServerControl {
    Q_OBJECT

public:
    explicit SupervisorControl(ServerManager& manager, QObject* parent = nullptr);

    bool isRunning() const override;
    QString serverError() const override;
    void startServer() override;
    void stopServer() override;
    void restartServer() override;
    void updateAPIKey(const QString& key, QObject* context, KeyCompletion done) override;
    void getAPIKey(QObject* context, KeyCompletion done) override;
    void stopForQuit(QObject* context, std::function<void()> done) override;

private:
    ServerManager& m_manager;
};
