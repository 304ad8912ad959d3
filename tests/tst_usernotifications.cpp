#include "Platform/UserNotifications.h"
#include "support/PrivateBus.h"

#include <QtTest>

namespace {
struct Received {
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QVariantMap hints;
    int expireTimeout;
};
} // namespace

// Stands in for the desktop's notification server.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Received> received;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        received.append({appName, replacesId, summary, body, hints, expireTimeout});
        return uint(received.size());
    }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

class TestUserNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void immediateRequestReachesNotify();
    void calendarRequestWaitsForItsDate();
    void pendingRequestsAreReplacedAndRemoved();
    void authorisationNeedsAServer();

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeNotificationServer> m_server;
    QDBusConnection m_serverConnection{QString()};
    bool serve();
};

bool TestUserNotifications::serve() {
    m_serverConnection = m_bus->connect(QStringLiteral("server"));
    return m_serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           m_serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                             m_server.get(), QDBusConnection::ExportAllSlots);
}

void TestUserNotifications::init() {
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->isRunning());
    m_server = std::make_unique<FakeNotificationServer>();
}

void TestUserNotifications::cleanup() {
    m_bus.reset();
    m_server.reset();
}

void TestUserNotifications::immediateRequestReachesNotify() {
    QVERIFY(serve());
    ManualClock clock;
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    QSignalSpy delivered(&centre, &UserNotifications::notificationDelivered);

    QStringList errors;
    centre.add({QStringLiteral("now"),
                {QStringLiteral("Session Complete"),
                 QStringLiteral("Great job! Your session is complete.")},
                std::nullopt},
               [&](const QString& error) { errors.append(error); });
    centre.add({QStringLiteral("quiet"), {QStringLiteral("T"), QStringLiteral("B"), false}, {}});
    QCOMPARE(m_server->received.size(), 0); // nothing blocks on the bus

    QTRY_COMPARE(m_server->received.size(), 2);
    const Received& first = m_server->received.at(0);
    QCOMPARE(first.appName, QStringLiteral("ORVNE"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, QStringLiteral("Session Complete"));
    QCOMPARE(first.body, QStringLiteral("Great job! Your session is complete."));
    QCOMPARE(first.hints.value(QStringLiteral("sound-name")).toString(),
             QStringLiteral("message-new-instant"));
    QCOMPARE(first.expireTimeout, -1);
    QCOMPARE(m_server->received.at(1).hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    QVERIFY(!m_server->received.at(1).hints.contains(QStringLiteral("sound-name")));

    QTRY_COMPARE(errors, QStringList{QString()});
    QTRY_COMPARE(delivered.count(), 2);
    QCOMPARE(delivered.at(0).at(0).toString(), QStringLiteral("now"));
    QVERIFY(centre.pendingNotificationRequests().isEmpty());
}

void TestUserNotifications::calendarRequestWaitsForItsDate() {
    QVERIFY(serve());
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 0, 0, 400), Qt::LocalTime);
    ManualClock clock(start);
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    centre.setClockCheckInterval(20);

    // A 25-minute countdown started at 10:00:00.4 is due at 10:25:00 (whole seconds).
    const CalendarTrigger trigger = CalendarTrigger::fromDate(start.addSecs(1500));
    QCOMPARE(trigger.nextFireDate(), QDateTime(QDate(2026, 3, 2), QTime(10, 25), Qt::LocalTime));
    QStringList errors;
    centre.add({QStringLiteral("timer-completion"),
                {QStringLiteral("Session Complete! 🎉"),
                 QStringLiteral("Great job! Your focus session is complete.")},
                trigger},
               [&](const QString& error) { errors.append(error); });
    QTRY_COMPARE(errors, QStringList{QString()});
    QCOMPARE(centre.pendingNotificationRequests().size(), 1);

    clock.advance(1499.5); // 10:24:59.9
    QTest::qWait(150);
    QCOMPARE(m_server->received.size(), 0);
    QCOMPARE(centre.pendingNotificationRequests().size(), 1);

    clock.advance(0.1); // 10:25:00.0
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.at(0).summary, QStringLiteral("Session Complete! 🎉"));
    QVERIFY(centre.pendingNotificationRequests().isEmpty());

    // A date already past when added is sent at once; an end after midnight is on the next day.
    centre.add({QStringLiteral("late"),
                {QStringLiteral("L"), QStringLiteral("B")},
                CalendarTrigger::fromDate(start)});
    QTRY_COMPARE(m_server->received.size(), 2);
    const CalendarTrigger overnight = CalendarTrigger::fromDate(
        QDateTime(QDate(2026, 3, 2), QTime(23, 50), Qt::LocalTime).addSecs(1500));
    QCOMPARE(overnight.nextFireDate(), QDateTime(QDate(2026, 3, 3), QTime(0, 15), Qt::LocalTime));
}

void TestUserNotifications::pendingRequestsAreReplacedAndRemoved() {
    QVERIFY(serve());
    ManualClock clock;
    UserNotifications centre(m_bus->connect(QStringLiteral("app")), clock);
    centre.setClockCheckInterval(20);
    const auto at = [&](int seconds) {
        return CalendarTrigger::fromDate(clock.now().addSecs(seconds));
    };

    centre.add({QStringLiteral("timer-completion"), {QStringLiteral("first"), {}}, at(600)});
    centre.add({QStringLiteral("timer-completion"), {QStringLiteral("second"), {}}, at(900)});
    centre.add({QStringLiteral("other"), {QStringLiteral("other"), {}}, at(300)});
    QList<NotificationRequest> pending = centre.pendingNotificationRequests();
    QCOMPARE(pending.size(), 2);
    const auto completion = std::find_if(pending.begin(), pending.end(), [](const auto& request) {
        return request.identifier == QStringLiteral("timer-completion");
    });
    QVERIFY(completion != pending.end());
    QCOMPARE(completion->content.title, QStringLiteral("second"));
    QCOMPARE(completion->trigger->nextFireDate(), at(900).nextFireDate());

    centre.removePendingNotificationRequests({QStringLiteral("other")});
    QCOMPARE(centre.pendingNotificationRequests().size(), 1);
    centre.removeAllPendingNotificationRequests();
    QVERIFY(centre.pendingNotificationRequests().isEmpty());

    clock.advance(1000);
    QTest::qWait(150);
    QCOMPARE(m_server->received.size(), 0);
}

void TestUserNotifications::authorisationNeedsAServer() {
    ManualClock clock;
    struct Answer {
        bool called = false;
        bool granted = false;
        QString error;
    };
    const auto ask = [](UserNotifications& centre, Answer& answer) {
        centre.requestAuthorization([&answer](bool granted, const QString& error) {
            answer = {true, granted, error};
        });
    };

    // No server on the bus: refused with a reason, and Notify's error reaches add's completion.
    UserNotifications lonely(m_bus->connect(QStringLiteral("lonely")), clock);
    Answer refused;
    ask(lonely, refused);
    QString addError;
    lonely.add({QStringLiteral("x"), {QStringLiteral("T"), {}}, {}},
               [&](const QString& error) { addError = error; });
    QTRY_VERIFY(refused.called);
    QVERIFY(!refused.granted);
    QVERIFY(!refused.error.isEmpty());
    QTRY_VERIFY(!addError.isEmpty());

    // No bus at all: the same, still through the completion.
    UserNotifications nowhere(QDBusConnection(QStringLiteral("no-such-connection")), clock);
    Answer noBus;
    ask(nowhere, noBus);
    QVERIFY(!noBus.called);
    QTRY_VERIFY(noBus.called);
    QVERIFY(!noBus.granted && !noBus.error.isEmpty());

    QVERIFY(serve());
    Answer granted;
    ask(lonely, granted);
    QTRY_VERIFY(granted.called);
    QVERIFY(granted.granted);
    QCOMPARE(granted.error, QString());
}

QTEST_GUILESS_MAIN(TestUserNotifications)
#include "tst_usernotifications.moc"
