#pragma once

#include "Platform/Clock.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <optional>

class Defaults;

// Local user notifications over the freedesktop notification service on the session bus.

struct NotificationContent {
    QString title;
    QString body;
    bool defaultSound = true;
};

// Date components of a clock in a time zone, matched to the second (no fraction).
struct CalendarTrigger {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool repeats = false;
    // On a day that holds the clock time twice (the clocks going back), its second pass.
    bool secondPass = false;

    // The moment these components name in `zone`, through LocalCalendar (a skipped clock time
    // moves forward by the gap, a doubled one is its first occurrence unless secondPass);
    // invalid when they name no date.
    QDateTime nextFireDate(const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // The components of a date, read in `zone`, so that they name that very moment again
    // (secondPass set where it falls in the later pass of a doubled hour).
    static CalendarTrigger fromDate(const QDateTime& date, bool repeats = false,
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    std::optional<CalendarTrigger> trigger; // none = immediate
    // A calendar-triggered request that comes due at or after this moment (the machine was
    // asleep, or the application was not running) is dropped instead of shown.
    std::optional<QDateTime> staleAfter = std::nullopt;
};

// What the screens' controllers need of a notification centre; tests stand in for it.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // Used from the main thread. Asynchronous: nothing waits on the bus, and a completion runs
    // later on the main thread. error is empty when there is none.
    virtual void
    requestAuthorization(std::function<void(bool granted, const QString& error)> completion) = 0;
    // The completion reports, for an immediate request, the result of sending it; for a
    // calendar-triggered one, whether it was accepted. A calendar trigger whose date has
    // already passed is accepted and never fires. A request takes the place of a pending one
    // with the same identifier.
    virtual void add(const NotificationRequest& request,
                     std::function<void(const QString& error)> completion = {}) = 0;
    virtual void removePendingNotificationRequests(const QStringList& identifiers) = 0;
};

class UserNotifications : public QObject, public NotificationCenter {
    Q_OBJECT
public:
    // The application's centre: session bus, system clock, and the pending requests kept in
    // the standard store, so they are armed again at the next launch.
    static UserNotifications& current();
    // Tests: a private bus and a ManualClock; pending requests live only in memory.
    UserNotifications(const QDBusConnection& bus, Clock& clock, QObject* parent = nullptr);
    // Pending calendar-triggered requests are kept under "PendingNotificationRequests" in the
    // store that `store` gives at each use, and read back here: one whose date is still ahead
    // is armed again; one that came due while nothing was running is shown now if its
    // staleAfter is still ahead, and dropped otherwise.
    UserNotifications(const QDBusConnection& bus, Clock& clock, std::function<Defaults&()> store,
                      QObject* parent = nullptr);
    // Tests: the same, with triggers read in `zone` from the start (see setTimeZone()), so the
    // requests kept from before are restored in it too.
    UserNotifications(const QDBusConnection& bus, Clock& clock, std::function<Defaults&()> store,
                      const QTimeZone& zone, QObject* parent = nullptr);
    ~UserNotifications() override;

    static constexpr const char* pendingKey = "PendingNotificationRequests";

    // A failure to show a calendar-triggered request at its date is only warned about.
    // A repeating trigger fires once, since its components name one date.
    void requestAuthorization(
        std::function<void(bool granted, const QString& error)> completion) override;
    void add(const NotificationRequest& request,
             std::function<void(const QString& error)> completion = {}) override;
    void removeAllPendingNotificationRequests();
    void removePendingNotificationRequests(const QStringList& identifiers) override;
    QList<NotificationRequest> pendingNotificationRequests() const;

    // Looks at the clock now, sends what is due and waits for the next date. Runs by itself:
    // on its timer, which never sleeps longer than the clock-check interval (so a wall clock
    // that jumps is noticed), and after wake.
    void rearm();
    // Longest wait between two looks at the clock while a request is pending (default 5 s).
    void setClockCheckInterval(int milliseconds);
    // The zone that triggers are read in: by default the system's, read anew at each look.
    // Tests set their own.
    void setTimeZone(const QTimeZone& zone);
    QTimeZone timeZone() const;

Q_SIGNALS:
    void notificationDelivered(const QString& identifier); // after Notify was sent for it

private:
    UserNotifications(const QDBusConnection& bus, Clock& clock, std::function<Defaults&()> store,
                      std::optional<QTimeZone> zone, QObject* parent);
    // Asks the server what it renders first: a body is plain text, so a server that reads
    // markup in it gets it escaped.
    void send(const NotificationRequest& request, std::function<void(const QString&)> completion);
    void notify(const NotificationRequest& request, bool bodyMarkup,
                std::function<void(const QString&)> completion);
    bool removePending(const QString& identifier);
    void restorePending();
    void storePending();

    QDBusConnection m_bus;
    Clock& m_clock;
    std::function<Defaults&()> m_store;   // empty: nothing is kept
    QList<NotificationRequest> m_pending; // waiting for their dates, in the order added
    QTimer m_timer;                       // the next look at the clock
    int m_clockCheckInterval = 5000;
    std::optional<QTimeZone> m_zone;
};
