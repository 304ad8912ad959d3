#pragma once

#include "Platform/UserNotifications.h"

#include <QTimer>

// Stands in for the application's notification centre: records what it is asked, and
// answers each request either at once (from the event loop) or when the test says so.
class FakeNotificationCenter : public NotificationCenter {
public:
    struct Added {
        NotificationRequest request;
        std::function<void(const QString&)> completion;
    };
    QList<Added> added;
    QStringList removed;
    int authorisations = 0;
    QString authorisationError;
    bool answerAtOnce = false;

    void requestAuthorization(std::function<void(bool, const QString&)> completion) override {
        ++authorisations;
        const QString error = authorisationError;
        QTimer::singleShot(0, [completion, error] { completion(error.isEmpty(), error); });
    }
    void add(const NotificationRequest& request,
             std::function<void(const QString&)> completion) override {
        added.append({request, completion});
        if (answerAtOnce && completion)
            QTimer::singleShot(0, [completion] { completion(QString()); });
    }
    void removePendingNotificationRequests(const QStringList& identifiers) override {
        removed += identifiers;
    }
    // Answers the index-th request (empty error: accepted).
    void answer(int index, const QString& error = {}) { added[index].completion(error); }
};
