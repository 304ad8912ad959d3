/*
 * Tests that SystemEvents reports a wake-up only when the owner of the logind name signals that
 * sleep has ended, and that it still reports activation when it has no system bus. The first test
 * runs a private bus with three peers: logind, an impostor and the app.
 */
#include "Platform/SystemEvents.h"
#include "support/Patience.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

class TestSystemEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wakesOnlyWhenLogindReportsTheEndOfSleep();
    void missingSystemBusIsFine();
};

namespace {
// Builds logind's PrepareForSleep signal, where true marks sleep starting and false marks it
// ending.
QDBusMessage prepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << start;
    return signal;
}

// Returns once the bus has handled everything this connection sent before.
void roundTrip(QDBusConnection& connection) {
    // The blocking call queues behind the connection's earlier messages, so its reply comes only
    // after they have been routed.
    connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}
} // namespace

void TestSystemEvents::wakesOnlyWhenLogindReportsTheEndOfSleep() {
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    QVERIFY(logind.isConnected() && impostor.isConnected());
    QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    SystemEvents events(bus.connect(QStringLiteral("app")));
    QSignalSpy woke(&events, &SystemEvents::didWake);
    QSignalSpy active(&events, &SystemEvents::didBecomeActive);

    // Another peer cannot fake a wake-up.
    QVERIFY(impostor.send(prepareForSleep(false)));
    // This makes the impostor's signal arrive first, so any wake-up it wrongly caused would push
    // the count past one.
    roundTrip(impostor);

    QVERIFY(logind.send(prepareForSleep(true)));
    QVERIFY(logind.send(prepareForSleep(false)));
    QTRY_COMPARE(woke.count(), 1);
    // The wait gives any late or duplicate wake-up time to arrive before the count is checked
    // again.
    QTest::qWait(200);
    QCOMPARE(woke.count(), 1);
    QCOMPARE(active.count(), 0);
}

void TestSystemEvents::missingSystemBusIsFine() {
    // Without a system bus no wake-up ever comes, but becoming active still does.
    SystemEvents events(QDBusConnection(QStringLiteral("no-such-connection")));
    QSignalSpy woke(&events, &SystemEvents::didWake);
    QSignalSpy active(&events, &SystemEvents::didBecomeActive);
    // The window must not be active beforehand, or there would be no change for didBecomeActive to
    // report.
    QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    QWindow window;
    window.resize(100, 100);
    window.show();
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(active.count(), 1);
    QCOMPARE(woke.count(), 0);
}

QTEST_MAIN(TestSystemEvents)
#include "tst_systemevents.moc"
