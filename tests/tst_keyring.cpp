// The keychain and the screens that store the API key, over the real keychain stack
// (QtKeychain, libsecret, D-Bus) talking to a Secret Service that plays the keyring's
// harder answers: no service on the bus, a locked keyring whose prompt is dismissed or
// answered late, and a confirmation prompt. The suite runs itself on a private bus of its
// own (no service can be started there) with the fixture fake_secret_service on it.
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Services/KeychainManager.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"
#include "support/KeychainSupport.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/TestSupport.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <optional>

// Imports the statically linked QML plugin, so the main window's QML module can be found when
// Window loads it.
Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

using Status = KeychainManager::Status;
const QString keyAccount = QStringLiteral("GeminiAPIKey");

// The fixture's steering interface.
class Secrets {
public:
    // Steers the fixture over its own bus name and the /control object, separate from the Secret
    // Service interface it also serves.
    Secrets()
        : m_control(QStringLiteral("org.orvne.TestSecrets"), QStringLiteral("/control"),
                    QStringLiteral("org.orvne.TestSecrets")) {}
    bool call(const QString& method, const QVariantList& arguments = {}) {
        // Blocks until the fixture replies. Error replies are logged with the method name, and
        // only a real reply counts as success.
        const QDBusMessage reply = m_control.callWithArgumentList(QDBus::Block, method, arguments);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qWarning() << method << reply.errorMessage();
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    bool reset() {
        // The && chain stops at the first failing call. It restores an available, unlocked service
        // whose prompts are not dismissed and which asks for no confirmation.
        return call("SetAvailable", {true}) && call("SetLocked", {false}) &&
               call("SetPromptMode", {0, false}) && call("SetCreatePrompts", {false});
    }
    int promptsShown() {
        const QDBusReply<int> reply = m_control.call(QStringLiteral("PromptsShown"));
        // An invalid reply gives -1, so checks against shownBefore + 1 fail instead of passing by
        // chance.
        return reply.isValid() ? reply.value() : -1;
    }
    // Every stored secret.
    QStringList values() {
        // Items answers with a string-to-string map in its first argument. Only the secrets are
        // returned; an error reply gives an empty list.
        const QDBusMessage reply = m_control.call(QStringLiteral("Items"));
        QMap<QString, QString> items;
        if (reply.type() == QDBusMessage::ReplyMessage)
            reply.arguments().value(0).value<QDBusArgument>() >> items;
        return items.values();
    }

private:
    QDBusInterface m_control;
};

// The application's window over a real supervisor (no server installed) in a fresh data
// folder.
struct Window {
    // Members are built in declaration order: the data home, then the installation folder, then
    // manager from its paths, then control, then app. Reordering them would hand later members
    // unbuilt ones.
    ScopedDataHome home;
    QTemporaryDir installation;
    ServerManager manager{{installation.path() + QStringLiteral("/share/orvne-server"),
                           installation.path() + QStringLiteral("/bin"), installation.path()}};
    SupervisorControl control{manager};
    ORVNEApp app{&control};
    QmlWindow qml;
    QQuickWindow* window = nullptr;
    bool loaded = false;

    explicit Window(bool onboardingDone) {
        if (onboardingDone) {
            // Saved before the window loads, into this window's own data home, so the window
            // starts past onboarding.
            UserPreferences preferences;
            preferences.hasCompletedOnboarding = true;
            preferences.save();
        }
        loaded = qml.loadMainWindow(&app);
        window = qml.window;
    }
    bool shown() const { return loaded; }
    QObject* find(const QString& name) const {
        // Looks among the window's children first, then under its content item.
        QObject* found = findIn(window, name);
        return found ? found : findIn(window->contentItem(), name);
    }
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(find(name)); }
    bool click(const QString& name) { return click(item(name)); }
    bool click(QQuickItem* target) { return clickItem(window, target); }
    bool visible(const QString& name) const {
        QObject* found = find(name);
        return found && found->property("visible").toBool();
    }
    QString text(const QString& name) const {
        QObject* found = find(name);
        // The placeholder makes text checks fail visibly when the object is absent.
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Onboarding up to the set-up screen with `key` typed.
    bool enterKey(const QString& key) {
        // One click on forward leads to the set-up screen, index 1 in the onboarding model. The
        // key is then written into the model's property directly, not typed.
        if (!click(QStringLiteral("forwardButton")))
            return false;
        QObject* flow = find(QStringLiteral("onboardingModel"));
        if (!QTest::qWaitFor([&] { return flow->property("currentScreen").toInt() == 1; },
                             ORVNE_TEST_PATIENCE_MS))
            return false;
        flow->setProperty("apiKey", key);
        return true;
    }
};

// True when no file under `folder` holds `text`.
bool nowhereIn(const QString& folder, const QByteArray& text) {
    // Hidden files and subfolders are included; files that cannot be opened are skipped.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            qWarning() << "found in" << file.fileName();
            return false;
        }
    }
    return true;
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void immediateAnswers_data();
    void immediateAnswers();
    void lateUnlockPromptIsWaitedFor();
    void onboardingWithoutKeyringServiceGoesOnWithoutKey();
    void onboardingWaitsForALatePrompt();
    void settingsSaysWhyTheKeyWasNotSaved_data();
    void settingsSaysWhyTheKeyWasNotSaved();
    // Only with ORVNE_SCREENSHOT_DIR set (the test command sets a scratch folder; under
    // xvfb-run the pictures show what the real display draws).
    void screenshots();

private:
    Secrets m_secrets;
};

void TestKeyring::init() {
    // Reset comes first: a test that left the service gone or locked would otherwise make this
    // remove fail.
    QVERIFY(m_secrets.reset());
    QVERIFY(KeychainWait::remove(keyAccount).ok());
}

void TestKeyring::immediateAnswers_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Status>("load");
    QTest::addColumn<Status>("save");
    QTest::addColumn<Status>("remove");
    // A key "stored-key" is stored first; then the keyring is set up as the row says.
    QTest::newRow("open keyring") << "" << Status::Ok << Status::Ok << Status::Ok;
    QTest::newRow("no keyring service")
        << "gone" << Status::NoService << Status::NoService << Status::NoService;
    QTest::newRow("locked, unlock prompt dismissed")
        << "locked dismiss" << Status::Locked << Status::Locked << Status::Locked;
    QTest::newRow("confirmation prompt dismissed")
        << "confirm dismiss" << Status::Ok << Status::Denied << Status::Ok;
}

void TestKeyring::immediateAnswers() {
    QFETCH(QString, setup);
    QFETCH(Status, load);
    QFETCH(Status, save);
    QFETCH(Status, remove);
    QVERIFY(KeychainWait::save(keyAccount, QStringLiteral("stored-key")).ok());
    // An empty setup gives no words, so every switch stays at its reset state.
    const QStringList words = setup.split(' ', Qt::SkipEmptyParts);
    QVERIFY(m_secrets.call("SetPromptMode", {0, words.contains("dismiss")}));
    QVERIFY(m_secrets.call("SetLocked", {words.contains("locked")}));
    QVERIFY(m_secrets.call("SetCreatePrompts", {words.contains("confirm")}));
    if (words.contains("gone"))
        QVERIFY(m_secrets.call("SetAvailable", {false}));

    const KeychainManager::Result loaded = KeychainWait::load(keyAccount);
    QCOMPARE(loaded.status, load);
    // Text is expected only with Ok; every failed load must come back empty.
    QCOMPARE(loaded.text, load == Status::Ok ? QStringLiteral("stored-key") : QString());
    const KeychainManager::Result saved = KeychainWait::save(keyAccount, QStringLiteral("new-key"));
    QCOMPARE(saved.status, save);
    if (save != Status::Ok)
        QVERIFY(!saved.message.isEmpty());
    QCOMPARE(KeychainWait::remove(keyAccount).status, remove);

    // Whatever was not stored is nowhere in the keyring.
    QVERIFY(m_secrets.reset());
    // When both save and remove failed, only the first key may remain. Example: in "locked, unlock
    // prompt dismissed", save and remove are Locked, so the list must be exactly {"stored-key"}.
    if (save != Status::Ok && remove != Status::Ok)
        QCOMPARE(m_secrets.values(), QStringList{QStringLiteral("stored-key")});
}

void TestKeyring::lateUnlockPromptIsWaitedFor() {
    QVERIFY(KeychainWait::save(keyAccount, QStringLiteral("stored-key")).ok());
    QVERIFY(m_secrets.call("SetLocked", {true}));
    // Mode -1 holds the unlock prompt open until AnswerPrompts is called.
    QVERIFY(m_secrets.call("SetPromptMode", {-1, false})); // answered only when told
    const int shownBefore = m_secrets.promptsShown();

    QObject context;
    std::optional<KeychainManager::Result> answer;
    KeychainManager::loadAsync(keyAccount, &context,
                               [&](const KeychainManager::Result& result) { answer = result; });
    // Waits until the fixture has shown exactly one more prompt, so the load really reached the
    // unlock step.
    QTRY_COMPARE(m_secrets.promptsShown(), shownBefore + 1);
    // The prompt is open for as long as the user takes; nothing gives up meanwhile.
    QTest::qWait(1500);
    QVERIFY(!answer);
    // false answers the prompt without dismissing it, so the keyring unlocks and the load goes on
    // to read the key.
    QVERIFY(m_secrets.call("AnswerPrompts", {false}));
    QTRY_VERIFY(answer);
    QCOMPARE(answer->status, Status::Ok);
    QCOMPARE(answer->text, QStringLiteral("stored-key"));
}

void TestKeyring::onboardingWithoutKeyringServiceGoesOnWithoutKey() {
    // The Secret Service leaves the bus before the window exists, so the first keychain use in
    // onboarding already finds no service.
    QVERIFY(m_secrets.call("SetAvailable", {false}));
    Window ui(false);
    QVERIFY(ui.shown());
    QVERIFY(ui.enterKey(QStringLiteral("AIza-never-stored")));
    QVERIFY(ui.click(QStringLiteral("forwardButton")));

    QTRY_VERIFY(ui.visible(QStringLiteral("setupError")));
    QVERIFY2(ui.text(QStringLiteral("setupError"))
                 .contains(QStringLiteral("there is no keyring service on this desktop")),
             qPrintable(ui.text(QStringLiteral("setupError"))));
    // While the error shows, onboarding is not marked done; only continuing without a key marks
    // it.
    QVERIFY(!UserPreferences::load().hasCompletedOnboarding);

    QVERIFY(ui.click(QStringLiteral("continueWithoutKeyButton")));
    QTRY_VERIFY(ui.visible(QStringLiteral("setupCompleteAlert")));
    QVERIFY(UserPreferences::load().hasCompletedOnboarding);
    QObject* alert = ui.find(QStringLiteral("setupCompleteAlert"));
    QVERIFY(findIn(alert, QStringLiteral("alertMessage"))
                ->property("text")
                .toString()
                .contains(QStringLiteral("was not stored")));
    QVERIFY(ui.click(qobject_cast<QQuickItem*>(findIn(alert, QStringLiteral("alertButton")))));
    // Dismissing the completion alert leads into the main content.
    QTRY_VERIFY(ui.find(QStringLiteral("contentView")));

    // The key went nowhere else: not into the keyring once it is back, not into any file.
    QVERIFY(m_secrets.reset());
    QVERIFY(m_secrets.values().isEmpty());
    // Home and settings are the private session's, so this reads only what tests wrote.
    QVERIFY(nowhereIn(ui.home.path(), "AIza-never-stored"));
    QVERIFY(nowhereIn(QDir::homePath(), "AIza-never-stored"));
    QVERIFY(nowhereIn(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                      "AIza-never-stored"));
}

void TestKeyring::onboardingWaitsForALatePrompt() {
    // Only item creation prompts, and that prompt stays open until it is answered, so saving the
    // key during onboarding has to wait.
    QVERIFY(m_secrets.call("SetCreatePrompts", {true}));
    QVERIFY(m_secrets.call("SetPromptMode", {-1, false}));
    const int shownBefore = m_secrets.promptsShown();
    Window ui(false);
    QVERIFY(ui.shown());
    QVERIFY(ui.enterKey(QStringLiteral("late-key")));
    QVERIFY(ui.click(QStringLiteral("forwardButton")));

    // The prompt has opened, so the save is in progress and the screen should show that it is
    // waiting.
    QTRY_COMPARE(m_secrets.promptsShown(), shownBefore + 1);
    QTRY_VERIFY(ui.visible(QStringLiteral("keyringWaiting")));
    QTest::qWait(1500);
    QVERIFY(ui.visible(QStringLiteral("keyringWaiting")));
    QVERIFY(!ui.visible(QStringLiteral("setupError")));
    QVERIFY(!ui.visible(QStringLiteral("setupCompleteAlert")));
    // Moving on is blocked while the keyring has not answered.
    QVERIFY(!ui.item(QStringLiteral("forwardButton"))->isEnabled());

    QVERIFY(m_secrets.call("AnswerPrompts", {false}));
    QTRY_VERIFY(ui.visible(QStringLiteral("setupCompleteAlert")));
    QVERIFY(!ui.visible(QStringLiteral("keyringWaiting")));
    // After acceptance the keyring holds only the entered key.
    QCOMPARE(m_secrets.values(), QStringList{QStringLiteral("late-key")});
    QVERIFY(UserPreferences::load().hasCompletedOnboarding);
}

void TestKeyring::settingsSaysWhyTheKeyWasNotSaved_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("no keyring service")
        << "gone"
        << "Your API key could not be stored: there is no keyring service on this desktop.";
    QTest::newRow("locked") << "locked"
                            << "Your API key could not be stored: the keyring is locked. Unlock "
                               "it and try again.";
    // A confirmation prompt that is dismissed makes the save Denied; the screen says "refused".
    QTest::newRow("refused") << "confirm"
                             << "Your API key could not be stored: the keyring refused it.";
}

void TestKeyring::settingsSaysWhyTheKeyWasNotSaved() {
    QFETCH(QString, setup);
    QFETCH(QString, message);
    Window ui(true);
    QVERIFY(ui.shown());
    // The settings view has to finish sliding in (its left edge at the scene's x = 0) before its
    // button can be clicked reliably.
    QVERIFY(ui.click(QStringLiteral("tabButton3")));
    QQuickItem* view = ui.item(QStringLiteral("settingsView"));
    QTRY_VERIFY(view->isVisible() && view->mapToScene(QPointF(0, 0)).x() == 0);
    QObject* settings = ui.find(QStringLiteral("settingsModel"));
    // Prompts are dismissed in every row, so the locked row fails at its unlock prompt and the
    // confirm row at its confirmation.
    QVERIFY(m_secrets.call("SetPromptMode", {300, true})); // every prompt is dismissed
    QVERIFY(m_secrets.call("SetLocked", {setup == "locked"}));
    QVERIFY(m_secrets.call("SetCreatePrompts", {setup == "confirm"}));
    if (setup == "gone")
        QVERIFY(m_secrets.call("SetAvailable", {false}));

    settings->setProperty("apiKey", QStringLiteral("settings-key"));
    QVERIFY(ui.click(QStringLiteral("saveButton")));
    QTRY_VERIFY(ui.visible(QStringLiteral("apiKeyNotSavedAlert")));
    QObject* alert = ui.find(QStringLiteral("apiKeyNotSavedAlert"));
    QCOMPARE(findIn(alert, QStringLiteral("alertMessage"))->property("text").toString(), message);
    QVERIFY(!ui.visible(QStringLiteral("apiKeySavedAlert")));
    // After a failed save the typed key stays in the field.
    QCOMPARE(settings->property("apiKey").toString(), QStringLiteral("settings-key"));
    QVERIFY(m_secrets.reset());
    // After the service is back, its list is empty, so nothing from the failed save was stored.
    QVERIFY(m_secrets.values().isEmpty());
}

void TestKeyring::screenshots() {
    const QString folder = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("set ORVNE_SCREENSHOT_DIR to take the screenshots");
    auto shoot = [&](Window& ui, const QString& name) {
        // The pause lets animations settle before the grab.
        QTest::qWait(400); // animations settle
        return ui.window->grabWindow().save(folder + QLatin1Char('/') + name);
    };
    auto scrollSetupToEnd = [](Window& ui) {
        QObject* screen = ui.find(QStringLiteral("setupScreen"));
        auto* flickable = screen ? screen->property("contentItem").value<QQuickItem*>() : nullptr;
        // Scrolls the set-up screen so its end is in view. Example: content 1100 high in a 700
        // view gives contentY 400; content shorter than the view stays at 0.
        if (flickable)
            flickable->setProperty("contentY",
                                   std::max(0.0, flickable->property("contentHeight").toDouble() -
                                                     flickable->height()));
    };

    {
        // No keyring service on this desktop: onboarding names the cause and offers to go on.
        QVERIFY(m_secrets.call("SetAvailable", {false}));
        Window ui(false);
        // A fixed size keeps every screenshot the same size.
        ui.window->resize(1000, 700);
        QVERIFY(ui.shown());
        QVERIFY(ui.enterKey(QStringLiteral("AIza-example-key")));
        QVERIFY(ui.click(QStringLiteral("forwardButton")));
        QTRY_VERIFY(ui.visible(QStringLiteral("setupError")));
        scrollSetupToEnd(ui);
        QVERIFY(shoot(ui, QStringLiteral("onboarding-4-no-keyring.png")));
        QVERIFY(ui.click(QStringLiteral("continueWithoutKeyButton")));
        QTRY_VERIFY(ui.visible(QStringLiteral("setupCompleteAlert")));
        QVERIFY(shoot(ui, QStringLiteral("onboarding-5-continued-without-key.png")));
    }
    {
        // The keyring asks for confirmation and the user takes a while.
        QVERIFY(m_secrets.reset());
        QVERIFY(m_secrets.call("SetCreatePrompts", {true}));
        QVERIFY(m_secrets.call("SetPromptMode", {-1, false}));
        Window ui(false);
        ui.window->resize(1000, 700);
        QVERIFY(ui.shown());
        QVERIFY(ui.enterKey(QStringLiteral("AIza-example-key")));
        QVERIFY(ui.click(QStringLiteral("forwardButton")));
        QTRY_VERIFY(ui.visible(QStringLiteral("keyringWaiting")));
        scrollSetupToEnd(ui);
        QVERIFY(shoot(ui, QStringLiteral("onboarding-6-waiting-for-keyring.png")));
        // true dismisses the confirmation prompt, so onboarding shows the refusal as a set-up
        // error.
        QVERIFY(m_secrets.call("AnswerPrompts", {true}));
        QTRY_VERIFY(ui.visible(QStringLiteral("setupError")));
        scrollSetupToEnd(ui);
        QVERIFY(shoot(ui, QStringLiteral("onboarding-7-keyring-refused.png")));
    }
    {
        // Settings, saving without a keyring service.
        QVERIFY(m_secrets.reset());
        QVERIFY(m_secrets.call("SetAvailable", {false}));
        Window ui(true);
        ui.window->resize(1000, 700);
        QVERIFY(ui.shown());
        QVERIFY(ui.click(QStringLiteral("tabButton3")));
        QQuickItem* view = ui.item(QStringLiteral("settingsView"));
        QTRY_VERIFY(view->isVisible() && view->mapToScene(QPointF(0, 0)).x() == 0);
        ui.find(QStringLiteral("settingsModel"))
            ->setProperty("apiKey", QStringLiteral("AIza-example-key"));
        QVERIFY(ui.click(QStringLiteral("saveButton")));
        QTRY_VERIFY(ui.visible(QStringLiteral("apiKeyNotSavedAlert")));
        QVERIFY(shoot(ui, QStringLiteral("settings-key-not-saved.png")));
    }
}

int main(int argc, char** argv) {
    // Outside its private bus, the suite starts one with the fake Secret Service on it and
    // runs itself there, inside the private session's home and settings folders.
    if (qgetenv("ORVNE_FAKE_SECRETS") != "1") {
        // The outer run leaves ORVNE_FAKE_SECRETS unset and builds a private bus. The inner run,
        // started with the variable set to 1, skips straight to the suite.
        enterPrivateTestSession();
        QCoreApplication app(argc, argv);
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return 2;
        // A session bus on a temporary socket with an open default policy. It lists no service
        // folders, so nothing can be activated on it; only the fixture provides services.
        config.write(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        config.close();
        QProcess suite;
        suite.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Marks the copy that runs inside the bus, so it takes the suite branch instead of
        // starting yet another bus.
        environment.insert(QStringLiteral("ORVNE_FAKE_SECRETS"), QStringLiteral("1"));
        suite.setProcessEnvironment(environment);
        suite.start(QStringLiteral("dbus-run-session"),
                    QStringList{QStringLiteral("--config-file=") + config.fileName(),
                                QStringLiteral("--"),
                                fixturePath(QStringLiteral("fake_secret_service")),
                                QCoreApplication::applicationFilePath()}
                        << QCoreApplication::arguments().mid(1));
        // No time limit on the inner run; a crash gives 3, and a config file that cannot be
        // written gives 2 above.
        if (!suite.waitForFinished(-1) || suite.exitStatus() != QProcess::NormalExit)
            return 3;
        return suite.exitCode();
    }
    // A GUI application object, because these tests load and click real windows.
    QGuiApplication app(argc, argv);
    TestKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyring.moc"
