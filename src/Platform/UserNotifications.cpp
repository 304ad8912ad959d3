#include "Platform/UserNotifications.h"

#include "Platform/SystemEvents.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("ORVNE");
// The freedesktop sound theme's name for an incoming message: the desktop's usual alert.
const QString kDefaultSoundName = QStringLiteral("message-new-instant");
const QString kNoBus = QStringLiteral("not connected to the session bus");

QString describe(const QDBusError& error) {
    if (error.message().isEmpty())
        return error.name();
    return error.message();
}
} // namespace

QDateTime CalendarTrigger::nextFireDate() const {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

CalendarTrigger CalendarTrigger::fromDate(const QDateTime& when, bool repeats) {
    const QDateTime local = when.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    CalendarTrigger trigger;
    trigger.year = date.year();
    trigger.month = date.month();
    trigger.day = date.day();
    trigger.hour = time.hour();
    trigger.minute = time.minute();
    trigger.second = time.second();
    trigger.repeats = repeats;
    return trigger;
}

UserNotifications& UserNotifications::current() {
    static QPointer<UserNotifications> s_current;
    if (!s_current) {
        s_current = new UserNotifications(QDBusConnection::sessionBus(), Clock::system(),
                                          QCoreApplication::instance());
        // The timer stands still while the machine sleeps: look at the clock again on wake.
        QObject::connect(&SystemEvents::instance(), &SystemEvents::didWake, s_current.data(),
                         &UserNotifications::rearm);
    }
    return *s_current;
}

UserNotifications::UserNotifications(const QDBusConnection& bus, Clock& clock, QObject* parent)
    : QObject(parent), m_bus(bus), m_clock(clock) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UserNotifications::rearm);
}

UserNotifications::~UserNotifications() = default;

void UserNotifications::setClockCheckInterval(int milliseconds) {
    m_clockCheckInterval = std::max(1, milliseconds);
    rearm();
}

void UserNotifications::requestAuthorization(
    std::function<void(bool granted, const QString& error)> completion) {
    // Permission here means someone is there to show the notifications: a notification server
    // answering on the bus.
    if (!m_bus.isConnected()) {
        QTimer::singleShot(0, this, [completion = std::move(completion)] {
            if (completion)
                completion(false, QStringLiteral("No notification server is available: ") + kNoBus);
        });
        return;
    }
    const QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetServerInformation");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [completion = std::move(completion)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (!completion)
                    return;
                if (call->isError())
                    completion(false, QStringLiteral("No notification server is available: ") +
                                          describe(call->error()));
                else
                    completion(true, QString());
            });
}

void UserNotifications::add(const NotificationRequest& request,
                            std::function<void(const QString& error)> completion) {
    // A request takes the place of a pending one with the same identifier.
    removePending(request.identifier);

    if (!request.trigger) {
        send(request, std::move(completion));
        return;
    }

    const bool valid = request.trigger->nextFireDate().isValid();
    if (valid)
        m_pending.append(request);
    if (completion) {
        QTimer::singleShot(0, this, [valid, completion = std::move(completion)] {
            completion(valid ? QString() : QStringLiteral("The trigger names no valid date."));
        });
    }
    rearm();
}

void UserNotifications::removeAllPendingNotificationRequests() {
    m_pending.clear();
    rearm();
}

void UserNotifications::removePendingNotificationRequests(const QStringList& identifiers) {
    for (const QString& identifier : identifiers)
        removePending(identifier);
    rearm();
}

QList<NotificationRequest> UserNotifications::pendingNotificationRequests() const {
    return m_pending;
}

void UserNotifications::removePending(const QString& identifier) {
    m_pending.removeIf(
        [&](const NotificationRequest& pending) { return pending.identifier == identifier; });
}

void UserNotifications::rearm() {
    m_timer.stop();
    // Dates are read afresh from their local-time components each time, so a change of the
    // wall clock or of the time zone is taken into account at the next look.
    const QDateTime now = m_clock.now();
    QList<NotificationRequest> due;
    qint64 wait = std::numeric_limits<qint64>::max();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const qint64 left = now.msecsTo(it->trigger->nextFireDate());
        if (left <= 0) {
            due.append(*it);
            it = m_pending.erase(it);
        } else {
            wait = std::min(wait, left);
            ++it;
        }
    }
    if (!m_pending.isEmpty())
        m_timer.start(int(std::min<qint64>(wait, m_clockCheckInterval)));
    for (const NotificationRequest& request : due)
        send(request, {});
}

void UserNotifications::send(const NotificationRequest& request,
                             std::function<void(const QString&)> completion) {
    QVariantMap hints;
    if (request.content.defaultSound)
        hints.insert(QStringLiteral("sound-name"), kDefaultSoundName);
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    if (!m_bus.isConnected()) {
        QTimer::singleShot(0, this, [completion = std::move(completion)] {
            if (completion)
                completion(kNoBus);
        });
        return;
    }

    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    message << kAppName << uint(0) << QString() << request.content.title << request.content.body
            << QStringList() << hints << int(-1);

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, completion = std::move(completion)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QString error = call->isError() ? describe(call->error()) : QString();
                if (completion)
                    completion(error);
                else if (!error.isEmpty())
                    qWarning("Notification \"%s\" could not be shown: %s",
                             qUtf8Printable(identifier), qUtf8Printable(error));
                if (error.isEmpty())
                    Q_EMIT notificationDelivered(identifier);
            });
}
