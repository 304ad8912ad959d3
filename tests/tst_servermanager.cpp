#include "Platform/Log.h"
#include "Services/KeychainManager.h"
#include "Services/ServerManager.h"
#include "support/KeychainSupport.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

namespace {

const QString kKeyAccount = QStringLiteral("GeminiAPIKey");

// A throw-away installation: <root>/app/bin is the "bundle", <root>/cwd the working
// directory, <root>/share/orvne/orvne-server the bundled copy's place.
class Sandbox {
public:
    Sandbox() {
        QDir(root()).mkpath(QStringLiteral("app/bin"));
        QDir(root()).mkpath(QStringLiteral("cwd"));
        QDir(root()).mkpath(QStringLiteral("share/orvne"));
    }
    QString root() const { return m_dir.path(); }
    QString bundle() const { return root() + QStringLiteral("/app/bin"); }
    QString cwd() const { return root() + QStringLiteral("/cwd"); }
    QString resourceFolder() const { return root() + QStringLiteral("/share/orvne"); }
    ServerManager::Options options() const {
        return {resourceFolder() + QStringLiteral("/orvne-server"), bundle(), cwd()};
    }

private:
    QTemporaryDir m_dir;
};

// Copies the fixture into `folder` as `name` (mode 0755) with its configuration beside it.
QString installServer(const QString& folder, const QJsonObject& config = {},
                      const QString& name = QStringLiteral("orvne-server")) {
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile::remove(path);
    if (!QFile::copy(fixturePath(QStringLiteral("fake_orvne_server")), path))
        return {};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    QFile file(folder + QStringLiteral("/orvne-server.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(config).toJson());
    return path;
}

QJsonObject readRecord(const QString& folder) {
    QFile file(folder + QStringLiteral("/record.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The record of the child that started after the one with `previousPid` (waits for it).
QJsonObject awaitRecord(const QString& folder, qint64 previousPid = 0) {
    QJsonObject record;
    const bool found = QTest::qWaitFor(
        [&] {
            record = readRecord(folder);
            return record["pid"].toInteger() > 0 && record["pid"].toInteger() != previousPid;
        },
        5000);
    return found ? record : QJsonObject();
}

bool processGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Index of the first line equal to `line` at or after `from`, or -1.
qsizetype indexOf(const QStringList& lines, const QString& line, qsizetype from = 0) {
    return lines.indexOf(line, from);
}

// True when every expected line appears in `lines` in this order.
bool inOrder(const QStringList& lines, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& line : expected) {
        at = indexOf(lines, line, at);
        if (at < 0) {
            qWarning() << "missing in order:" << line;
            return false;
        }
        ++at;
    }
    return true;
}

QString portLine(const QStringList& lines) {
    const QString prefix = QStringLiteral("🔍 Using port: ");
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

} // namespace

class TestServerManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void stopAndHealthCheckDoNothingWithoutServer();
    void searchThatFindsNothing_data();
    void searchThatFindsNothing();
    void searchOrderAndLaunchRefusal_data();
    void searchOrderAndLaunchRefusal();
    void launchesWithPortAndKeyThenStopsOnSigterm();
    void exitStatusesAndHealthOutcomes_data();
    void exitStatusesAndHealthOutcomes();
    void childIgnoringSigtermIsKilledAfterThreeSeconds();
    void keyUpdateRestartsRunningServer();
    void portAnnouncements();

private:
    QByteArray m_savedKeyEnv;
};

void TestServerManager::init() {
    KeychainWait::remove(kKeyAccount);
    qputenv("GEMINI_API_KEY", "inherited-key");
}

void TestServerManager::cleanup() {
    KeychainWait::remove(kKeyAccount);
    qunsetenv("GEMINI_API_KEY");
}

void TestServerManager::stopAndHealthCheckDoNothingWithoutServer() {
    Sandbox sandbox;
    ServerManager manager(sandbox.options());
    QSignalSpy running(&manager, &ServerManager::isRunningChanged);
    QSignalSpy error(&manager, &ServerManager::serverErrorChanged);
    LogCapture log;

    manager.stopServer();
    QVERIFY(QMetaObject::invokeMethod(&manager, "performHealthCheck"));
    QTest::qWait(100);

    QCOMPARE(log.lines(), QStringList{QStringLiteral("🔴 No server process to stop")});
    QCOMPARE(running.count(), 0);
    QCOMPARE(error.count(), 0);
    QVERIFY(manager.serverError().isNull());
    QVERIFY(!manager.isRunning());

    // The health timer runs from creation on, every 30 seconds.
    const QList<QTimer*> timers = manager.findChildren<QTimer*>();
    QVERIFY(std::any_of(timers.begin(), timers.end(), [](QTimer* timer) {
        return timer->isActive() && !timer->isSingleShot() && timer->interval() == 30000;
    }));

    // The installed layout: the executable's folder, and the server in ../share/orvne.
    const ServerManager::Options real = ServerManager::applicationOptions();
    QCOMPARE(real.bundlePath, QCoreApplication::applicationDirPath());
    QCOMPARE(real.bundleResourcePath,
             QDir::cleanPath(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/../share/orvne/orvne-server")));
}

void TestServerManager::searchThatFindsNothing_data() {
    QTest::addColumn<QString>("bundleBelowRoot");
    QTest::addColumn<int>("candidates");
    QTest::addColumn<bool>("reachesRoot");
    // The sandbox lives two levels below /tmp (or $TMPDIR); the walk climbs to "/".
    QTest::newRow("reaches the root") << QString() << -1 << true;
    QTest::newRow("stops after ten candidates")
        << QStringLiteral("a/b/c/d/e/f/g/h/i/j/k") << 10 << false;
}

void TestServerManager::searchThatFindsNothing() {
    QFETCH(QString, bundleBelowRoot);
    QFETCH(int, candidates);
    QFETCH(bool, reachesRoot);
    Sandbox sandbox;
    ServerManager::Options options = sandbox.options();
    if (!bundleBelowRoot.isEmpty()) {
        options.bundlePath = sandbox.root() + QLatin1Char('/') + bundleBelowRoot;
        QDir().mkpath(options.bundlePath);
    }
    QStringList expected{QStringLiteral("🔍 Starting search from: ") + options.bundlePath};
    QString current = options.bundlePath;
    for (int index = 0; candidates < 0 || index < candidates; ++index) {
        const QString parent = current.section(QLatin1Char('/'), 0, -2);
        const QString candidate =
            (parent.isEmpty() ? QStringLiteral("/") : parent) + QStringLiteral("/orvne-server");
        if (QFileInfo::exists(candidate))
            QSKIP("an orvne-server exists above the sandbox");
        expected << QStringLiteral("🔍 Checking [%1]: %2").arg(index).arg(candidate);
        if (parent.isEmpty())
            break;
        current = parent;
    }
    QVERIFY(expected.last().endsWith(QStringLiteral(": //orvne-server")) == reachesRoot);
    if (reachesRoot)
        expected << QStringLiteral("🔍 Reached root or no change, stopping search");
    expected << QStringLiteral("🔍 Also checking working directory: ") + sandbox.cwd() +
                    QStringLiteral("/orvne-server")
             << QStringLiteral("❌ Server binary not found at expected paths")
             << QStringLiteral("   Checked bundle: ") + options.bundlePath
             << QStringLiteral("   Checked project root for orvne-server");

    ServerManager manager(options);
    QSignalSpy error(&manager, &ServerManager::serverErrorChanged);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    manager.startServer();

    // Reported at once, without clean-up or pause.
    QCOMPARE(log.lines(), expected);
    QCOMPARE(error.count(), 1);
    QCOMPARE(manager.serverError(),
             QStringLiteral("Server binary not found in app bundle or project root"));
    QVERIFY(clock.elapsed() < 1500);
    QTest::qWait(2300);
    QVERIFY(!manager.isRunning());
    QCOMPARE(log.lines(), expected); // no health check follows
}

void TestServerManager::searchOrderAndLaunchRefusal_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<QStringList>("absentPrefixes");
    QTest::addColumn<QString>("reason");

    // layout: entries "kind:place" where kind is dir, file (0644), groupwritable (0775) or
    // server (0755), and place is resource, walk0, walk1 or cwd. {root}, {bundle}, {cwd} and
    // {resource} are replaced in the expected texts.
    QTest::newRow("bundle resource wins, walk skipped")
        << "dir:resource server:walk0 server:cwd"
        << "{resource}" << QStringList{"🟢 Using bundled server at: {resource}"}
        << QStringList{"🔍 Starting search from: ", "🔍 Checking [", "🔍 Also checking working"}
        << "is a folder, not a program";
    QTest::newRow("walk finds the grandparent's copy")
        << "file:walk1"
        << "{root}/orvne-server"
        << QStringList{"🔍 Starting search from: {bundle}",
                       "🔍 Checking [0]: {root}/app/orvne-server",
                       "🔍 Checking [1]: {root}/orvne-server",
                       "🟡 Using development server at: {root}/orvne-server",
                       "🔍 Also checking working directory: {cwd}/orvne-server"}
        << QStringList{"🔍 Checking [2]", "🔍 Reached root", "🟡 Using server from working"}
        << "is not executable";
    QTest::newRow("working directory wins over the walk")
        << "dir:walk0 groupwritable:cwd"
        << "{cwd}/orvne-server"
        << QStringList{"🔍 Checking [0]: {root}/app/orvne-server",
                       "🟡 Using development server at: {root}/app/orvne-server",
                       "🔍 Also checking working directory: {cwd}/orvne-server",
                       "🟡 Using server from working directory: {cwd}/orvne-server"}
        << QStringList{"🔍 Checking [1]", "🟢 Server started"} << "can be changed by other users";
}

void TestServerManager::searchOrderAndLaunchRefusal() {
    QFETCH(QString, layout);
    QFETCH(QString, chosen);
    QFETCH(QStringList, expectedLines);
    QFETCH(QStringList, absentPrefixes);
    QFETCH(QString, reason);
    Sandbox sandbox;
    const QHash<QString, QString> places{{"resource", sandbox.resourceFolder()},
                                         {"walk0", sandbox.root() + "/app"},
                                         {"walk1", sandbox.root()},
                                         {"cwd", sandbox.cwd()}};
    for (const QString& entry : layout.split(' ')) {
        const QString kind = entry.section(':', 0, 0);
        const QString folder = places.value(entry.section(':', 1, 1));
        const QString path = folder + "/orvne-server";
        if (kind == "dir") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(!installServer(folder).isEmpty());
            if (kind == "file")
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            else if (kind == "groupwritable")
                QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteGroup);
        }
    }
    auto expand = [&](QString text) {
        return text.replace("{resource}", sandbox.resourceFolder() + "/orvne-server")
            .replace("{bundle}", sandbox.bundle())
            .replace("{cwd}", sandbox.cwd())
            .replace("{root}", sandbox.root());
    };
    for (QString& line : expectedLines)
        line = expand(line);

    ServerManager manager(sandbox.options());
    LogCapture log;
    manager.startServer();
    QTRY_VERIFY(!log.linesStartingWith(QStringLiteral("❌ Failed to start server: ")).isEmpty());

    const QStringList lines = log.lines();
    QVERIFY(inOrder(lines, expectedLines));
    for (const QString& prefix : absentPrefixes)
        QVERIFY2(std::none_of(lines.begin(), lines.end(),
                              [&](const QString& line) { return line.startsWith(prefix); }),
                 qPrintable(prefix));
    // The clean-up, the pause and the port choice happened before the launch was refused.
    const QString port = portLine(lines);
    QVERIFY(!port.isEmpty());
    QVERIFY(
        inOrder(lines, {QStringLiteral("🔍 Will pass port %1 as argument to server").arg(port),
                        QStringLiteral("🔍 Starting server with arguments: [\"%1\"]").arg(port)}));
    const QString expectedError =
        QStringLiteral("Failed to start server: “%1” %2").arg(expand(chosen), reason);
    QCOMPARE(manager.serverError(), expectedError);
    QVERIFY(lines.last().startsWith(QStringLiteral("❌ Failed to start server: ")));
    QVERIFY(lines.last().contains(expand(chosen)));
    QTest::qWait(300);
    QVERIFY(!manager.isRunning());
}

void TestServerManager::launchesWithPortAndKeyThenStopsOnSigterm() {
    Sandbox sandbox;
    // Leftovers of an earlier run: one listening on 3005, one not listening at all, and an
    // unrelated program on 3006 whose command line merely mentions orvne-server.
    const QString strayFolder = sandbox.root() + "/stray";
    const QString idleFolder = sandbox.root() + "/idle";
    const QString otherFolder = sandbox.root() + "/other";
    installServer(strayFolder, {{"announce", false}});
    installServer(idleFolder, {{"announce", false}, {"listen", false}});
    installServer(otherFolder, {{"announce", false}}, "decoy");
    QProcess stray, idle, other;
    stray.start(strayFolder + "/orvne-server", {"3005"});
    idle.start(idleFolder + "/orvne-server", {"0"});
    other.start(otherFolder + "/decoy", {"3006", "orvne-server"});
    QVERIFY(stray.waitForStarted() && idle.waitForStarted() && other.waitForStarted());
    const qint64 strayPid = stray.processId();
    QVERIFY(awaitRecord(strayFolder)["pid"].toInteger() == strayPid);
    QVERIFY(!awaitRecord(idleFolder).isEmpty() && !awaitRecord(otherFolder).isEmpty());
    QTest::qWait(300); // listening

    QVERIFY(KeychainWait::save(kKeyAccount, "key-from-keychain").ok());
    qputenv("ORVNE_TEST_MARKER", "marker");
    installServer(
        sandbox.resourceFolder(),
        {{"chunks", QJsonArray{QJsonObject{{"stderr", true}, {"text", "warming up\n"}}}}});

    ServerManager manager(sandbox.options());
    QSignalSpy running(&manager, &ServerManager::isRunningChanged);
    QSignalSpy error(&manager, &ServerManager::serverErrorChanged);
    LogCapture log;
    manager.startServer();
    QTRY_VERIFY(log.contains(
        QStringLiteral("🟢 Server started successfully on port %1").arg(portLine(log.lines()))));
    const QString port = portLine(log.lines());
    QVERIFY(!port.isEmpty());
    QVERIFY(
        inOrder(log.lines(),
                {QStringLiteral("🟢 Using bundled server at: %1/orvne-server")
                     .arg(sandbox.resourceFolder()),
                 QStringLiteral("🔪 Killing existing process %1 on port 3005").arg(strayPid),
                 QStringLiteral("🔪 Killed processes matching: orvne-server"),
                 QStringLiteral("🔍 Using port: %1 (Safari extension will auto-discover)").arg(port),
                 QStringLiteral("🔍 Will pass port %1 as argument to server").arg(port),
                 QStringLiteral("🔍 Starting server with arguments: [\"%1\"]").arg(port),
                 QStringLiteral("🟢 Server started successfully on port %1").arg(port)}));
    QCOMPARE(log.linesStartingWith("🔪").size(), 2);
    QTRY_VERIFY(manager.isRunning());
    QVERIFY(manager.serverError().isNull());
    QCOMPARE(running.count(), 1);
    QCOMPARE(error.count(), 1); // cleared, and announced although it was already clear
    QTRY_VERIFY(stray.state() == QProcess::NotRunning && idle.state() == QProcess::NotRunning);
    QCOMPARE(other.state(), QProcess::Running); // not a server instance: left alone

    // What the child was given.
    const QJsonObject record = awaitRecord(sandbox.resourceFolder());
    const QJsonObject env = record["env"].toObject();
    QCOMPARE(record["argv"].toArray().size(), 2);
    QCOMPARE(record["argv"].toArray().at(1).toString(), port);
    QCOMPARE(env["PORT"].toString(), port);
    QCOMPARE(env["GEMINI_API_KEY"].toString(), QStringLiteral("key-from-keychain"));
    QCOMPARE(env["ORVNE_TEST_MARKER"].toString(), QStringLiteral("marker"));

    QTRY_VERIFY(log.contains(QStringLiteral("🔍 Server confirmed running on port: ") + port));
    QTRY_VERIFY(log.contains(QStringLiteral("⚠️ Server Error: warming up")));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("✅ Server health check passed")), 5000);
    QVERIFY(manager.serverError().isNull());
    for (const QString& line : log.lines())
        QVERIFY(!line.contains("key-from-keychain"));

    // Starting again while running does nothing.
    log.clear();
    manager.startServer();
    QCOMPARE(log.lines(), QStringList());

    // The fixture dies of SIGTERM: no SIGKILL, and its exit shows the signal's number.
    const qint64 pid = record["pid"].toInteger();
    manager.stopServer();
    QCOMPARE(log.lines(), (QStringList{"🔴 Stopping server...", "🔴 Server process terminated"}));
    QTRY_VERIFY(log.contains("🔴 Server process terminated with status: 15"));
    QCOMPARE(manager.serverError(), QStringLiteral("Server exited with code 15"));
    QVERIFY(!manager.isRunning());
    QVERIFY(processGone(pid));

    manager.stopServer();
    QCOMPARE(log.lines().last(), QStringLiteral("🔴 No server process to stop"));
    other.kill();
    other.waitForFinished();
    qunsetenv("ORVNE_TEST_MARKER");
}

void TestServerManager::exitStatusesAndHealthOutcomes_data() {
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("storeEmptyKey");
    QTest::addColumn<QString>("healthLine");
    QTest::addColumn<QString>("healthError");
    QTest::addColumn<bool>("stopAfterHealth");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("finalError");

    QTest::newRow("503, then exit 0 keeps the text; empty key leaves the inherited one")
        << QJsonObject{{"healthStatus", 503}, {"exitAfterMs", 3500}, {"exitCode", 0}} << true
        << "⚠️ Server health check: unexpected response"
        << "Server not responding properly" << false << 0 << "Server not responding properly";
    QTest::newRow("nothing listening, then exit 7")
        << QJsonObject{{"listen", false}, {"exitAfterMs", 3500}, {"exitCode", 7}} << false
        << "⚠️ Server health check failed: "
        << "Health check failed: Connection refused" << false << 7 << "Server exited with code 7";
    QTest::newRow("answer cut off after a 200 status, then exit 3")
        << QJsonObject{{"healthCutOff", true}, {"exitAfterMs", 3500}, {"exitCode", 3}} << false
        << "⚠️ Server health check failed: "
        << "Health check failed: Connection closed" << false << 3 << "Server exited with code 3";
    QTest::newRow("catches SIGTERM and exits 0")
        << QJsonObject{{"sigtermExitCode", 0}} << false << "✅ Server health check passed"
        << QString() << true << 0 << QString();
}

void TestServerManager::exitStatusesAndHealthOutcomes() {
    QFETCH(QJsonObject, config);
    QFETCH(bool, storeEmptyKey);
    QFETCH(QString, healthLine);
    QFETCH(QString, healthError);
    QFETCH(bool, stopAfterHealth);
    QFETCH(int, status);
    QFETCH(QString, finalError);

    Sandbox sandbox;
    if (storeEmptyKey)
        QVERIFY(KeychainWait::save(kKeyAccount, QString()).ok());
    installServer(sandbox.cwd(), config);
    ServerManager manager(sandbox.options());
    LogCapture log;
    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    QCOMPARE(awaitRecord(sandbox.cwd())["env"].toObject()["GEMINI_API_KEY"].toString(),
             QStringLiteral("inherited-key"));

    QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(healthLine).isEmpty(), 5000);
    QCOMPARE(manager.serverError(), healthError);
    QVERIFY(manager.isRunning()); // a failed check never stops anything

    if (stopAfterHealth)
        manager.stopServer();
    const QString exitLine = QStringLiteral("🔴 Server process terminated with status: %1");
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(exitLine.arg("")).isEmpty(), 5000);
    QCOMPARE(log.linesStartingWith(exitLine.arg("")), QStringList{exitLine.arg(status)});
    QCOMPARE(manager.serverError(), finalError);
    QVERIFY(!manager.isRunning());
}

void TestServerManager::childIgnoringSigtermIsKilledAfterThreeSeconds() {
    Sandbox sandbox;
    installServer(sandbox.cwd(), {{"ignoreSigterm", true}});
    ServerManager manager(sandbox.options());
    LogCapture log;
    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    const qint64 pid = awaitRecord(sandbox.cwd())["pid"].toInteger();
    QVERIFY(pid > 0);
    QTRY_VERIFY(!log.linesStartingWith("🔍 Server confirmed running on port: ").isEmpty());

    log.clear();
    QElapsedTimer clock;
    clock.start();
    manager.stopServer();
    QVERIFY(clock.elapsed() >= 2900);
    QCOMPARE(log.lines(),
             (QStringList{"🔴 Stopping server...",
                          "⚠️ Server didn't terminate gracefully, force killing...",
                          "🔴 Server process terminated"}));
    QTRY_VERIFY(processGone(pid));
    QTRY_VERIFY(log.contains("🔴 Server process terminated with status: 9"));
    QCOMPARE(manager.serverError(), QStringLiteral("Server exited with code 9"));
    QVERIFY(!manager.isRunning());
}

void TestServerManager::keyUpdateRestartsRunningServer() {
    Sandbox sandbox;
    installServer(sandbox.resourceFolder());
    ServerManager manager(sandbox.options());
    LogCapture log;

    auto storedKey = [&] {
        std::optional<KeychainManager::Result> answer;
        manager.getAPIKey(this, [&](const KeychainManager::Result& result) { answer = result; });
        return QTest::qWaitFor([&] { return answer.has_value(); }) ? *answer
                                                                   : KeychainManager::Result{};
    };
    auto update = [&](const QString& key) {
        std::optional<KeychainManager::Result> answer;
        manager.updateAPIKey(key, this,
                             [&](const KeychainManager::Result& result) { answer = result; });
        return QTest::qWaitFor([&] { return answer.has_value(); }) && answer->ok();
    };
    QCOMPARE(storedKey().status, KeychainManager::Status::NotFound);
    // While stopped the key is only stored.
    QVERIFY(update("first-key"));
    QCOMPARE(storedKey().text, QStringLiteral("first-key"));
    QTest::qWait(1300);
    QCOMPARE(log.lines(), QStringList());

    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    const QJsonObject first = awaitRecord(sandbox.resourceFolder());
    QCOMPARE(first["env"].toObject()["GEMINI_API_KEY"].toString(), QStringLiteral("first-key"));

    // While running, the new key restarts the server, at least a second after the stop.
    QElapsedTimer sinceStop;
    qint64 relaunchAfter = -1;
    const int sink = Log::addSink([&](const QString& line) {
        if (relaunchAfter < 0 && line.startsWith(QStringLiteral("🟢 Using bundled server at: ")))
            relaunchAfter = sinceStop.elapsed();
    });
    log.clear();
    QVERIFY(update("second-key"));
    sinceStop.start();
    QVERIFY(inOrder(log.lines(), {"🔴 Stopping server...", "🔴 Server process terminated"}));
    QTRY_VERIFY_WITH_TIMEOUT(log.linesStartingWith("🟢 Server started successfully").size() == 1,
                             15000);
    Log::removeSink(sink);
    QVERIFY2(relaunchAfter >= 950, qPrintable(QString::number(relaunchAfter)));
    QTRY_VERIFY(manager.isRunning());
    const QJsonObject second = awaitRecord(sandbox.resourceFolder(), first["pid"].toInteger());
    QCOMPARE(second["env"].toObject()["GEMINI_API_KEY"].toString(), QStringLiteral("second-key"));
    QVERIFY(processGone(first["pid"].toInteger()));

    // A plain restart brings up yet another child.
    manager.restartServer();
    QTRY_VERIFY_WITH_TIMEOUT(log.linesStartingWith("🟢 Server started successfully").size() == 2,
                             15000);
    QTRY_VERIFY(manager.isRunning());
    QVERIFY(!awaitRecord(sandbox.resourceFolder(), second["pid"].toInteger()).isEmpty());

    log.clear();
    manager.forceCleanup();
    QVERIFY(inOrder(log.lines(), {"🧹 Force cleaning up all server processes...",
                                  "🔴 Stopping server...", "🔴 Server process terminated"}));
    QTRY_VERIFY(!manager.isRunning());
}

void TestServerManager::portAnnouncements() {
    const QString announcement = QStringLiteral("ORVNE Classification Server running on port ");
    struct Chunk {
        QString text;   // or
        QString hex;    // raw bytes
        QString logged; // the expected "🖥️ Server: " text, null when nothing is logged
    };
    const QList<Chunk> chunks{
        {announcement + "3055\n", {}, announcement + "3055"},
        {announcement + "3056\nready\n", {}, announcement + "3056\nready"},
        {announcement + "3059\n  listening\n", {}, announcement + "3059\n  listening"},
        {"ORVNE Classification Server running on ", {}, "ORVNE Classification Server running on"},
        {"port 3057\n", {}, "port 3057"},
        {"Opening port listener; " + announcement + "3058",
         {},
         "Opening port listener; " + announcement + "3058"},
        {{}, "fffe" + QString(announcement.toUtf8().toHex()) + "3330353900", {}},
        {"  \n", {}, ""},
        {announcement + "0", {}, announcement + "0"},
        {announcement + "-1", {}, announcement + "-1"},
        {announcement + "70000 ", {}, announcement + "70000"},
    };
    // The server really listens 17 ports above its argument and says so first; the rest
    // comes after the first health check, 300 ms apart.
    QJsonArray configChunks;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QJsonObject chunk{{"delayMs", i == 0 ? 3000 : 300}};
        if (chunks[i].hex.isEmpty())
            chunk["text"] = chunks[i].text;
        else
            chunk["hex"] = chunks[i].hex;
        configChunks.append(chunk);
    }
    Sandbox sandbox;
    installServer(sandbox.resourceFolder(), {{"listenOffset", 17}, {"chunks", configChunks}});
    ServerManager manager(sandbox.options());
    LogCapture log;
    manager.startServer();
    const qint64 argumentPort = portLine(log.lines()).toLongLong();
    QVERIFY(argumentPort >= 3000);
    const QString listening = QString::number(argumentPort + 17);

    QTRY_VERIFY(log.contains("🔍 Server confirmed running on port: " + listening));
    // The first check goes to the announced port: nothing listens on the argument's.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("✅ Server health check passed"), 5000);

    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🖥️ Server: " + announcement + "70000"), 10000);
    QTest::qWait(200);
    QStringList expectedServerLines{"🖥️ Server: " + announcement + listening};
    for (const Chunk& chunk : chunks) {
        if (!chunk.logged.isNull())
            expectedServerLines << "🖥️ Server: " + chunk.logged;
    }
    QCOMPARE(log.linesStartingWith("🖥️ Server: "), expectedServerLines);
    const QString confirmed = QStringLiteral("🔍 Server confirmed running on port: ");
    QCOMPARE(log.linesStartingWith(confirmed),
             (QStringList{confirmed + listening, confirmed + "3055", confirmed + "0",
                          confirmed + "-1", confirmed + "70000"}));

    // A port no TCP server can have is a failed check, without a request.
    QVERIFY(QMetaObject::invokeMethod(&manager, "performHealthCheck"));
    QCOMPARE(manager.serverError(),
             QStringLiteral("Health check failed: Invalid server port 70000"));
    QVERIFY(manager.isRunning());
    manager.stopServer();
    QTRY_VERIFY(!manager.isRunning());
}

QTEST_GUILESS_MAIN(TestServerManager)
#include "tst_servermanager.moc"
