#pragma once

#include "Services/ServerControl.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <utility>

// A supervisor stand-in for screen tests: its state is set by the test, and every call
// is recorded. The keychain answers through the event loop, as the real one does: at once
// with `storeStatus` (Ok by default), or, with `holdAnswers`, only when the test calls
// answerStores().
class RecordingServerControl : public ServerControl {
    Q_OBJECT

public:
    using ServerControl::ServerControl;
    using Result = KeychainManager::Result;
    using Status = KeychainManager::Status;

    bool running = false;
    QString error;
    QString storedKey; // null: nothing stored
    Status storeStatus = Status::Ok;
    bool holdAnswers = false;
    QStringList calls;

    void setRunning(bool value) {
        running = value;
        Q_EMIT isRunningChanged();
    }
    void setError(const QString& value) {
        error = value;
        Q_EMIT serverErrorChanged();
    }
    int heldStores() const { return int(m_held.size()); }
    // Answers every held store with `storeStatus`.
    void answerStores() {
        const auto held = std::exchange(m_held, {});
        for (const auto& [key, context, done] : held) {
            if (context)
                finishStore(key, done);
        }
    }

    bool isRunning() const override { return running; }
    QString serverError() const override { return error; }
    void startServer() override { calls << QStringLiteral("start"); }
    void stopServer() override { calls << QStringLiteral("stop"); }
    void restartServer() override { calls << QStringLiteral("restart"); }
    void updateAPIKey(const QString& key, QObject* context, KeyCompletion done) override {
        calls << QStringLiteral("updateAPIKey");
        if (holdAnswers) {
            m_held.append({key, QPointer<QObject>(context), std::move(done)});
            return;
        }
        QMetaObject::invokeMethod(
            context, [this, key, done = std::move(done)] { finishStore(key, done); },
            Qt::QueuedConnection);
    }
    void stopForQuit(QObject* context, std::function<void()> done) override {
        calls << QStringLiteral("stopForQuit");
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    }
    void getAPIKey(QObject* context, KeyCompletion done) override {
        const QString key = storedKey;
        QMetaObject::invokeMethod(
            context,
            [key, done = std::move(done)] {
                done(key.isNull() ? Result{Status::NotFound, {}, {}} : Result{Status::Ok, key, {}});
            },
            Qt::QueuedConnection);
    }

private:
    struct Held {
        QString key;
        QPointer<QObject> context;
        KeyCompletion done;
    };
    void finishStore(const QString& key, const KeyCompletion& done) {
        if (storeStatus == Status::Ok)
            storedKey = key;
        done(Result{
            storeStatus, {}, storeStatus == Status::Failed ? QStringLiteral("boom") : QString()});
    }
    QList<Held> m_held;
};
