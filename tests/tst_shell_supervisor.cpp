// The Settings tab and onboarding over the real supervisor: a real child process (the fake
// classification server) and the real Secret Service keychain of the test session.
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/DelayScheduler.h"
#include "Services/KeychainManager.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"
#include "support/KeychainSupport.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <cerrno>
#include <csignal>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

const QString keyAccount = QStringLiteral("GeminiAPIKey");
// Limit for waiting on real processes: generous, since a busy machine can be slow.
constexpr int kPatience = 60000;

// A throw-away installation whose working directory holds the fake server.
struct Installation {
    QTemporaryDir dir;
    // Owns every file of the installation; QTemporaryDir removes the whole tree when the
    // Installation is destroyed, so each test starts from a fresh folder.
    Installation() {
        // The layout is app/bin beside cwd. The fake server and its config go into cwd, which
        // options() hands to the manager as the working directory.
        QDir(dir.path()).mkpath(QStringLiteral("app/bin"));
        QDir(dir.path()).mkpath(QStringLiteral("cwd"));
        const QString server = dir.path() + QStringLiteral("/cwd/orvne-server");
        QFile::copy(fixturePath(QStringLiteral("fake_orvne_server")), server);
        // Owner gets read, write and execute; group and others get read and execute. The copied
        // fixture must be executable or the manager cannot launch it.
        QFile::setPermissions(server, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
        QFile config(dir.path() + QStringLiteral("/cwd/orvne-server.json"));
        config.open(QIODevice::WriteOnly);
        // An empty JSON object is enough for the config file to exist and parse.
        config.write("{}");
    }
    // The fields are, in order: a path under share/orvne, app/bin, cwd and the scheduler. With no
    // scheduler given, delays is null. windowAnswersWhileAFoundServerStarts passes a
    // ManualDelayScheduler so each pause waits until the test fires it.
    ServerManager::Options options(DelayScheduler* delays = nullptr) const {
        return {dir.path() + QStringLiteral("/share/orvne/orvne-server"),
                dir.path() + QStringLiteral("/app/bin"), dir.path() + QStringLiteral("/cwd"),
                delays};
    }
    // Reads the pid from record.json in cwd. It returns 0 while the file cannot be opened, and
    // also when the "pid" key is absent. Tests poll until it turns positive, and compare it with
    // an earlier value to detect a restart.
    qint64 childPid() const {
        QFile record(dir.path() + QStringLiteral("/cwd/record.json"));
        if (!record.open(QIODevice::ReadOnly))
            return 0;
        return QJsonDocument::fromJson(record.readAll()).object().value("pid").toInteger();
    }
};

struct Window {
    QmlWindow qml;
    QQuickWindow* window = nullptr;
    bool loaded = false;
    // loaded records whether the main window loaded. Every test checks it before touching window.
    explicit Window(ORVNEApp& app) {
        loaded = qml.loadMainWindow(&app);
        window = qml.window;
    }
    // Searches the window first, then its contentItem. qobject_cast gives nullptr when nothing
    // matches or the match is not a QQuickItem.
    QQuickItem* item(const QString& name) const {
        QObject* found = findIn(window, name);
        return qobject_cast<QQuickItem*>(found ? found : findIn(window->contentItem(), name));
    }
    bool click(const QString& name) { return clickItem(window, item(name)); }
};

} // namespace

class TestShellSupervisor : public QObject {
    Q_OBJECT

public:
    // The keyring these tests use is the private session's, never the user's.
    static void initMain() { enterPrivateTestSession(); }

private Q_SLOTS:
    // Removing the account both before and after each test keeps one test's stored key from
    // satisfying the next test's load.
    void init() { KeychainWait::remove(keyAccount); }
    void cleanup() { KeychainWait::remove(keyAccount); }
    void settingsStartsTheServerAndSavesTheKeyInTheKeychain();
    void onboardingStoresTheKeyInTheKeychain();
    void windowAnswersWhileAFoundServerStarts();
};

void TestShellSupervisor::settingsStartsTheServerAndSavesTheKeyInTheKeychain() {
    ScopedDataHome home;
    UserPreferences preferences;
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    Installation installation;
    // The order is fixed by the constructors: control wraps manager and app takes control. All
    // three live on the stack, so they are destroyed in reverse order.
    ServerManager manager(installation.options());
    SupervisorControl control(manager);
    ORVNEApp app(&control);
    Window ui(app);
    QVERIFY(ui.loaded);

    QVERIFY(ui.click(QStringLiteral("tabButton3")));
    QQuickItem* view = ui.item(QStringLiteral("settingsView"));
    // Visibility alone is not enough. The view must also sit at scene x 0, which is the end of the
    // tab's slide, before its items are clicked.
    QTRY_VERIFY(view->isVisible() && view->mapToScene(QPointF(0, 0)).x() == 0);
    QQuickItem* status = ui.item(QStringLiteral("statusText"));
    QTRY_COMPARE(status->property("text").toString(), QStringLiteral("Server Stopped"));
    QVERIFY(ui.click(QStringLiteral("startButton")));
    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QStringLiteral("Server Running"),
                              kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(installation.childPid() > 0, kPatience);
    const qint64 firstChild = installation.childPid();

    QObject* settings = findIn(ui.window->contentItem(), QStringLiteral("settingsModel"));
    // The surrounding spaces are deliberate; the keychain must receive the trimmed "AIza-real".
    settings->setProperty("apiKey", QStringLiteral("  AIza-real  "));
    QVERIFY(ui.click(QStringLiteral("saveButton")));
    QTRY_VERIFY(
        findIn(ui.window, QStringLiteral("apiKeySavedAlert"))->property("visible").toBool());
    QCOMPARE(KeychainWait::load(keyAccount).text, QStringLiteral("AIza-real"));
    // Saving restarted the running server so that it gets the key.
    QTRY_VERIFY_WITH_TIMEOUT(installation.childPid() != firstChild, kPatience);

    // Quitting stops the server: the child is gone when the delegate reports back.
    const qint64 secondChild = installation.childPid();
    bool stopped = false;
    // The callback runs once termination work is done. The test polls the flag because the stop is
    // asynchronous.
    app.appDelegate()->applicationWillTerminate([&] { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kPatience);
    // Signal 0 only probes for the process. Failing with ESRCH means no process has that pid any
    // more, so the child was reaped or is gone.
    QTRY_VERIFY(::kill(pid_t(secondChild), 0) != 0 && errno == ESRCH);
    QVERIFY(!manager.isRunning());
}

void TestShellSupervisor::onboardingStoresTheKeyInTheKeychain() {
    ScopedDataHome home;
    Installation installation;
    ServerManager manager(installation.options());
    SupervisorControl control(manager);
    ORVNEApp app(&control);
    Window ui(app);
    QVERIFY(ui.loaded);

    // The first forward press leaves the opening screen. The test waits for screen 1, the key
    // screen, before setting the key.
    QVERIFY(ui.click(QStringLiteral("forwardButton")));
    QObject* flow = findIn(ui.window->contentItem(), QStringLiteral("onboardingModel"));
    QTRY_COMPARE(flow->property("currentScreen").toInt(), 1);
    // The tab and newline must be trimmed, as the keychain comparison below shows.
    flow->setProperty("apiKey", QStringLiteral("\tonboarding-key\n"));
    QVERIFY(ui.click(QStringLiteral("forwardButton")));
    QTRY_VERIFY(flow->property("showingAPIKeyAlert").toBool());
    QCOMPARE(KeychainWait::load(keyAccount).text, QStringLiteral("onboarding-key"));
    QVERIFY(UserPreferences::load().hasCompletedOnboarding);
    QVERIFY(!manager.isRunning()); // stored without a restart
}

void TestShellSupervisor::windowAnswersWhileAFoundServerStarts() {
    ScopedDataHome home;
    UserPreferences preferences;
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    Installation installation;
    // Pauses requested by the manager queue here instead of elapsing, so the test decides when
    // each one ends.
    ManualDelayScheduler delays;
    ServerManager manager(installation.options(&delays));
    SupervisorControl control(manager);
    ORVNEApp app(&control);
    Window ui(app);
    QVERIFY(ui.loaded);

    // Launching has finished: the server is found and its start is under way, yet the
    // window takes a click and changes tabs before any of the start's pauses is over.
    app.appDelegate()->applicationDidFinishLaunching({ui.window});
    // Busy with no child yet (childPid is 0 below). The start is waiting on its first pause while
    // the UI stays responsive.
    QVERIFY(manager.isBusy());
    QVERIFY(ui.click(QStringLiteral("tabButton3")));
    QQuickItem* view = ui.item(QStringLiteral("settingsView"));
    QTRY_VERIFY(view->isVisible() && view->mapToScene(QPointF(0, 0)).x() == 0);
    QQuickItem* status = ui.item(QStringLiteral("statusText"));
    // This is a QCOMPARE, not a QTRY. The status must already read stopped at this moment, because
    // no pause has fired.
    QCOMPARE(status->property("text").toString(), QStringLiteral("Server Stopped"));
    QVERIFY(manager.isBusy());
    QCOMPARE(installation.childPid(), 0);

    // The 2-second pause before the launch ends: the server comes up.
    QTRY_VERIFY_WITH_TIMEOUT(delays.pendingDelays() == QList<double>{2.0}, kPatience);
    // Firing the single pending 2.0 pause lets the launch proceed.
    delays.fireNext();
    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QStringLiteral("Server Running"),
                              kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(installation.childPid() > 0, kPatience);
    const qint64 child = installation.childPid();

    bool stopped = false;
    app.appDelegate()->applicationWillTerminate([&] { stopped = true; });
    // The stop's grace period and the health check wait in the scheduler: fire them.
    while (!stopped) {
        // Waits until termination is reported or some delay is queued. Firing one delay can queue
        // another, so the loop repeats until the stop completes.
        QVERIFY(QTest::qWaitFor([&] { return stopped || delays.pendingCount() > 0; }, kPatience));
        delays.fireAll();
    }
    QTRY_VERIFY(::kill(pid_t(child), 0) != 0 && errno == ESRCH);
}

// QTEST_MAIN calls initMain before constructing the application, so the private session is in
// place before any bus or keychain use.
QTEST_MAIN(TestShellSupervisor)
#include "tst_shell_supervisor.moc"
