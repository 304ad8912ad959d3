#pragma once

#include "Services/ServerControl.h"

#include <QStringList>

// A supervisor stand-in for screen tests: its state is set by the test, and every call
// is recorded. Storing a key succeeds unless `failStore` is set.
class RecordingServerControl : public ServerControl {
    Q_OBJECT

public:
    using ServerControl::ServerControl;

    bool running = false;
    QString error;
    QString storedKey;
    bool failStore = false;
    QStringList calls;

    void setRunning(bool value) {
        running = value;
        Q_EMIT isRunningChanged();
    }
    void setError(const QString& value) {
        error = value;
        Q_EMIT serverErrorChanged();
    }

    bool isRunning() const override { return running; }
    QString serverError() const override { return error; }
    void startServer() override { calls << QStringLiteral("start"); }
    void stopServer() override { calls << QStringLiteral("stop"); }
    void restartServer() override { calls << QStringLiteral("restart"); }
    bool updateAPIKey(const QString& key) override {
        calls << QStringLiteral("updateAPIKey");
        if (failStore)
            return false;
        storedKey = key;
        return true;
    }
    QString getAPIKey() const override { return storedKey; }
};
