#include "Platform/SingleInstance.h"
#include "support/Patience.h"

#include <QDBusConnection>
#include <QtTest>

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchActivatesTheFirst();
};

// Two connections to the session bus stand for two launches.
void TestSingleInstance::secondLaunchActivatesTheFirst() {
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus (run inside scripts/with-test-session)");
    const QString name =
        QStringLiteral("com.orvne.app.test%1").arg(QCoreApplication::applicationPid());

    SingleInstance first(QDBusConnection::sessionBus(), name);
    QVERIFY(first.claim());
    QVERIFY(first.isPrimary());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    // The second launch blocks on its call, so it runs on its own thread while this one
    // serves the first instance's object.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    QVERIFY(other.isConnected());
    bool secondIsPrimary = true;
    QThread* thread = QThread::create([&] {
        SingleInstance second(other, name);
        secondIsPrimary = second.claim();
    });
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
    delete thread;
    QVERIFY(!secondIsPrimary);
    QTRY_COMPARE(activated.count(), 1);
    QDBusConnection::disconnectFromBus("second");
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
