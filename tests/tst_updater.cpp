/*
 * Tests the update checker against a local HTTP server that answers with one fixed JSON body and
 * status. Each test isolates stored settings with ScopedDataHome and writes the feed address under
 * Updater::feedKey in the standard Defaults store. It then builds an Updater whose own version is
 * 1.0.0 and runs one check through runCheck, which waits for exactly one checkFinished. Afterwards
 * it reads state, title, message and release page. The loopback feed is plain http, so tests call
 * setAllowInsecureLoopbackForTesting(true); one test leaves it off to show that no request reaches
 * the server.
 */
#include "Platform/Defaults.h"
#include "Platform/Updater.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Answers every request on 127.0.0.1 with one fixed HTTP response and counts requests.
class FeedServer : public QObject {
public:
    // Listening on port 0 lets the system pick a free localhost port, which url() reports. A
    // failed listen is recorded as a test failure and leaves the constructor early.
    explicit FeedServer(QByteArray body, int status = 200)
        : m_body(std::move(body)), m_status(status) {
        // One newConnection signal can cover several queued connections, so the loop drains them
        // all, and each socket gets its own readyRead handler.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in pieces, so bytes accumulate until the blank line
                    // that ends the headers. A request body is never read, and one buffer serves
                    // every connection of this server.
                    m_buffer += socket->readAll();
                    if (!m_buffer.contains("\r\n\r\n"))
                        return;
                    // The count rises only once the headers are complete, so it counts whole
                    // requests; the plain-http refusal test relies on it staying 0.
                    ++requests;
                    m_buffer.clear();
                    // Content-Length is the byte size of the body and Connection: close is sent,
                    // so the client reads exactly the body and expects the socket to close.
                    socket->write("HTTP/1.1 " + QByteArray::number(m_status) +
                                  " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + m_body);
                    // disconnectFromHost waits for the written response to be flushed before it
                    // closes the connection.
                    socket->disconnectFromHost();
                });
            }
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(m_server.serverPort());
    }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_body;
    int m_status;
    QByteArray m_buffer;
};

// The spy is created before the call, so a checkFinished emitted during checkForUpdates itself is
// still caught. It waits only when nothing has arrived yet, up to 10 s, and the count of 1 rejects
// a check that finishes twice.
void runCheck(Updater& updater) {
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.checkForUpdates();
    if (finished.isEmpty())
        QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
}

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void notConfiguredByDefault();
    void newerVersionOffersItsPage();
    void sameOrOlderVersionIsUpToDate_data();
    void sameOrOlderVersionIsUpToDate();
    void unreachableFeedIsReported();
    void badFeedsAreReported_data();
    void badFeedsAreReported();
    void plainHttpFeedIsRefusedOutsideTests();
    void insecureReleasePageIsNotOffered();
};

// With no feed key stored, feedUrl is empty. A check still emits checkStarted once and then ends
// as NotConfigured instead of failing.
void TestUpdater::notConfiguredByDefault() {
    ScopedDataHome home;
    Updater updater(QStringLiteral("1.0.0"));
    updater.start();
    QVERIFY(updater.isStarted());
    QVERIFY(updater.feedUrl().isEmpty());
    QSignalSpy started(&updater, &Updater::checkStarted);
    runCheck(updater);
    QCOMPARE(started.count(), 1);
    QCOMPARE(updater.state(), Updater::State::NotConfigured);
    QCOMPARE(updater.title(), QStringLiteral("Update checks are not configured"));
}

void TestUpdater::newerVersionOffersItsPage() {
    ScopedDataHome home;
    // 1.2.0 is newer than 1.0.0, so the state is UpdateAvailable and the feed's https url becomes
    // the release page.
    FeedServer feed(R"({"version": "1.2.0", "url": "https://example.org/orvane/1.2.0"})");
    Defaults::standard().set(Updater::feedKey, feed.url());
    Updater updater(QStringLiteral("1.0.0"));
    updater.setAllowInsecureLoopbackForTesting(true);
    runCheck(updater);
    QCOMPARE(feed.requests, 1);
    QCOMPARE(updater.state(), Updater::State::UpdateAvailable);
    QCOMPARE(updater.latestVersion(), QStringLiteral("1.2.0"));
    QCOMPARE(updater.title(), QStringLiteral("Version 1.2.0 is available"));
    QCOMPARE(updater.releasePage(), QUrl(QStringLiteral("https://example.org/orvane/1.2.0")));
}

// Each row must end in UpToDate. "1.0" against 1.0.0 shows that a version with fewer parts is not
// counted as newer.
void TestUpdater::sameOrOlderVersionIsUpToDate_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("same") << QByteArray(R"({"version": "1.0.0", "url": "https://example.org/x"})");
    QTest::newRow("same, shorter") << QByteArray(R"({"version": "1.0"})");
    QTest::newRow("older") << QByteArray(R"({"version": "0.9.7"})");
}

void TestUpdater::sameOrOlderVersionIsUpToDate() {
    QFETCH(QByteArray, body);
    ScopedDataHome home;
    FeedServer feed(body);
    Defaults::standard().set(Updater::feedKey, feed.url());
    Updater updater(QStringLiteral("1.0.0"));
    updater.setAllowInsecureLoopbackForTesting(true);
    runCheck(updater);
    QCOMPARE(updater.state(), Updater::State::UpToDate);
    QCOMPARE(updater.title(), QStringLiteral("You're up to date"));
    QVERIFY(updater.releasePage().isEmpty());
}

// Binding a free port, reading it and closing it gives an address where nothing listens, so the
// connection is refused and the check fails with the "could not be reached" message.
void TestUpdater::unreachableFeedIsReported() {
    ScopedDataHome home;
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    Defaults::standard().set(Updater::feedKey,
                             QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port));
    Updater updater(QStringLiteral("1.0.0"));
    updater.setAllowInsecureLoopbackForTesting(true);
    runCheck(updater);
    QCOMPARE(updater.state(), Updater::State::Failed);
    QCOMPARE(updater.title(), QStringLiteral("Could not check for updates"));
    QVERIFY(updater.message().startsWith(QStringLiteral("The update feed could not be reached")));
}

// Every row must end in Failed: a body that is not JSON, a body with no version, a version with a
// non-numeric suffix, and an HTTP 500 even though its body names a newer 9.0.
void TestUpdater::badFeedsAreReported_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("not json") << QByteArray("<html></html>") << 200;
    QTest::newRow("no version") << QByteArray(R"({"url": "https://example.org"})") << 200;
    QTest::newRow("version with junk") << QByteArray(R"({"version": "2.0-beta"})") << 200;
    QTest::newRow("server error") << QByteArray(R"({"version": "9.0"})") << 500;
}

void TestUpdater::badFeedsAreReported() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    ScopedDataHome home;
    FeedServer feed(body, status);
    Defaults::standard().set(Updater::feedKey, feed.url());
    Updater updater(QStringLiteral("1.0.0"));
    updater.setAllowInsecureLoopbackForTesting(true);
    runCheck(updater);
    QCOMPARE(updater.state(), Updater::State::Failed);
    QVERIFY(updater.releasePage().isEmpty());
}

// Without the testing allowance, the http address is refused before any request is sent, so
// feed.requests stays 0 and the message asks for https.
void TestUpdater::plainHttpFeedIsRefusedOutsideTests() {
    ScopedDataHome home;
    FeedServer feed(R"({"version": "9.0.0"})");
    Defaults::standard().set(Updater::feedKey, feed.url());
    Updater updater(QStringLiteral("1.0.0"));
    runCheck(updater);
    QCOMPARE(feed.requests, 0);
    QCOMPARE(updater.state(), Updater::State::Failed);
    QCOMPARE(updater.message(),
             QStringLiteral("The update feed address must be a secure (https) address."));
}

// An update is still reported, but the http url is not offered as a release page.
void TestUpdater::insecureReleasePageIsNotOffered() {
    ScopedDataHome home;
    FeedServer feed(R"({"version": "2.0.0", "url": "http://example.org/download"})");
    Defaults::standard().set(Updater::feedKey, feed.url());
    Updater updater(QStringLiteral("1.0.0"));
    updater.setAllowInsecureLoopbackForTesting(true);
    runCheck(updater);
    QCOMPARE(updater.state(), Updater::State::UpdateAvailable);
    QVERIFY(updater.releasePage().isEmpty());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The moc include is needed because
// TestUpdater declares Q_OBJECT inside this .cpp.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
