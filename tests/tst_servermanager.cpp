// The classification-server supervisor over real child processes (the fixture
// fake_orvne_server installed as orvne-server) and the real keychain of the test session.
// The supervisor's pauses go through a manual delay scheduler, so each test fires them when
// it is ready and nothing depends on how fast the machine is.
#include "Platform/ChildProcess.h"
#include "Platform/DelayScheduler.h"
#include "Platform/Log.h"
#include "Platform/ProcessTools.h"
#include "Services/KeychainManager.h"
#include "Services/ServerManager.h"
#include "support/KeychainSupport.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDirIterator>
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
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKeyAccount = QStringLiteral("GeminiAPIKey");
// Limit for waiting on real processes and tools: generous, since a busy machine can be slow.
constexpr int kPatience = 60000;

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
    ServerManager::Options options(DelayScheduler* delays) const {
        return {resourceFolder() + QStringLiteral("/orvne-server"), bundle(), cwd(), delays};
    }

private:
    QTemporaryDir m_dir;
};

constexpr QFileDevice::Permissions kExecutable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// Copies the fixture into `folder` as `name` (mode 0755) with its configuration beside it.
QString installServer(const QString& folder, const QJsonObject& config = {},
                      const QString& name = QStringLiteral("orvne-server")) {
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile::remove(path);
    if (!QFile::copy(fixturePath(QStringLiteral("fake_orvne_server")), path))
        return {};
    QFile::setPermissions(path, kExecutable);
    QFile file(folder + QStringLiteral("/orvne-server.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(config).toJson());
    return path;
}

bool writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    return QFile::setPermissions(path, kExecutable);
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
        kPatience);
    return found ? record : QJsonObject();
}

// How many children of the fixture in `folder` have ever started.
int launchedChildren(const QString& folder) {
    return int(QDir(folder).entryList({QStringLiteral("record-*.json")}, QDir::Files).size());
}

// A process is gone once it no longer exists or has ended and only waits for its parent to
// reap it: an orphaned grandchild is reaped by whatever adopts it, on that process's time.
bool processGone(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

qint64 readPid(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

// True when every expected line appears in `lines` in this order.
bool inOrder(const QStringList& lines, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& line : expected) {
        at = lines.indexOf(line, at);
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

// Waits until a delay is waiting, checks that the oldest is `seconds` long, and fires it.
bool fire(ManualDelayScheduler& delays, double seconds) {
    if (!QTest::qWaitFor([&] { return delays.pendingCount() > 0; }, kPatience)) {
        qWarning() << "no delay is waiting; expected" << seconds;
        return false;
    }
    if (!qFuzzyCompare(delays.pendingDelays().first(), seconds)) {
        qWarning() << "waiting delays" << delays.pendingDelays() << "expected" << seconds;
        return false;
    }
    return delays.fireNext();
}

// A start through its clean-up and 2-second pause, up to the launch (or its refusal).
bool startThroughPause(ServerManager& manager, ManualDelayScheduler& delays) {
    manager.startServer();
    return fire(delays, 2.0);
}

// The key through the manager, waiting for the keychain's answer.
KeychainManager::Result updateKey(ServerManager& manager, const QString& key) {
    QObject context;
    std::optional<KeychainManager::Result> answer;
    manager.updateAPIKey(key, &context, [&](const auto& result) { answer = result; });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, kPatience))
        return {};
    return *answer;
}

} // namespace

class TestServerManager : public QObject {
    Q_OBJECT

public:
    // The keyring these tests use is the private session's, never the user's.
    static void initMain() { enterPrivateTestSession(); }

private Q_SLOTS:
    void init();
    void cleanup();

    void stopAndHealthCheckDoNothingWithoutServer();
    void searchThatFindsNothing_data();
    void searchThatFindsNothing();
    void searchOrderAndLaunchRefusal_data();
    void searchOrderAndLaunchRefusal();
    void trustedPlacesLaunch_data();
    void trustedPlacesLaunch();
    void scriptServerFindsItsOwnFiles_data();
    void scriptServerFindsItsOwnFiles();
    void fileChangedAfterTheCheckIsNotLaunched_data();
    void fileChangedAfterTheCheckIsNotLaunched();
    void launchesWithPortAndKeyThenStopsOnSigterm();
    void exitStatusesAndHealthOutcomes_data();
    void exitStatusesAndHealthOutcomes();
    void childIgnoringSigtermIsKilledAfterTheGracePeriod();
    void keyUpdateRestartsRunningServer();
    void restartGetsItsPortBackAndShowsNoError();
    void twoRestartsLeaveOneSupervisedChild();
    void lateExitOfTheReplacedServerLeavesTheNewOneRunning();
    void restartWaitsForTheReportOfAServerThatHasEnded();
    void grandchildrenEndWithTheServer();
    void quitEndsEveryChild();
    void quitEndsOnceTheServersGroupHasEnded_data();
    void quitEndsOnceTheServersGroupHasEnded();
    void serverEndsWithAKilledApplication();
    void portAnnouncements();
};

void TestServerManager::init() {
    QVERIFY(KeychainWait::remove(kKeyAccount).ok());
    qputenv("GEMINI_API_KEY", "inherited-key");
}

void TestServerManager::cleanup() {
    KeychainWait::remove(kKeyAccount);
    qunsetenv("GEMINI_API_KEY");
}

void TestServerManager::stopAndHealthCheckDoNothingWithoutServer() {
    Sandbox sandbox;
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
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
    QVERIFY(!manager.isBusy());
    QCOMPARE(delays.pendingCount(), 0);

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
    ManualDelayScheduler delays;
    ServerManager::Options options = sandbox.options(&delays);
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
    manager.startServer();

    // Reported within the call, without clean-up, pause or health check.
    QCOMPARE(log.lines(), expected);
    QCOMPARE(error.count(), 1);
    QCOMPARE(manager.serverError(),
             QStringLiteral("Server binary not found in app bundle or project root"));
    QCOMPARE(delays.pendingCount(), 0);
    QVERIFY(!manager.isBusy());
    QVERIFY(!manager.isRunning());
}

void TestServerManager::searchOrderAndLaunchRefusal_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<QStringList>("absentPrefixes");
    QTest::addColumn<QString>("reason");

    // layout: entries "kind:place" where kind is dir, file (0644), groupwritable (0775),
    // server (0755), foreignlink (a link owned by nobody to a good copy) or openfolder (the
    // server in a folder anyone may write to), and place is resource, walk0, walk1 or cwd.
    // A kind ending in "script" puts a #! script there instead of the fixture.
    // {root}, {bundle}, {cwd} and {resource} are replaced in the expected texts.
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
    QTest::newRow("a link another user owns")
        << "foreignlink:cwd"
        << "{cwd}/orvne-server"
        << QStringList{"🟡 Using server from working directory: {cwd}/orvne-server"}
        << QStringList{"🟢 Server started"} << "is a link that is not owned by you or by root";
    QTest::newRow("a folder anyone may change")
        << "openfolder:cwd"
        << "{cwd}/orvne-server"
        << QStringList{"🟡 Using server from working directory: {cwd}/orvne-server"}
        << QStringList{"🟢 Server started"}
        << "is in a folder that other users can change ({cwd})";
    // A script is launched by its path, yet only once it passes the same checks.
    QTest::newRow("a script its group may change")
        << "groupwritablescript:cwd"
        << "{cwd}/orvne-server"
        << QStringList{"🟡 Using server from working directory: {cwd}/orvne-server"}
        << QStringList{"🟢 Server started"} << "can be changed by other users";
    QTest::newRow("a script in a folder anyone may change")
        << "openfolderscript:cwd"
        << "{cwd}/orvne-server"
        << QStringList{"🟡 Using server from working directory: {cwd}/orvne-server"}
        << QStringList{"🟢 Server started"}
        << "is in a folder that other users can change ({cwd})";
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
        QString kind = entry.section(':', 0, 0);
        const QString folder = places.value(entry.section(':', 1, 1));
        const QString path = folder + "/orvne-server";
        if (kind == "dir") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "foreignlink") {
            if (::geteuid() != 0)
                QSKIP("giving a link to another user needs root");
            const QString target = installServer(sandbox.root() + "/elsewhere");
            QVERIFY(QFile::link(target, path));
            // A root of a user namespace (the test session's, when not run as root) has no
            // other user to give it to.
            if (::lchown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("no other user to give a link to in this user namespace");
        } else {
            if (kind.endsWith("script")) {
                QVERIFY(writeScript(path, "#!/bin/sh\ntouch \"$(dirname \"$0\")/script-ran\"\n"));
                kind.chop(int(qstrlen("script")));
            } else {
                QVERIFY(!installServer(folder).isEmpty());
            }
            if (kind == "file")
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            else if (kind == "groupwritable")
                QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteGroup);
            else if (kind == "openfolder")
                QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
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

    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.linesStartingWith(QStringLiteral("❌ Failed to start server: ")).isEmpty(), kPatience);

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
        QStringLiteral("Failed to start server: “%1” %2").arg(expand(chosen), expand(reason));
    QCOMPARE(manager.serverError(), expectedError);
    QVERIFY(lines.last().startsWith(QStringLiteral("❌ Failed to start server: ")));
    QVERIFY(lines.last().contains(expand(chosen)));
    QTRY_VERIFY(!manager.isBusy());
    QVERIFY(!manager.isRunning());
    QCOMPARE(delays.pendingCount(), 0);                                 // no health check follows
    QVERIFY(!QFile::exists(sandbox.root() + "/elsewhere/record.json")); // nothing ran
    QVERIFY(!QFile::exists(sandbox.cwd() + "/script-ran"));
    ::chmod(QFile::encodeName(sandbox.cwd()).constData(), 0755);
}

void TestServerManager::trustedPlacesLaunch_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link of our own") << "ownlink";
    QTest::newRow("a sticky folder anyone may write to, as /tmp") << "stickyfolder";
    // Only others' write permission counts against a folder, not its group's.
    QTest::newRow("a folder its group may write to") << "groupfolder";
    QTest::newRow("a script with a #! line") << "script";
    QTest::newRow("a script in a folder its group may write to") << "groupfolderscript";
}

void TestServerManager::trustedPlacesLaunch() {
    QFETCH(QString, kind);
    Sandbox sandbox;
    const QString path = sandbox.cwd() + "/orvne-server";
    if (kind == "ownlink") {
        QVERIFY(QFile::link(installServer(sandbox.root() + "/elsewhere"), path));
    } else if (kind == "stickyfolder") {
        installServer(sandbox.cwd());
        QCOMPARE(::chmod(QFile::encodeName(sandbox.cwd()).constData(), 01777), 0);
    } else if (kind == "groupfolder") {
        installServer(sandbox.cwd());
    } else {
        QVERIFY(writeScript(path, "#!/bin/sh\n"
                                  "echo \"ORVNE Classification Server running on port $1\"\n"
                                  "exec sleep 300\n"));
    }
    if (kind.startsWith("groupfolder")) {
        QCOMPARE(::chmod(QFile::encodeName(sandbox.cwd()).constData(), 0775), 0);
        QCOMPARE(::chmod(QFile::encodeName(sandbox.root()).constData(), 0770), 0);
    }
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const QString port = portLine(log.lines());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔍 Server confirmed running on port: " + port),
                             kPatience);
    QVERIFY(manager.serverError().isNull());

    manager.stopServer();
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), kPatience);
    QVERIFY(manager.serverError().isNull());
    ::chmod(QFile::encodeName(sandbox.cwd()).constData(), 0755);
}

void TestServerManager::scriptServerFindsItsOwnFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a shell script reading its settings beside itself") << "sh";
    QTest::newRow("a python script writing its log beside itself") << "python";
    QTest::newRow("a shell script reached through a link of our own") << "link";
}

void TestServerManager::scriptServerFindsItsOwnFiles() {
    QFETCH(QString, kind);
    Sandbox sandbox;
    // The script and what it needs live in `home`; it runs the fixture from there.
    const QString home = kind == "link" ? sandbox.root() + "/elsewhere" : sandbox.cwd();
    const QString script = home + "/orvne-server";
    QVERIFY(!installServer(home, {}, "real-server").isEmpty());
    if (kind == "python") {
        if (!QFileInfo::exists("/usr/bin/python3"))
            QSKIP("no /usr/bin/python3");
        QVERIFY(writeScript(script, "#!/usr/bin/python3\n"
                                    "import os, sys\n"
                                    "here = os.path.dirname(__file__)\n"
                                    "with open(os.path.join(here, 'self'), 'w') as log:\n"
                                    "    log.write(__file__ + '\\n')\n"
                                    "program = os.path.join(here, 'real-server')\n"
                                    "os.execv(program, [program] + sys.argv[1:])\n"));
    } else {
        QVERIFY(writeScript(script, "#!/bin/sh\n"
                                    "here=$(dirname \"$0\")\n"
                                    "echo \"$0\" > \"$here/self\"\n"
                                    ". \"$here/server.conf\"\n"
                                    "exec \"$here/$PROGRAM\" \"$@\"\n"));
        QFile conf(home + "/server.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("PROGRAM=real-server\n");
    }
    if (kind == "link")
        QVERIFY(QFile::link(script, sandbox.cwd() + "/orvne-server"));

    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    // The script was given its real path, found its files there and started the server.
    const QJsonObject record = awaitRecord(home);
    QVERIFY(!record.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    QFile self(home + "/self");
    QVERIFY(self.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(self.readAll()).trimmed(), script);
    QCOMPARE(record["argv"].toArray().last().toString(), portLine(log.lines()));
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.linesStartingWith("🔍 Server confirmed running on port: ").isEmpty(), kPatience);
    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("✅ Server health check passed"), kPatience);

    manager.stopServer();
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), kPatience);
    QVERIFY(fire(delays, 3.0));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(record["pid"].toInteger()), kPatience);
    QVERIFY(manager.serverError().isNull());
}

void TestServerManager::fileChangedAfterTheCheckIsNotLaunched_data() {
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("openFolder");
    QTest::newRow("a program replaced: the checked one runs") << false << false;
    QTest::newRow("a script replaced: nothing runs") << true << false;
    QTest::newRow("a script's folder opened to everyone: nothing runs") << true << true;
}

void TestServerManager::fileChangedAfterTheCheckIsNotLaunched() {
    QFETCH(bool, script);
    QFETCH(bool, openFolder);
    Sandbox sandbox;
    const QString path = sandbox.cwd() + "/orvne-server";
    if (script) {
        installServer(sandbox.cwd(), {}, "real-server");
        QVERIFY(writeScript(path, "#!/bin/sh\nexec \"$(dirname \"$0\")/real-server\" \"$@\"\n"));
    } else {
        installServer(sandbox.cwd());
    }
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    manager.startServer();
    // Found and checked; now, during the clean-up and the pause, someone puts another
    // program at the path, or lets everyone change the folder.
    QTRY_VERIFY_WITH_TIMEOUT(delays.pendingCount() == 1, kPatience);
    if (openFolder) {
        QCOMPARE(::chmod(QFile::encodeName(sandbox.cwd()).constData(), 0777), 0);
    } else {
        const QString decoy = sandbox.cwd() + "/decoy";
        QVERIFY(writeScript(decoy,
                            "#!/bin/sh\ntouch \"$(dirname \"$0\")/decoy-ran\"\nexec sleep 300\n"));
        QCOMPARE(
            ::rename(QFile::encodeName(decoy).constData(), QFile::encodeName(path).constData()), 0);
    }
    QVERIFY(fire(delays, 2.0));

    if (script) {
        // The path no longer leads to what was checked, through places only we can change.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isBusy(), kPatience);
        QCOMPARE(
            manager.serverError(),
            QStringLiteral("Failed to start server: “%1” changed after it was checked").arg(path));
        QVERIFY(log.lines().last().startsWith("❌ Failed to start server: "));
        QVERIFY(!manager.isRunning());
        QCOMPARE(delays.pendingCount(), 0);
        QCOMPARE(launchedChildren(sandbox.cwd()), 0);
        QVERIFY(!QFile::exists(sandbox.cwd() + "/decoy-ran"));
        ::chmod(QFile::encodeName(sandbox.cwd()).constData(), 0755);
        return;
    }
    // What runs is the program that was checked.
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const QJsonObject record = awaitRecord(sandbox.cwd());
    QVERIFY(!record.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.linesStartingWith("🔍 Server confirmed running on port: ").isEmpty(), kPatience);
    QVERIFY(!QFile::exists(sandbox.cwd() + "/decoy-ran"));
    QVERIFY(fire(delays, 2.0)); // health
    manager.stopServer();
    QVERIFY(fire(delays, 3.0));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(record["pid"].toInteger()), kPatience);
}

void TestServerManager::launchesWithPortAndKeyThenStopsOnSigterm() {
    Sandbox sandbox;
    // Leftovers of an earlier run: one listening on 3005, one not listening at all that
    // takes a while to end after SIGTERM, and an unrelated program on 3006 whose command
    // line merely mentions orvne-server.
    const QString strayFolder = sandbox.root() + "/stray";
    const QString idleFolder = sandbox.root() + "/idle";
    const QString otherFolder = sandbox.root() + "/other";
    installServer(strayFolder, {{"announce", false}});
    installServer(idleFolder, {{"announce", false}, {"listen", false}, {"sigtermDelayMs", 1500}});
    installServer(otherFolder, {{"announce", false}}, "decoy");
    QProcess stray, idle, other;
    stray.start(strayFolder + "/orvne-server", {"3005"});
    idle.start(idleFolder + "/orvne-server", {"0"});
    other.start(otherFolder + "/decoy", {"3006", "orvne-server"});
    QVERIFY(stray.waitForStarted() && idle.waitForStarted() && other.waitForStarted());
    const qint64 strayPid = stray.processId();
    QVERIFY(awaitRecord(strayFolder)["pid"].toInteger() == strayPid);
    QVERIFY(!awaitRecord(idleFolder).isEmpty() && !awaitRecord(otherFolder).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessTools::isPortAvailable(3005), kPatience); // listening

    QVERIFY(KeychainWait::save(kKeyAccount, "key-from-keychain").ok());
    qputenv("ORVNE_TEST_MARKER", "marker");
    installServer(
        sandbox.resourceFolder(),
        {{"chunks", QJsonArray{QJsonObject{{"stderr", true}, {"text", "warming up\n"}}}}});

    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    QSignalSpy running(&manager, &ServerManager::isRunningChanged);
    QSignalSpy error(&manager, &ServerManager::serverErrorChanged);
    LogCapture log;
    manager.startServer();
    // The call returns at once: the clean-up runs on its own thread, the pause is a delay.
    QVERIFY(manager.isBusy());
    QVERIFY(portLine(log.lines()).isEmpty());
    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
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
    // The idle leftover was still ending when the clean-up looked for it a second time: it
    // is not counted twice.
    QCOMPARE(log.linesStartingWith("🔪").size(), 2);
    QVERIFY(manager.serverError().isNull());
    QCOMPARE(running.count(), 1);
    QCOMPARE(error.count(), 1); // cleared, and announced although it was already clear
    QTRY_VERIFY_WITH_TIMEOUT(
        stray.state() == QProcess::NotRunning && idle.state() == QProcess::NotRunning, kPatience);
    QCOMPARE(other.state(), QProcess::Running); // not a server instance: left alone

    // What the child was given.
    const QJsonObject record = awaitRecord(sandbox.resourceFolder());
    const QJsonObject env = record["env"].toObject();
    QCOMPARE(record["argv"].toArray().size(), 2);
    QCOMPARE(record["argv"].toArray().at(1).toString(), port);
    QCOMPARE(env["PORT"].toString(), port);
    QCOMPARE(env["GEMINI_API_KEY"].toString(), QStringLiteral("key-from-keychain"));
    QCOMPARE(env["ORVNE_TEST_MARKER"].toString(), QStringLiteral("marker"));

    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(QStringLiteral("🔍 Server confirmed running on port: ") + port), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("⚠️ Server Error: warming up")),
                             kPatience);
    // The first health check, 2 seconds after the launch.
    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("✅ Server health check passed")),
                             kPatience);
    QVERIFY(manager.serverError().isNull());
    for (const QString& line : log.lines())
        QVERIFY(!line.contains("key-from-keychain"));

    // Starting again while running does nothing.
    log.clear();
    manager.startServer();
    QCOMPARE(log.lines(), QStringList());

    // The fixture dies of SIGTERM: no SIGKILL; the stop was asked for, so its status (15)
    // is logged but not shown as a problem.
    const qint64 pid = record["pid"].toInteger();
    manager.stopServer();
    QCOMPARE(log.lines(), QStringList{"🔴 Stopping server..."});
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔴 Server process terminated with status: 15"),
                             kPatience);
    QCOMPARE(log.lines(), (QStringList{"🔴 Stopping server...", "🔴 Server process terminated",
                                       "🔴 Server process terminated with status: 15"}));
    QVERIFY(manager.serverError().isNull());
    QVERIFY(!manager.isRunning());
    QVERIFY(fire(delays, 3.0)); // the group's grace period ends with nothing left to kill
    QCOMPARE(log.lines().size(), 3);
    QTRY_VERIFY(processGone(pid)); // reaped once its group is done with

    // The first stop is over once its exit report has run in full (a queued step): the
    // second one waits its turn until then.
    manager.stopServer();
    QTRY_COMPARE(log.lines().last(), QStringLiteral("🔴 No server process to stop"));
    other.kill();
    other.waitForFinished();
    qunsetenv("ORVNE_TEST_MARKER");
}

void TestServerManager::exitStatusesAndHealthOutcomes_data() {
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("storeEmptyKey");
    QTest::addColumn<QString>("healthLine");
    QTest::addColumn<QString>("healthError");
    QTest::addColumn<int>("status"); // -1: stopped by the supervisor
    QTest::addColumn<QString>("finalError");

    QTest::newRow("503, then exit 0 keeps the text; empty key leaves the inherited one")
        << QJsonObject{{"healthStatus", 503}, {"exitOnSigusr1", 0}} << true
        << "⚠️ Server health check: unexpected response"
        << "Server not responding properly" << 0 << "Server not responding properly";
    QTest::newRow("nothing listening, then exit 7")
        << QJsonObject{{"listen", false}, {"exitOnSigusr1", 7}} << false
        << "⚠️ Server health check failed: "
        << "Health check failed: Connection refused" << 7 << "Server exited with code 7";
    QTest::newRow("answer cut off after a 200 status, then exit 3")
        << QJsonObject{{"healthCutOff", true}, {"exitOnSigusr1", 3}} << false
        << "⚠️ Server health check failed: "
        << "Health check failed: Connection closed" << 3 << "Server exited with code 3";
    QTest::newRow("announces port 0: no request, a failed check")
        << QJsonObject{{"announce", "ORVNE Classification Server running on port 0\n"},
                       {"exitOnSigusr1", 4}}
        << false << "⚠️ Server health check failed: Invalid server port 0"
        << "Health check failed: Invalid server port 0" << 4 << "Server exited with code 4";
    QTest::newRow("catches SIGTERM and exits 0 when stopped")
        << QJsonObject{{"sigtermExitCode", 0}} << false << "✅ Server health check passed"
        << QString() << -1 << QString();
}

void TestServerManager::exitStatusesAndHealthOutcomes() {
    QFETCH(QJsonObject, config);
    QFETCH(bool, storeEmptyKey);
    QFETCH(QString, healthLine);
    QFETCH(QString, healthError);
    QFETCH(int, status);
    QFETCH(QString, finalError);

    Sandbox sandbox;
    if (storeEmptyKey)
        QVERIFY(KeychainWait::save(kKeyAccount, QString()).ok());
    installServer(sandbox.cwd(), config);
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const QJsonObject record = awaitRecord(sandbox.cwd());
    QCOMPARE(record["env"].toObject()["GEMINI_API_KEY"].toString(),
             QStringLiteral("inherited-key"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.linesStartingWith(QStringLiteral("🔍 Server confirmed running on port: ")).isEmpty(),
        kPatience);

    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(healthLine).isEmpty(), kPatience);
    QCOMPARE(manager.serverError(), healthError);
    QVERIFY(manager.isRunning()); // a failed check never stops anything

    if (status < 0)
        manager.stopServer();
    else
        QCOMPARE(::kill(pid_t(record["pid"].toInteger()), SIGUSR1), 0);
    const QString exitLine = QStringLiteral("🔴 Server process terminated with status: %1");
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(exitLine.arg("")).isEmpty(), kPatience);
    QCOMPARE(log.linesStartingWith(exitLine.arg("")),
             QStringList{exitLine.arg(std::max(status, 0))});
    QCOMPARE(manager.serverError(), finalError);
    QVERIFY(!manager.isRunning());
}

void TestServerManager::childIgnoringSigtermIsKilledAfterTheGracePeriod() {
    Sandbox sandbox;
    installServer(sandbox.cwd(), {{"ignoreSigterm", true}});
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const qint64 pid = awaitRecord(sandbox.cwd())["pid"].toInteger();
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.linesStartingWith("🔍 Server confirmed running on port: ").isEmpty(), kPatience);
    QVERIFY(fire(delays, 2.0)); // the first health check
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("✅ Server health check passed"), kPatience);

    log.clear();
    manager.stopServer();
    QCOMPARE(log.lines(), QStringList{"🔴 Stopping server..."});
    // The child lives on through SIGTERM; the stop waits for its 3-second grace period.
    QTest::qWait(500);
    QVERIFY(!processGone(pid));
    QVERIFY(manager.isRunning());
    QVERIFY(fire(delays, 3.0));
    QCOMPARE(log.lines(),
             (QStringList{"🔴 Stopping server...",
                          "⚠️ Server didn't terminate gracefully, force killing...",
                          "🔴 Server process terminated"}));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔴 Server process terminated with status: 9"), kPatience);
    QVERIFY(manager.serverError().isNull()); // killed because it was asked to stop
    QVERIFY(!manager.isRunning());
    QTRY_VERIFY(!manager.isBusy());
}

void TestServerManager::keyUpdateRestartsRunningServer() {
    Sandbox sandbox;
    installServer(sandbox.resourceFolder());
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;

    auto storedKey = [&] {
        QObject context;
        std::optional<KeychainManager::Result> answer;
        manager.getAPIKey(&context, [&](const auto& result) { answer = result; });
        return QTest::qWaitFor([&] { return answer.has_value(); }, kPatience)
                   ? *answer
                   : KeychainManager::Result{};
    };
    QCOMPARE(storedKey().status, KeychainManager::Status::NotFound);
    // While stopped the key is only stored.
    QVERIFY(updateKey(manager, "first-key").ok());
    QCOMPARE(storedKey().text, QStringLiteral("first-key"));
    QTRY_VERIFY(!manager.isBusy());
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(delays.pendingCount(), 0);

    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const QJsonObject first = awaitRecord(sandbox.resourceFolder());
    QCOMPARE(first["env"].toObject()["GEMINI_API_KEY"].toString(), QStringLiteral("first-key"));
    QVERIFY(fire(delays, 2.0)); // health

    // While running, the new key restarts the server: stop, a 1-second pause, then a start
    // with its own clean-up and pause.
    log.clear();
    QVERIFY(updateKey(manager, "second-key").ok());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔴 Server process terminated with status: 15"),
                             kPatience);
    QVERIFY(inOrder(log.lines(), {"🔴 Stopping server...", "🔴 Server process terminated"}));
    QTRY_COMPARE(delays.pendingDelays(), (QList<double>{3.0, 1.0}));
    QVERIFY(fire(delays, 3.0)); // the old group's grace period
    QVERIFY(log.linesStartingWith("🟢 Using bundled server at: ").isEmpty());
    QVERIFY(fire(delays, 1.0));
    QVERIFY(inOrder(log.lines(), {"🔴 Server process terminated with status: 15",
                                  "🟢 Using bundled server at: " + sandbox.resourceFolder() +
                                      "/orvne-server"}));
    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(log.linesStartingWith("🟢 Server started successfully").size() == 1,
                             kPatience);
    QTRY_VERIFY(manager.isRunning());
    const QJsonObject second = awaitRecord(sandbox.resourceFolder(), first["pid"].toInteger());
    QCOMPARE(second["env"].toObject()["GEMINI_API_KEY"].toString(), QStringLiteral("second-key"));
    QVERIFY(processGone(first["pid"].toInteger()));
    QVERIFY(manager.serverError().isNull()); // a restart shows no exit code

    // The forced clean-up: a stop, the port clean-up, then a 1-second pause.
    QVERIFY(fire(delays, 2.0)); // health of the second child
    log.clear();
    manager.forceCleanup();
    QVERIFY(inOrder(log.lines(),
                    {"🧹 Force cleaning up all server processes...", "🔴 Stopping server..."}));
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), kPatience);
    QVERIFY(fire(delays, 3.0));
    QVERIFY(fire(delays, 1.0));
    QTRY_VERIFY(!manager.isBusy());
    QVERIFY(inOrder(log.lines(), {"🔴 Server process terminated"}));
}

void TestServerManager::restartGetsItsPortBackAndShowsNoError() {
    Sandbox sandbox;
    // The server closes each connection itself once it has answered, so when it ends its
    // port is still held by the health check's connection in TIME_WAIT.
    installServer(sandbox.cwd(), {{"closeAfterAnswer", true}});
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const QString port = portLine(log.lines());
    QVERIFY(!port.isEmpty());
    // The check goes out once the server listens: it says so only after it does.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔍 Server confirmed running on port: " + port),
                             kPatience);
    QVERIFY(fire(delays, 2.0)); // health
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("✅ Server health check passed"), kPatience);

    log.clear();
    manager.restartServer();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔴 Server process terminated with status: 15"),
                             kPatience);
    QVERIFY2(!plainLoopbackBindWorks(port.toUShort()),
             "expected the old port to be held in TIME_WAIT");
    QTRY_COMPARE(delays.pendingDelays(), (QList<double>{3.0, 1.0}));
    QVERIFY(fire(delays, 3.0));
    QVERIFY(fire(delays, 1.0));
    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    // The port comes back to the new server, and the stop that was asked for is no error.
    QCOMPARE(portLine(log.lines()), port);
    QVERIFY(manager.serverError().isNull());
    QVERIFY(log.linesStartingWith("🔴 Server process terminated with status: ").size() == 1);
}

void TestServerManager::twoRestartsLeaveOneSupervisedChild() {
    Sandbox sandbox;
    installServer(sandbox.cwd());
    QVERIFY(KeychainWait::save(kKeyAccount, "the-key").ok());
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    QVERIFY(fire(delays, 2.0)); // health

    // Two restarts at once: the second waits for the first, each keychain read included.
    manager.restartServer();
    manager.restartServer();
    manager.restartServer(); // the same request already waiting adds nothing
    while (log.linesStartingWith("🟢 Server started successfully").size() < 3) {
        QVERIFY(QTest::qWaitFor([&] { return delays.pendingCount() > 0; }, kPatience));
        delays.fireNext();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isBusy() && manager.isRunning(), kPatience);
    QCOMPARE(log.linesStartingWith("🟢 Server started successfully").size(), 3);
    QCOMPARE(log.linesStartingWith("🔴 Stopping server...").size(), 2);

    // Exactly one server runs, a child of this supervisor: quitting ends it.
    QList<pid_t> servers;
    QTRY_VERIFY_WITH_TIMEOUT(
        (servers = ProcessTools::ownProcessesNamed("orvne-server")).size() == 1 &&
            QFile::exists(sandbox.cwd() + QStringLiteral("/record-%1.json").arg(servers.first())),
        kPatience);
    const qint64 last = servers.first();
    QVERIFY(manager.serverError().isNull());

    bool done = false;
    manager.stopForQuit(this, [&] { done = true; });
    while (!done) {
        QVERIFY(QTest::qWaitFor([&] { return done || delays.pendingCount() > 0; }, kPatience));
        delays.fireAll();
    }
    QTRY_VERIFY(processGone(last));
    QVERIFY(ProcessTools::ownProcessesNamed("orvne-server").isEmpty());
}

void TestServerManager::lateExitOfTheReplacedServerLeavesTheNewOneRunning() {
    Sandbox sandbox;
    // A server that lives on through SIGTERM, so the restart's stop ends with its grace period.
    installServer(sandbox.cwd(), {{"ignoreSigterm", true}});
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const QJsonObject first = awaitRecord(sandbox.cwd());
    // The health step once the server says it listens.
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.linesStartingWith("🔍 Server confirmed running on port: ").isEmpty(), kPatience);
    QVERIFY(fire(delays, 2.0)); // health
    const QList<ChildProcess*> children = manager.findChildren<ChildProcess*>();
    QCOMPARE(children.size(), 1);
    ChildProcess* old = children.first();

    // On a busy machine the old server's exit is reported only once its replacement runs:
    // here that report is held back.
    old->blockSignals(true);
    manager.restartServer();
    QVERIFY(fire(delays, 3.0)); // the grace period ends: killed
    QTRY_VERIFY_WITH_TIMEOUT(processGone(first["pid"].toInteger()), kPatience);
    QVERIFY(fire(delays, 1.0));
    QVERIFY(fire(delays, 2.0));
    const QJsonObject second = awaitRecord(sandbox.cwd(), first["pid"].toInteger());
    QVERIFY(!second.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(log.linesStartingWith("🟢 Server started successfully").size() ==
                                     2 &&
                                 manager.isRunning(),
                             kPatience);

    // The old report arrives: it is logged, and the new server still counts as running.
    old->blockSignals(false);
    Q_EMIT old->finished(SIGKILL);
    QVERIFY(log.contains("🔴 Server process terminated with status: 9"));
    QVERIFY(manager.isRunning());
    QVERIFY(manager.serverError().isNull());
    // So its health is still checked, and a stop stops it.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.linesStartingWith("🔍 Server confirmed running on port: ").size() == 2, kPatience);
    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(log.count("✅ Server health check passed") == 2, kPatience);
    log.clear();
    manager.stopServer();
    QCOMPARE(log.lines(), QStringList{"🔴 Stopping server..."});
    QVERIFY(fire(delays, 3.0));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(second["pid"].toInteger()), kPatience);
    QTRY_VERIFY(!manager.isRunning());
}

void TestServerManager::restartWaitsForTheReportOfAServerThatHasEnded() {
    Sandbox sandbox;
    installServer(sandbox.cwd());
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const QJsonObject first = awaitRecord(sandbox.cwd());
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains("🔍 Server confirmed running on port: " + portLine(log.lines())), kPatience);
    QVERIFY(fire(delays, 2.0)); // health
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("✅ Server health check passed"), kPatience);
    const QList<ChildProcess*> children = manager.findChildren<ChildProcess*>();
    QCOMPARE(children.size(), 1);
    ChildProcess* old = children.first();

    // The server has died, and on a busy machine its exit is reported only after a restart
    // has begun: here that report is held back.
    old->blockSignals(true);
    QCOMPARE(::kill(pid_t(first["pid"].toInteger()), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!old->isRunning(), kPatience);
    manager.restartServer();
    QTest::qWait(0);
    // Nothing goes on before the report: a start now would still count the server running.
    QCOMPARE(delays.pendingCount(), 0);
    old->blockSignals(false);
    Q_EMIT old->finished(SIGKILL);
    QTRY_COMPARE(delays.pendingDelays(), (QList<double>{3.0, 1.0}));
    QVERIFY(fire(delays, 3.0)); // the dead server's group
    QVERIFY(fire(delays, 1.0));
    QVERIFY(fire(delays, 2.0));
    const QJsonObject second = awaitRecord(sandbox.cwd(), first["pid"].toInteger());
    QVERIFY(!second.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning() && !manager.isBusy(), kPatience);
    QCOMPARE(log.linesStartingWith("🟢 Server started successfully").size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        log.linesStartingWith("🔍 Server confirmed running on port: ").size() == 2, kPatience);
    QVERIFY(fire(delays, 2.0)); // health
    QTRY_VERIFY_WITH_TIMEOUT(log.count("✅ Server health check passed") == 2, kPatience);

    manager.stopServer();
    QVERIFY(fire(delays, 3.0));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(second["pid"].toInteger()), kPatience);
}

void TestServerManager::grandchildrenEndWithTheServer() {
    Sandbox sandbox;
    installServer(sandbox.cwd(), {{"grandchild", true}, {"exitOnSigusr1", 5}});
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const qint64 server = awaitRecord(sandbox.cwd())["pid"].toInteger();
    qint64 grandchild = 0;
    QTRY_VERIFY_WITH_TIMEOUT((grandchild = readPid(sandbox.cwd() + "/grandchild.pid")) > 0,
                             kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🖥️ Server: grandchild chatter"), kPatience);

    // The server ends by itself; its grandchild (which ignores SIGTERM) keeps writing to the
    // pipe it inherited, but the pipe is let go: its writes fail while it lives on.
    QCOMPARE(::kill(pid_t(server), SIGUSR1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔴 Server process terminated with status: 5"), kPatience);
    QCOMPARE(manager.serverError(), QStringLiteral("Server exited with code 5"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sandbox.cwd() + "/grandchild.cut-off"), kPatience);
    QVERIFY(!processGone(grandchild));
    const int chatter = log.count("🖥️ Server: grandchild chatter");

    // The server's group is killed after the grace period, the grandchild with it.
    QVERIFY(fire(delays, 2.0)); // the health check planned at the launch
    QVERIFY(fire(delays, 3.0));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), kPatience);
    QCOMPARE(log.count("🖥️ Server: grandchild chatter"), chatter);

    // A stopped server takes its grandchild with it too.
    QFile::remove(sandbox.cwd() + "/grandchild.pid");
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT((grandchild = readPid(sandbox.cwd() + "/grandchild.pid")) > 0,
                             kPatience);
    QVERIFY(fire(delays, 2.0)); // health
    manager.stopServer();
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), kPatience);
    QVERIFY(!processGone(grandchild)); // it ignores SIGTERM...
    QVERIFY(fire(delays, 3.0));        // ...until the grace period is over
    QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), kPatience);
}

void TestServerManager::quitEndsEveryChild() {
    Sandbox sandbox;
    installServer(sandbox.cwd(), {{"ignoreSigterm", true}, {"grandchild", true}});
    ManualDelayScheduler delays;
    auto manager = std::make_unique<ServerManager>(sandbox.options(&delays));
    LogCapture log;

    // A quit during a start's pause: nothing is launched, then or later.
    manager->startServer();
    QTRY_VERIFY_WITH_TIMEOUT(delays.pendingCount() == 1, kPatience);
    bool done = false;
    manager->stopForQuit(this, [&] { done = true; });
    QTRY_VERIFY(done);
    delays.fireAll();
    manager->startServer();
    QTest::qWait(200);
    QCOMPARE(launchedChildren(sandbox.cwd()), 0);
    QVERIFY(log.linesStartingWith("🟢 Server started").isEmpty());

    // A quit while the server runs (it ignores SIGTERM, and so does its grandchild): the
    // quit completes once both are gone.
    manager = std::make_unique<ServerManager>(sandbox.options(&delays));
    QVERIFY(startThroughPause(*manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager->isRunning(), kPatience);
    const qint64 server = awaitRecord(sandbox.cwd())["pid"].toInteger();
    qint64 grandchild = 0;
    QTRY_VERIFY_WITH_TIMEOUT((grandchild = readPid(sandbox.cwd() + "/grandchild.pid")) > 0,
                             kPatience);
    QVERIFY(fire(delays, 2.0)); // health
    done = false;
    manager->stopForQuit(this, [&] { done = true; });
    QTest::qWait(300);
    QVERIFY(!done);
    QVERIFY(fire(delays, 3.0));
    QTRY_VERIFY_WITH_TIMEOUT(done, kPatience);
    QTRY_VERIFY(processGone(server));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), kPatience);
}

void TestServerManager::quitEndsOnceTheServersGroupHasEnded_data() {
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("waitsOutTheGrace");
    QTest::newRow("a server that ends on SIGTERM") << QJsonObject{} << false;
    QTest::newRow("a server and its grandchild, both ending on SIGTERM")
        << QJsonObject{{"grandchild", true}, {"grandchildEndsOnSigterm", true}} << false;
    QTest::newRow("a server that ends on SIGTERM, its grandchild lives on")
        << QJsonObject{{"grandchild", true}} << true;
}

// The quit is over as soon as everything in the server's process group has ended, not
// only the server; what lives on through SIGTERM is killed when the grace period is over.
void TestServerManager::quitEndsOnceTheServersGroupHasEnded() {
    QFETCH(QJsonObject, config);
    QFETCH(bool, waitsOutTheGrace);
    Sandbox sandbox;
    installServer(sandbox.cwd(), config);
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const qint64 server = awaitRecord(sandbox.cwd())["pid"].toInteger();
    qint64 grandchild = 0;
    if (config.contains("grandchild"))
        QTRY_VERIFY_WITH_TIMEOUT((grandchild = readPid(sandbox.cwd() + "/grandchild.pid")) > 0,
                                 kPatience);
    QVERIFY(fire(delays, 2.0)); // health

    bool done = false;
    manager.stopForQuit(this, [&] { done = true; });
    if (waitsOutTheGrace) {
        QTRY_VERIFY_WITH_TIMEOUT(processGone(server), kPatience);
        QTest::qWait(300);
        QVERIFY(!done);
        QVERIFY(!processGone(grandchild));
        QVERIFY(fire(delays, 3.0));
        QTRY_VERIFY_WITH_TIMEOUT(done, kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), kPatience); // killed
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(done, kPatience);
    QCOMPARE(delays.pendingDelays(), QList<double>{3.0}); // never waited out
    QVERIFY(processGone(server));
    if (grandchild)
        QVERIFY(processGone(grandchild));
}

void TestServerManager::serverEndsWithAKilledApplication() {
    Sandbox sandbox;
    // Even a server that ignores SIGTERM, with a process of its own that does too.
    installServer(sandbox.cwd(), {{"ignoreSigterm", true}, {"grandchild", true}});
    QProcess app;
    QByteArray output;
    connect(&app, &QProcess::readyReadStandardOutput, this,
            [&] { output += app.readAllStandardOutput(); });
    app.start(fixturePath("supervising_app"),
              {sandbox.resourceFolder() + "/orvne-server", sandbox.bundle(), sandbox.cwd()});
    QVERIFY(app.waitForStarted(kPatience));
    const QJsonObject record = awaitRecord(sandbox.cwd());
    QVERIFY(!record.isEmpty());
    const qint64 server = record["pid"].toInteger();
    qint64 grandchild = 0;
    QTRY_VERIFY_WITH_TIMEOUT((grandchild = readPid(sandbox.cwd() + "/grandchild.pid")) > 0,
                             kPatience);
    // Whatever happens below, nothing is left running.
    const auto leftovers = qScopeGuard([&] {
        if (!processGone(grandchild))
            ::kill(pid_t(grandchild), SIGKILL);
    });
    // The server runs as the application's child, and has come up: it listens.
    QTRY_VERIFY_WITH_TIMEOUT(output.contains("🔍 Server confirmed running on port: "), kPatience);
    QVERIFY(!processGone(server));

    // The application is killed, with no chance to stop anything: the server goes with it,
    // and so does what the server started.
    QCOMPARE(::kill(pid_t(app.processId()), SIGKILL), 0);
    QVERIFY(app.waitForFinished(kPatience));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(server), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), kPatience);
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
    // comes once the first health check has been answered, each piece once the one before
    // has been read.
    QJsonArray configChunks;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QJsonObject chunk{{"delayMs", 50}};
        if (chunks[i].hex.isEmpty())
            chunk["text"] = chunks[i].text;
        else
            chunk["hex"] = chunks[i].hex;
        configChunks.append(chunk);
    }
    Sandbox sandbox;
    installServer(sandbox.resourceFolder(),
                  {{"listenOffset", 17}, {"chunks", configChunks}, {"chunksAfterHealth", true}});
    ManualDelayScheduler delays;
    ServerManager manager(sandbox.options(&delays));
    LogCapture log;
    QVERIFY(startThroughPause(manager, delays));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), kPatience);
    const qint64 argumentPort = portLine(log.lines()).toLongLong();
    QVERIFY(argumentPort >= 3000);
    const QString listening = QString::number(argumentPort + 17);

    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🔍 Server confirmed running on port: " + listening),
                             kPatience);
    // The check goes to the announced port: nothing listens on the argument's.
    QVERIFY(fire(delays, 2.0));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("✅ Server health check passed"), kPatience);

    QTRY_VERIFY_WITH_TIMEOUT(log.contains("🖥️ Server: " + announcement + "70000"), kPatience);
    QStringList expectedServerLines{"🖥️ Server: " + announcement + listening};
    for (const Chunk& chunk : chunks) {
        if (!chunk.logged.isNull())
            expectedServerLines << "🖥️ Server: " + chunk.logged;
    }
    QCOMPARE(log.linesStartingWith("🖥️ Server: "), expectedServerLines);
    const QString confirmed = QStringLiteral("🔍 Server confirmed running on port: ");
    QTRY_COMPARE(log.linesStartingWith(confirmed),
                 (QStringList{confirmed + listening, confirmed + "3055", confirmed + "0",
                              confirmed + "-1", confirmed + "70000"}));

    // A port no TCP server can have is a failed check, without a request.
    QVERIFY(QMetaObject::invokeMethod(&manager, "performHealthCheck"));
    QCOMPARE(manager.serverError(),
             QStringLiteral("Health check failed: Invalid server port 70000"));
    QVERIFY(manager.isRunning());
    manager.stopServer();
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), kPatience);
}

QTEST_GUILESS_MAIN(TestServerManager)
#include "tst_servermanager.moc"
