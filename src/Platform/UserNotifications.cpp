/*
 * Schedules notifications at local calendar times, shows them through the freedesktop
 * Notifications service on D-Bus, and saves the pending ones in the settings store so that a
 * restart finds them again. add either sends a request at once, when it has no trigger, or keeps
 * it in m_pending. Every change to m_pending is followed by storePending, and every public change
 * ends in rearm. rearm works out each date again in the current zone, takes out the requests that
 * came due, sends those that are not stale and arms a single-shot timer. send asks the server for
 * its capabilities, then notify makes the Notify call and emits notificationDelivered when that
 * call succeeds. Construction restores the saved list before any of this.
 */
#include "Platform/UserNotifications.h"

#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"
#include "Platform/LocalCalendar.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The bus name, object path and interface of the freedesktop notification service.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("ORVNE");
// The freedesktop sound theme's name for an incoming message: the desktop's usual alert.
const QString kDefaultSoundName = QStringLiteral("message-new-instant");
// The error text given both by requestAuthorization and by send when there is no bus connection.
const QString kNoBus = QStringLiteral("not connected to the session bus");

// Uses the readable message, or the error's name when that message is empty.
QString describe(const QDBusError& error) {
    if (error.message().isEmpty())
        return error.name();
    return error.message();
}

// The stored form of a pending request.
QJsonObject toJson(const NotificationRequest& request) {
    // The trigger must be set; only requests from m_pending come here, and those always carry one.
    const CalendarTrigger& t = *request.trigger;
    QJsonObject trigger{{QStringLiteral("year"), t.year},      {QStringLiteral("month"), t.month},
                        {QStringLiteral("day"), t.day},        {QStringLiteral("hour"), t.hour},
                        {QStringLiteral("minute"), t.minute},  {QStringLiteral("second"), t.second},
                        {QStringLiteral("repeats"), t.repeats}};
    // Left out for the first pass, so such a request is stored as it always was.
    if (t.secondPass)
        trigger.insert(QStringLiteral("secondPass"), true);
    QJsonObject object{
        {QStringLiteral("identifier"), request.identifier},
        {QStringLiteral("title"), request.content.title},
        {QStringLiteral("body"), request.content.body},
        {QStringLiteral("defaultSound"), request.content.defaultSound},
        {QStringLiteral("trigger"), trigger},
    };
    // The key is left out when there is no stale moment; requestFromJson reads it back through
    // JsonForm::dateFromReferenceSeconds.
    if (request.staleAfter)
        object.insert(QStringLiteral("staleAfter"),
                      JsonForm::referenceSeconds(*request.staleAfter));
    return object;
}

// Accepts only integral JSON numbers within plus or minus 1,000,000, which keeps the int
// conversion in range: 12.0 gives 12, while 3.5, the string "3" and true give nothing.
std::optional<int> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > 1e6)
        return std::nullopt;
    return int(number);
}

// A single missing or wrongly typed field refuses the whole request.
std::optional<NotificationRequest> requestFromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue identifier = object.value(QStringLiteral("identifier"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue body = object.value(QStringLiteral("body"));
    const QJsonValue sound = object.value(QStringLiteral("defaultSound"));
    const QJsonValue trigger = object.value(QStringLiteral("trigger"));
    if (!identifier.isString() || !title.isString() || !body.isString() || !sound.isBool() ||
        !trigger.isObject())
        return std::nullopt;
    const QJsonObject components = trigger.toObject();
    CalendarTrigger parsed;
    // Pairs each key with the field it fills, so that one loop reads all six components.
    const std::pair<const char*, int*> fields[] = {
        {"year", &parsed.year}, {"month", &parsed.month},   {"day", &parsed.day},
        {"hour", &parsed.hour}, {"minute", &parsed.minute}, {"second", &parsed.second}};
    for (const auto& [name, field] : fields) {
        const auto number = wholeNumber(components.value(QLatin1String(name)));
        if (!number)
            return std::nullopt;
        *field = *number;
    }
    const QJsonValue repeats = components.value(QStringLiteral("repeats"));
    if (!repeats.isBool())
        return std::nullopt;
    parsed.repeats = repeats.toBool();
    const QJsonValue secondPass = components.value(QStringLiteral("secondPass"));
    // A missing key reads as the first pass; a key that is present but not a bool refuses the
    // request.
    if (!secondPass.isUndefined() && !secondPass.isBool())
        return std::nullopt;
    parsed.secondPass = secondPass.toBool(false);

    NotificationRequest request;
    request.identifier = identifier.toString();
    request.content = {title.toString(), body.toString(), sound.toBool()};
    request.trigger = parsed;
    const QJsonValue staleAfter = object.value(QStringLiteral("staleAfter"));
    if (!staleAfter.isUndefined()) {
        // A stale moment that is present but cannot be read refuses the whole request.
        request.staleAfter = JsonForm::dateFromReferenceSeconds(staleAfter);
        if (!request.staleAfter)
            return std::nullopt;
    }
    return request;
}

// One bad element gives nullopt for the whole list rather than a partly read list.
std::optional<QList<NotificationRequest>> pendingFromJson(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<NotificationRequest> requests;
    for (const QJsonValue& item : value.toArray()) {
        auto request = requestFromJson(item);
        if (!request)
            return std::nullopt;
        requests.append(std::move(*request));
    }
    return requests;
}

// A request with no stale moment is never stale; one whose moment is exactly now already is.
bool isStale(const NotificationRequest& request, const QDateTime& now) {
    return request.staleAfter && now >= *request.staleAfter;
}
} // namespace

// Components that name no real date or time, such as month 13 or hour 24, give an invalid date,
// which callers drop without showing it.
QDateTime CalendarTrigger::nextFireDate(const QTimeZone& zone) const {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return secondPass ? LocalCalendar::atSecondPass(date, time, zone)
                      : LocalCalendar::at(date, time, zone);
}

// Turns a moment into local components in the zone; milliseconds are lost, since only whole
// seconds are kept.
CalendarTrigger CalendarTrigger::fromDate(const QDateTime& when, bool repeats,
                                          const QTimeZone& zone) {
    const QDateTime local = when.toTimeZone(zone);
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
    // The same components name an earlier moment: this one is the clock time's second pass.
    const QDateTime firstPass =
        LocalCalendar::at(date, QTime(time.hour(), time.minute(), time.second()), zone);
    // The one-second threshold ignores dropped milliseconds: for a moment at 10:00:00.750, the
    // first-pass reading falls 750 ms earlier, so secondPass stays false. A clock time that comes
    // around again an hour later reads 3,600,000 ms earlier, so it is marked.
    trigger.secondPass = firstPass.isValid() && firstPass.msecsTo(when) >= 1000;
    return trigger;
}

// Created on first use and parented to the application; the QPointer becomes null if that object
// is destroyed, and the next call then creates a new one.
UserNotifications& UserNotifications::current() {
    static QPointer<UserNotifications> s_current;
    if (!s_current) {
        s_current = new UserNotifications(
            QDBusConnection::sessionBus(), Clock::system(),
            []() -> Defaults& { return Defaults::standard(); }, QCoreApplication::instance());
        // The timer stands still while the machine sleeps: look at the clock again on wake.
        QObject::connect(&SystemEvents::instance(), &SystemEvents::didWake, s_current.data(),
                         &UserNotifications::rearm);
    }
    return *s_current;
}

// With an empty store function, nothing is read or saved: restorePending and storePending return
// at once.
UserNotifications::UserNotifications(const QDBusConnection& bus, Clock& clock, QObject* parent)
    : UserNotifications(bus, clock, {}, parent) {}

// With no zone given, timeZone() reads the system zone every time it is asked.
UserNotifications::UserNotifications(const QDBusConnection& bus, Clock& clock,
                                     std::function<Defaults&()> store, QObject* parent)
    : UserNotifications(bus, clock, std::move(store), std::optional<QTimeZone>(), parent) {}

UserNotifications::UserNotifications(const QDBusConnection& bus, Clock& clock,
                                     std::function<Defaults&()> store, const QTimeZone& zone,
                                     QObject* parent)
    : UserNotifications(bus, clock, std::move(store), std::optional<QTimeZone>(zone), parent) {}

UserNotifications::UserNotifications(const QDBusConnection& bus, Clock& clock,
                                     std::function<Defaults&()> store,
                                     std::optional<QTimeZone> zone, QObject* parent)
    : QObject(parent), m_bus(bus), m_clock(clock), m_store(std::move(store)),
      m_zone(std::move(zone)) {
    // One shot, started again by every rearm; a precise timer so that it fires close to the due
    // moment.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UserNotifications::rearm);
    // restorePending ends with rearm, so the timer is armed once construction ends.
    restorePending();
}

void UserNotifications::restorePending() {
    if (!m_store)
        return;
    const auto stored = m_store().readRecord(QString::fromLatin1(pendingKey), &pendingFromJson);
    if (stored.status == Defaults::RecordStatus::Unreadable) {
        Log::line(QStringLiteral("⚠️ Pending notifications could not be read; they are kept "
                                 "aside at the next change"));
        return;
    }
    const QDateTime now = m_clock.now();
    const QTimeZone zone = timeZone();
    bool dropped = false;
    QList<NotificationRequest> due;
    // A missing record gives an empty list.
    const QList<NotificationRequest> restored = stored.value.value_or(QList<NotificationRequest>{});
    for (const NotificationRequest& request : restored) {
        const QDateTime fires = request.trigger->nextFireDate(zone);
        // Only dates still ahead are kept pending.
        if (fires.isValid() && now < fires) {
            m_pending.append(request);
        } else {
            // It came due while nothing was running: still worth showing only while it has
            // a moment after which it would be stale and that moment is ahead.
            dropped = true;
            // For example, a request whose time passed while nothing was running is dropped unseen
            // when it has no stale moment, but is shown now when its stale moment is still ahead.
            if (fires.isValid() && request.staleAfter && !isStale(request, now))
                due.append(request);
        }
    }
    // Saved before sending, so the requests that were taken out are not restored again if sending
    // goes wrong.
    if (dropped)
        storePending();
    for (const NotificationRequest& request : due)
        send(request, {});
    rearm();
}

void UserNotifications::storePending() {
    if (!m_store)
        return;
    QJsonValue record(QJsonValue::Undefined); // none pending: the key goes
    if (!m_pending.isEmpty()) {
        QJsonArray array;
        for (const NotificationRequest& request : m_pending)
            array.append(toJson(request));
        record = array;
    }
    // The clock's current time goes with the record.
    m_store().replaceRecord(QString::fromLatin1(pendingKey), record, &pendingFromJson,
                            m_clock.now());
}

UserNotifications::~UserNotifications() = default;

void UserNotifications::setClockCheckInterval(int milliseconds) {
    // Zero or a negative value becomes 1 ms; rearm applies the new interval at once.
    m_clockCheckInterval = std::max(1, milliseconds);
    rearm();
}

void UserNotifications::setTimeZone(const QTimeZone& zone) {
    // rearm reads every date again under the new zone.
    m_zone = zone;
    rearm();
}

QTimeZone UserNotifications::timeZone() const {
    return m_zone ? *m_zone : QTimeZone::systemTimeZone();
}

void UserNotifications::requestAuthorization(
    std::function<void(bool granted, const QString& error)> completion) {
    // Permission here means someone is there to show the notifications: a notification server
    // answering on the bus.
    if (!m_bus.isConnected()) {
        // The answer is deferred to the event loop, so the caller always gets it later, just as it
        // does after a bus call.
        QTimer::singleShot(0, this, [completion = std::move(completion)] {
            if (completion)
                completion(false, QStringLiteral("No notification server is available: ") + kNoBus);
        });
        return;
    }
    const QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetServerInformation");
    // The watcher belongs to this object; if this object is destroyed first, the watcher goes with
    // it and the completion never runs.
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
    bool changed = removePending(request.identifier);

    // A request with no trigger is shown at once, and its completion goes to send.
    if (!request.trigger) {
        if (changed)
            storePending();
        send(request, std::move(completion));
        return;
    }

    // An invalid date is neither kept nor shown, and its completion gets an error. A valid date
    // already past is neither kept nor shown, and its completion gets no error.
    const QDateTime fires = request.trigger->nextFireDate(timeZone());
    const bool valid = fires.isValid();
    // A date already past is accepted, but no such date comes again: nothing is kept.
    if (valid && m_clock.now() < fires) {
        m_pending.append(request);
        changed = true;
    }
    if (changed)
        storePending();
    if (completion) {
        // Deferred, so the completion always runs after add has returned.
        QTimer::singleShot(0, this, [valid, completion = std::move(completion)] {
            completion(valid ? QString() : QStringLiteral("The trigger names no valid date."));
        });
    }
    // Run even when nothing was added, because removing a replaced request can change the nearest
    // date.
    rearm();
}

void UserNotifications::removeAllPendingNotificationRequests() {
    const bool changed = !m_pending.isEmpty();
    m_pending.clear();
    if (changed)
        storePending();
    rearm();
}

void UserNotifications::removePendingNotificationRequests(const QStringList& identifiers) {
    bool changed = false;
    // removePending is called before the ||, so each identifier is removed even after an earlier
    // one matched.
    for (const QString& identifier : identifiers)
        changed = removePending(identifier) || changed;
    if (changed)
        storePending();
    rearm();
}

QList<NotificationRequest> UserNotifications::pendingNotificationRequests() const {
    return m_pending;
}

bool UserNotifications::removePending(const QString& identifier) {
    // Removes every pending request with the identifier and tells whether there was at least one.
    return m_pending.removeIf([&](const NotificationRequest& pending) {
        return pending.identifier == identifier;
    }) > 0;
}

void UserNotifications::rearm() {
    m_timer.stop();
    // Dates are read afresh from their local-time components each time, so a change of the
    // wall clock or of the time zone is taken into account at the next look.
    const QDateTime now = m_clock.now();
    const QTimeZone zone = timeZone();
    QList<NotificationRequest> due;
    bool changed = false;
    qint64 wait = std::numeric_limits<qint64>::max();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const QDateTime fires = it->trigger->nextFireDate(zone);
        // An invalid date counts as due, so it is removed but, failing the check below, never
        // shown.
        const qint64 left = fires.isValid() ? now.msecsTo(fires) : 0;
        if (left <= 0) {
            // Came due (also over a sleep or a clock change); too late to be worth showing
            // once it is stale.
            if (fires.isValid() && !isStale(*it, now))
                due.append(*it);
            it = m_pending.erase(it);
            changed = true;
        } else {
            wait = std::min(wait, left);
            ++it;
        }
    }
    if (changed)
        storePending();
    if (!m_pending.isEmpty())
        m_timer.start(int(std::min<qint64>(wait, m_clockCheckInterval)));
    // Sent after the list has been saved and the timer armed, so every path through send finds a
    // consistent state.
    for (const NotificationRequest& request : due)
        send(request, {});
}

void UserNotifications::send(const NotificationRequest& request,
                             std::function<void(const QString&)> completion) {
    // As in requestAuthorization, the error is handed over later from the event loop.
    if (!m_bus.isConnected()) {
        QTimer::singleShot(0, this, [completion = std::move(completion)] {
            if (completion)
                completion(kNoBus);
        });
        return;
    }
    // Asked at each send, so a server that was replaced meanwhile is asked too. A server that
    // cannot say is taken to show plain text.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, completion = std::move(completion)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *call;
                // A failed answer counts as no markup support.
                const bool markup = !capabilities.isError() &&
                                    capabilities.value().contains(QStringLiteral("body-markup"));
                notify(request, markup, completion);
            });
}

void UserNotifications::notify(const NotificationRequest& request, bool bodyMarkup,
                               std::function<void(const QString&)> completion) {
    QVariantMap hints;
    if (request.content.defaultSound)
        hints.insert(QStringLiteral("sound-name"), kDefaultSoundName);
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // When the server reads markup, escaping makes text such as "<b>" appear exactly as typed.
    const QString body = bodyMarkup ? request.content.body.toHtmlEscaped() : request.content.body;

    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // Arguments of Notify: the application name, 0 so that the notification replaces none, no
    // icon, the summary, the body, no actions, the hints, and -1 so that the server picks the
    // display time.
    message << kAppName << uint(0) << QString() << request.content.title << body << QStringList()
            << hints << int(-1);

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, completion = std::move(completion)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QString error = call->isError() ? describe(call->error()) : QString();
                // Without a completion, only a failure is reported, as a warning.
                if (completion)
                    completion(error);
                else if (!error.isEmpty())
                    qWarning("Notification \"%s\" could not be shown: %s",
                             qUtf8Printable(identifier), qUtf8Printable(error));
                // Emitted only when the server accepted the notification.
                if (error.isEmpty())
                    Q_EMIT notificationDelivered(identifier);
            });
}
