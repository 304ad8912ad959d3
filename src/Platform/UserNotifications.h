#pragma once

#include "Platform/Clock.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

// Local user notifications over the freedesktop notification service on the session bus.

struct NotificationContent {
    QString title;
    QString body;
    bool defaultSound = true;
};

// Date components in local time, matched to the second (no fraction).
struct CalendarTrigger {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool repeats = false;

    // Local-time date of these components (invalid when they name no date).
    QDateTime nextFireDate() const;
    // The components of a date, read in local time.
    static CalendarTrigger fromDate(const QDateTime& date, bool repeats = false);
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    std::optional<CalendarTrigger> trigger; // none = immediate
};

class UserNotifications : public QObject {
    Q_OBJECT
public:
    // The application's centre: session bus, system clock.
    static UserNotifications& current();
    // Tests: a private bus and a ManualClock.
    UserNotifications(const QDBusConnection& bus, Clock& clock, QObject* parent = nullptr);
    ~UserNotifications() override;

    // Used from the main thread. Asynchronous: nothing waits on the bus, and a completion runs
    // later on the main thread. error is empty when there is none.
    // The completion of add() reports, for an immediate request, the result of sending it;
    // for a calendar-triggered one, whether it was scheduled (a failure at its date is only
    // warned about). A repeating trigger fires once, since its components name one date.
    void requestAuthorization(std::function<void(bool granted, const QString& error)> completion);
    void add(const NotificationRequest& request,
             std::function<void(const QString& error)> completion = {});
    void removeAllPendingNotificationRequests();
    void removePendingNotificationRequests(const QStringList& identifiers);
    QList<NotificationRequest> pendingNotificationRequests() const;

    // Looks at the clock now, sends what is due and waits for the next date. Runs by itself:
    // on its timer, which never sleeps longer than the clock-check interval (so a wall clock
    // that jumps is noticed), and after wake.
    void rearm();
    // Longest wait between two looks at the clock while a request is pending (default 5 s).
    void setClockCheckInterval(int milliseconds);

Q_SIGNALS:
    void notificationDelivered(const QString& identifier); // after Notify was sent for it

private:
    void send(const NotificationRequest& request, std::function<void(const QString&)> completion);
    void removePending(const QString& identifier);

    QDBusConnection m_bus;
    Clock& m_clock;
    QList<NotificationRequest> m_pending; // waiting for their dates, in the order added
    QTimer m_timer;                       // the next look at the clock
    int m_clockCheckInterval = 5000;
};
