// The application shell's screens, loaded from the real QML module offscreen: the
// onboarding gate, onboarding, the tabs with their one engine, Settings, the menus and
// the window set-up.
#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Defaults.h"
#include "Platform/QuitSignals.h"
#include "Platform/Updater.h"
#include "ViewModels/SessionViewModel.h"
#include "support/KeychainSupport.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/RecordingServerControl.h"
#include "support/ShellHarness.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <csignal>

// Each test builds a fresh ShellHarness, loads the shell, drives it with real clicks and key
// presses on the offscreen window, and then inspects QML objects found by objectName. Checks read
// three places: the QML properties, the harness server's recorded calls and stored key, and what
// UserPreferences and Defaults hold afterwards. The harness server can also be told which keyring
// status to report, and with holdAnswers it keeps stores pending until answerStores is called,
// which lets tests see the waiting state. Helpers in the anonymous namespace wrap focus, tab
// switching and null-tolerant text reads.
Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Clicks the field to give it focus, waits for active focus, then sends each character as a key
// click. QVERIFY returns only from this helper, so on failure the test goes on with the failure
// already recorded; the helper must stay void for QVERIFY to compile.
void type(QQuickWindow* window, QQuickItem* field, const QString& text) {
    QVERIFY(clickItem(window, field));
    QTRY_VERIFY(field->hasActiveFocus());
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Chooses a tab and waits until its screen has moved fully in.
bool showTab(ShellHarness& shell, int index, const char* screen) {
    // Returns false instead of using QVERIFY, so callers wrap the call in QVERIFY and a failure
    // stops the test itself.
    if (!clickItem(shell.window, shell.item(QStringLiteral("tabButton%1").arg(index))))
        return false;
    QQuickItem* view = shell.item(QString::fromLatin1(screen));
    // The tab counts as fully in only when the screen is visible and its scene x is exactly 0,
    // which is where any slide transition ends. qWaitFor gives up after ORVNE_TEST_PATIENCE_MS and
    // then returns false.
    return view &&
           QTest::qWaitFor(
               [&] { return view->isVisible() && view->mapToScene(QPointF(0, 0)).x() == 0; },
               ORVNE_TEST_PATIENCE_MS);
}

// A null object gives "<missing>" rather than crashing, so a failed comparison shows that the item
// was absent.
QString text(QObject* object) {
    return object ? object->property("text").toString() : QStringLiteral("<missing>");
}

} // namespace

// QtTest runs these private slots in declaration order, each on a new harness. For a slot with a
// _data companion, the test runs once per data row.
class TestShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutStoredPreferencesShowsOnboardingAndNoEngine();
    void storedFlagShowsTabsOverOneEngine();
    void onboardingDotsAndButtons();
    void backAndNextKeepTheKeyAndEyeSetting();
    void completingOnboardingStoresTrimmedKeyAndFlag();
    void failedKeyStoreKeepsOnboardingOpen_data();
    void failedKeyStoreKeepsOnboardingOpen();
    void retryAfterAFailedStoreCompletes();
    void settingsFollowsTheServerState();
    void settingsSavesTrimmedKeyAndReportsFailure();
    void settingsReloadsTheKeyEachTimeItIsShown();
    void menusHoldTheCommandsInOrder();
    void newSessionChangesNothing();
    void checkForUpdatesReachesTheUpdaterOnce();
    void launchingStylesTheWindowAndQuitStopsTheServer();
    void lightAppearanceIsForcedOverADarkTheme();
    void quitSignalsTakeTheOrderlyPath();
};

// With no stored preferences, the gate must pick onboarding and create no SessionViewModel.
void TestShell::withoutStoredPreferencesShowsOnboardingAndNoEngine() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QVERIFY(shell.item("onboardingView"));
    QVERIFY(!shell.find("contentView"));
    // sessionViewModelsCreated counts every engine built, so 0 here and 1 elsewhere prove that an
    // engine is made only after onboarding.
    QCOMPARE(shell.app.sessionViewModelsCreated(), 0);
    QVERIFY(!shell.app.appDelegate()->sessionViewModel());
    // Nothing at all was written: no preferences, no shared session keys.
    QVERIFY(Defaults::standard().keys().isEmpty());
}

void TestShell::storedFlagShowsTabsOverOneEngine() {
    // The second argument is the default duration in seconds: 45*60 = 2700, which the Timer shows
    // as 00:45:00 and holds as selectedDuration 2700.0.
    ShellHarness shell(true, 45 * 60);
    QVERIFY(shell.load());
    QVERIFY(!shell.find("onboardingView"));
    QVERIFY(shell.item("contentView"));
    QCOMPARE(shell.app.sessionViewModelsCreated(), 1);
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    QVERIFY(engine);
    // The Timer screen must be bound to the delegate's single engine, not to a copy of it.
    QCOMPARE(shell.find("timerView")->property("sessionViewModel").value<QObject*>(), engine);
    // Insights and History are made when their tab is first shown.
    QVERIFY(!shell.find("insightsView") && !shell.find("historyView"));
    // The Timer tab starts from the stored default duration.
    QCOMPARE(text(shell.find("timeText")), QStringLiteral("00:45:00"));
    QCOMPARE(shell.find("timerView")->property("selectedDuration").toDouble(), 2700.0);
    // Opens on the Timer tab; each tab carries its identity.
    QCOMPARE(shell.find("contentView")->property("selectedTab").toInt(), 0);
    // Tab items are named tab-N after their index, so tab-0 is the Timer and tab-3 is Settings.
    QVERIFY(shell.item("tab-0")->isVisible());
    QVERIFY(!shell.item("tab-3")->isVisible());
    QVERIFY(clickItem(shell.window, shell.item("tabButton2")));
    QCOMPARE(shell.find("contentView")->property("selectedTab").toInt(), 2);
    // selectedTab changes at once, but the old tab hides only after the switch, hence QTRY.
    QTRY_VERIFY(!shell.item("tab-0")->isVisible());
    QVERIFY(shell.item("tab-2")->isVisible());
    // Showing Insights also makes History exist by now, because the loop below finds both views.
    QVERIFY(showTab(shell, 1, "insightsView"));
    // Both read the history the engine saves into.
    for (const char* screen : {"insightsView", "historyView"}) {
        QObject* view = shell.find(QString::fromLatin1(screen));
        QVERIFY2(view, screen);
        QCOMPARE(view->property("historyStore").value<QObject*>(), &engine->historyStore());
    }
    // Visiting tabs must not build a second engine.
    QCOMPARE(shell.app.sessionViewModelsCreated(), 1);
}

void TestShell::onboardingDotsAndButtons() {
    ShellHarness shell;
    QVERIFY(shell.load());
    // The first page dot has the accent colour, and a dot takes it once its page is reached.
    const QColor accent("#007AFF");
    auto dotColor = [&](int i) {
        return shell.find(QStringLiteral("pageDot%1").arg(i))->property("color").value<QColor>();
    };
    QQuickItem* back = shell.item("backButton");
    QQuickItem* forward = shell.item("forwardButton");

    QCOMPARE(dotColor(0), accent);
    QVERIFY(dotColor(1) != accent);
    QVERIFY(!back->isVisible());
    QCOMPARE(text(forward), QStringLiteral("Next"));
    QVERIFY(forward->isEnabled());

    QVERIFY(clickItem(shell.window, forward));
    QTRY_COMPARE(dotColor(1), accent);
    // After Next, both dots have the accent colour: pages already reached stay marked.
    QCOMPARE(dotColor(0), accent);
    QVERIFY(back->isVisible());
    QCOMPARE(text(forward), QStringLiteral("Start Focusing"));
    // On the key page the button reads Start Focusing and stays disabled until a key that is not
    // blank is entered.
    QVERIFY(!forward->isEnabled());

    QObject* flow = shell.find("onboardingModel");
    // Spaces, tabs and newlines alone count as blank, so the button stays disabled for them.
    for (const QString& blank : {QStringLiteral("   "), QStringLiteral("\n\t \n")}) {
        flow->setProperty("apiKey", blank);
        QVERIFY2(!forward->isEnabled(), qPrintable(blank));
    }
    // A key with surrounding spaces enables the button, because only the trimmed text must be
    // non-empty.
    flow->setProperty("apiKey", QStringLiteral(" k "));
    QVERIFY(forward->isEnabled());
    // Pressing the disabled button did nothing earlier; nothing was stored.
    QVERIFY(shell.server.calls.isEmpty());
}

// Moving between pages must keep both the typed key and the show or hide choice for it.
void TestShell::backAndNextKeepTheKeyAndEyeSetting() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QQuickItem* field = shell.item("apiKeyField");
    QTRY_VERIFY(field->isVisible());
    type(shell.window, field, QStringLiteral("secret-key"));
    QObject* eye = shell.findInside("setupScreen", "eyeButton");
    QCOMPARE(eye->property("symbol").toString(), QStringLiteral("eye"));
    // The key starts masked and the eye button toggles both the symbol and echoMode together.
    QCOMPARE(field->property("echoMode").toInt(), 2); // masked
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(eye)));
    QCOMPARE(eye->property("symbol").toString(), QStringLiteral("eye.slash"));
    QCOMPARE(field->property("echoMode").toInt(), 0); // shown
    QCOMPARE(text(field), QStringLiteral("secret-key"));

    QVERIFY(clickItem(shell.window, shell.item("backButton")));
    QTRY_VERIFY(!shell.item("backButton")->isVisible());
    // Going back hides the key page, so the field and its state must survive being hidden.
    QTRY_VERIFY(!field->isVisible());
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QTRY_VERIFY(field->isVisible());
    QCOMPARE(text(field), QStringLiteral("secret-key"));
    // The eye stays at eye.slash after returning, so the show choice is kept too.
    QCOMPARE(eye->property("symbol").toString(), QStringLiteral("eye.slash"));
}

// The stored key is trimmed, yet the field keeps the raw text. Set-up is marked complete before
// the alert is dismissed.
void TestShell::completingOnboardingStoresTrimmedKeyAndFlag() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QQuickItem* field = shell.item("apiKeyField");
    QTRY_VERIFY(field->isVisible());
    type(shell.window, field, QStringLiteral("  AIza-key  "));
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));

    QObject* alert = shell.find("setupCompleteAlert");
    QTRY_VERIFY(alert->property("visible").toBool());
    // "  AIza-key  " is typed; the keyring receives "AIza-key".
    QCOMPARE(shell.server.storedKey, QStringLiteral("AIza-key"));
    QCOMPARE(text(field), QStringLiteral("  AIza-key  "));
    QVERIFY(UserPreferences::load().hasCompletedOnboarding);
    QCOMPARE(text(findIn(alert, "alertTitle")), QStringLiteral("Setup Complete"));
    QCOMPARE(text(findIn(alert, "alertMessage")),
             QStringLiteral("Your API key has been saved and ORVNE is ready to help you focus!"));
    // The engine is created only when the alert's button is pressed, not when the key is stored.
    QCOMPARE(shell.app.sessionViewModelsCreated(), 0);

    QQuickItem* start = qobject_cast<QQuickItem*>(findIn(alert, "alertButton"));
    QCOMPARE(text(start), QStringLiteral("Start Using ORVNE"));
    QVERIFY(clickItem(shell.window, start));
    QTRY_VERIFY(shell.find("contentView"));
    QVERIFY(!shell.find("onboardingView"));
    QCOMPARE(shell.app.sessionViewModelsCreated(), 1);
    QCOMPARE(shell.find("contentView")->property("selectedTab").toInt(), 0);
    QVERIFY(UserPreferences::load().hasCompletedOnboarding);
}

void TestShell::failedKeyStoreKeepsOnboardingOpen_data() {
    QTest::addColumn<KeychainManager::Status>("status");
    QTest::addColumn<QString>("cause");
    // Each keyring status maps to its own cause phrase, which must appear in the set-up error
    // text.
    QTest::newRow("no keyring service")
        << KeychainManager::Status::NoService << "there is no keyring service on this desktop";
    QTest::newRow("locked") << KeychainManager::Status::Locked << "the keyring is locked";
    QTest::newRow("refused") << KeychainManager::Status::Denied << "the keyring refused it";
    QTest::newRow("other") << KeychainManager::Status::Failed << "in the keyring: boom";
}

void TestShell::failedKeyStoreKeepsOnboardingOpen() {
    QFETCH(KeychainManager::Status, status);
    QFETCH(QString, cause);
    ShellHarness shell;
    // storeStatus decides the reported failure; holdAnswers keeps the store pending so the waiting
    // state can be checked.
    shell.server.storeStatus = status;
    shell.server.holdAnswers = true;
    QVERIFY(shell.load());
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QQuickItem* field = shell.item("apiKeyField");
    QTRY_VERIFY(field->isVisible());
    type(shell.window, field, QStringLiteral("key"));
    QQuickItem* forward = shell.item("forwardButton");
    QVERIFY(clickItem(shell.window, forward));

    // While the keyring has not answered, the screen says it waits and nothing moves on.
    QCOMPARE(shell.server.calls, QStringList{QStringLiteral("updateAPIKey")});
    QQuickItem* waiting = shell.item("keyringWaiting");
    QTRY_VERIFY(waiting->isVisible());
    QVERIFY(text(shell.find("keyringWaitingText")).startsWith("Waiting for the keyring"));
    QVERIFY(!forward->isEnabled());
    // Pressing the disabled button must not start a second store; heldStores stays at 1.
    QVERIFY(clickDisabledItem(shell.window, forward));
    QCOMPARE(shell.server.heldStores(), 1);
    QVERIFY(!shell.find("setupCompleteAlert")->property("visible").toBool());

    // Releasing the held store delivers the failure, which replaces the waiting message with the
    // error and enables the button again.
    shell.server.answerStores();
    QQuickItem* error = shell.item("setupError");
    QTRY_VERIFY(error->isVisible());
    QVERIFY(!waiting->isVisible());
    QVERIFY2(text(error).contains(cause), qPrintable(text(error)));
    QVERIFY(text(error).contains("continue without a stored key"));
    QVERIFY(!shell.find("setupCompleteAlert")->property("visible").toBool());
    // A failed store leaves onboarding incomplete and the key page open.
    QVERIFY(!UserPreferences::load().hasCompletedOnboarding);
    QVERIFY(shell.item("setupScreen")->isVisible());
    QVERIFY(forward->isEnabled());

    // Going on without a stored key finishes set-up and says the key was not stored.
    QQuickItem* withoutKey = shell.item("continueWithoutKeyButton");
    QTRY_VERIFY(withoutKey->isVisible());
    QVERIFY(clickItem(shell.window, withoutKey));
    QObject* alert = shell.find("setupCompleteAlert");
    QTRY_VERIFY(alert->property("visible").toBool());
    QVERIFY(text(findIn(alert, "alertMessage")).contains("was not stored"));
    QVERIFY(UserPreferences::load().hasCompletedOnboarding);
    // Continuing without a key makes no store, so storedKey stays null, while set-up is still
    // marked complete.
    QVERIFY(shell.server.storedKey.isNull());
    QVERIFY(!error->isVisible());
}

void TestShell::retryAfterAFailedStoreCompletes() {
    ShellHarness shell;
    // Without holdAnswers, the failure arrives as soon as the store is made.
    shell.server.storeStatus = KeychainManager::Status::Locked;
    QVERIFY(shell.load());
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QQuickItem* field = shell.item("apiKeyField");
    QTRY_VERIFY(field->isVisible());
    type(shell.window, field, QStringLiteral("key"));
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QQuickItem* error = shell.item("setupError");
    QTRY_VERIFY(error->isVisible());

    // The user unlocks the keyring and tries again: the error goes and set-up completes.
    shell.server.storeStatus = KeychainManager::Status::Ok;
    // The same button retries the store; success clears the error and shows the normal completion
    // alert.
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QObject* alert = shell.find("setupCompleteAlert");
    QTRY_VERIFY(alert->property("visible").toBool());
    QVERIFY(!error->isVisible());
    QCOMPARE(shell.server.storedKey, QStringLiteral("key"));
    QVERIFY(text(findIn(alert, "alertMessage")).contains("has been saved"));
}

// Settings shows the server state through text, dot colour and which button is visible, and
// forwards start and restart to the server.
void TestShell::settingsFollowsTheServerState() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QVERIFY(showTab(shell, 3, "settingsView"));
    QQuickItem* status = shell.item("statusText");
    QObject* dot = shell.find("statusDot");
    QQuickItem* error = shell.item("serverErrorText");

    QCOMPARE(text(status), QStringLiteral("Server Stopped"));
    QCOMPARE(dot->property("color").value<QColor>(), QColor("#FF3B30"));
    QTRY_VERIFY(shell.item("startButton")->isVisible());
    QVERIFY(!shell.item("restartButton")->isVisible());
    QVERIFY(!error->isVisible());
    QVERIFY(clickItem(shell.window, shell.item("startButton")));
    // Only start is recorded; showing Settings itself makes no server call.
    QCOMPARE(shell.server.calls, QStringList{QStringLiteral("start")});

    // setRunning updates the text and colour with no wait, because plain QCOMPARE follows; only
    // the buttons' visibility is awaited.
    shell.server.setRunning(true);
    QCOMPARE(text(status), QStringLiteral("Server Running"));
    QCOMPARE(dot->property("color").value<QColor>(), QColor("#34C759"));
    QTRY_VERIFY(shell.item("restartButton")->isVisible());
    QVERIFY(!shell.item("startButton")->isVisible());
    QVERIFY(clickItem(shell.window, shell.item("restartButton")));
    QCOMPARE(shell.server.calls.last(), QStringLiteral("restart"));

    // An error from outside is shown verbatim and never as markup.
    const QString markup = QStringLiteral("<b>Server exited</b> &amp; <a href='x'>code 1</a>");
    shell.server.setError(markup);
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(text(error), markup);
    // textFormat is checked as Qt::PlainText, so tags and entities in the error are shown as
    // written.
    QCOMPARE(error->property("textFormat").toInt(), int(Qt::PlainText));
    // An empty error string hides the error line.
    shell.server.setError(QString());
    QTRY_VERIFY(!error->isVisible());
}

void TestShell::settingsSavesTrimmedKeyAndReportsFailure() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QVERIFY(showTab(shell, 3, "settingsView"));
    auto* field = qobject_cast<QQuickItem*>(shell.findInside("settingsView", "apiKeyField"));
    QVERIFY(field);
    QQuickItem* save = shell.item("saveButton");
    // Save starts disabled and stays disabled for whitespace typed in the field or set on the
    // model directly.
    QVERIFY(!save->isEnabled());
    type(shell.window, field, QStringLiteral("   "));
    QVERIFY(!save->isEnabled());
    QObject* model = shell.find("settingsModel");
    model->setProperty("apiKey", QStringLiteral("\n\t\n"));
    QVERIFY(!save->isEnabled());
    model->setProperty("apiKey", QStringLiteral("  new-key  "));
    QVERIFY(save->isEnabled());
    QVERIFY(clickItem(shell.window, save));
    QObject* saved = shell.find("apiKeySavedAlert");
    QTRY_VERIFY(saved->property("visible").toBool());
    QCOMPARE(shell.server.storedKey, QStringLiteral("new-key"));
    // The model keeps the untrimmed text; only the stored value is trimmed.
    QCOMPARE(model->property("apiKey").toString(), QStringLiteral("  new-key  "));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(saved, "alertButton"))));
    // The alert closes only through its button.
    QTRY_VERIFY(!saved->property("visible").toBool());

    // While the keyring has not answered, Settings says it waits and cannot save again.
    shell.server.storeStatus = KeychainManager::Status::NoService;
    shell.server.holdAnswers = true;
    model->setProperty("apiKey", QStringLiteral("other"));
    QVERIFY(clickItem(shell.window, save));
    QTRY_VERIFY(shell.findInside("settingsView", "keyringWaiting")->property("visible").toBool());
    QVERIFY(!save->isEnabled());
    shell.server.answerStores();
    QObject* failed = shell.find("apiKeyNotSavedAlert");
    QTRY_VERIFY(failed->property("visible").toBool());
    QCOMPARE(text(findIn(failed, "alertMessage")),
             QStringLiteral("Your API key could not be stored: there is no keyring service on "
                            "this desktop."));
    // The failed save leaves the previous key, "new-key", in the keyring.
    QCOMPARE(shell.server.storedKey, QStringLiteral("new-key"));
    QVERIFY(!saved->property("visible").toBool());
    // After the failure, Save is enabled again and the waiting notice is gone.
    QVERIFY(save->isEnabled());
    QVERIFY(!shell.findInside("settingsView", "keyringWaiting")->property("visible").toBool());
}

// Each time Settings is shown, the model reloads the key from the keyring, dropping edits that
// were not saved.
void TestShell::settingsReloadsTheKeyEachTimeItIsShown() {
    ShellHarness shell(true);
    shell.server.storedKey = QStringLiteral("stored-key");
    QVERIFY(shell.load());
    // The tab is clicked without showTab; QTRY_COMPARE waits for the loaded key instead.
    QVERIFY(clickItem(shell.window, shell.item("tabButton3")));
    QObject* model = shell.find("settingsModel");
    QTRY_COMPARE(model->property("apiKey").toString(), QStringLiteral("stored-key"));
    model->setProperty("apiKey", QStringLiteral("typed, not saved"));
    QVERIFY(clickItem(shell.window, shell.item("tabButton0")));
    QVERIFY(clickItem(shell.window, shell.item("tabButton3")));
    QTRY_COMPARE(model->property("apiKey").toString(), QStringLiteral("stored-key"));
    // Clearing the stored key shows that a reload also brings back an empty value. Leaving by tab
    // 1 checks that any tab switch triggers it.
    shell.server.storedKey = QString();
    QVERIFY(clickItem(shell.window, shell.item("tabButton1")));
    QVERIFY(clickItem(shell.window, shell.item("tabButton3")));
    QTRY_COMPARE(model->property("apiKey").toString(), QString());
}

// Reads the application menu through its count property and itemAt. The checks pin both the order
// of the entries and the shortcuts.
void TestShell::menusHoldTheCommandsInOrder() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QObject* menu = shell.find("applicationMenu");
    QVERIFY(menu);
    QStringList items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        // An entry with no item, or with no text, is recorded as an empty string; the third
        // expected entry is that empty one, between the update check and Quit.
        items << (entry ? entry->property("text").toString() : QString());
    }
    QCOMPARE(items,
             (QStringList{QStringLiteral("About ORVNE"), QStringLiteral("Check for Updates..."),
                          QString(), QStringLiteral("Quit")}));
    // Check for Updates deliberately has no shortcut.
    QCOMPARE(shell.find("checkForUpdatesAction")->property("shortcut").toString(), QString());
    // Quit's shortcut belongs to the application, so it also works over alerts.
    QObject* quitShortcut = shell.find("quitShortcut");
    QCOMPARE(quitShortcut->property("sequences").toStringList(), QStringList{"Ctrl+Q"});
    // The shortcut is application-wide, so it fires even while a modal alert has focus.
    QCOMPARE(quitShortcut->property("context").toInt(), int(Qt::ApplicationShortcut));
    QCOMPARE(shell.find("quitItem")->property("shortcutText").toString(), QStringLiteral("Ctrl+Q"));
    QCOMPARE(text(shell.find("newSessionItem")), QStringLiteral("New Session"));
    QCOMPARE(shell.find("newSessionAction")->property("shortcut").toString(),
             QStringLiteral("Ctrl+N"));
}

void TestShell::newSessionChangesNothing() {
    // The same checks run before and after onboarding, each with its own harness.
    for (bool onboardingDone : {false, true}) {
        ShellHarness shell(onboardingDone);
        QVERIFY(shell.load());
        const QStringList keysBefore = Defaults::standard().keys();
        const int windowsBefore = QGuiApplication::topLevelWindows().size();
        const int enginesBefore = shell.app.sessionViewModelsCreated();
        QObject* action = shell.find("newSessionAction");
        // SIGNAL with a QObject* argument matches the action's triggered signal, which carries its
        // source.
        QSignalSpy triggered(action, SIGNAL(triggered(QObject*)));

        QTest::keyClick(shell.window, Qt::Key_N, Qt::ControlModifier);
        QMetaObject::invokeMethod(action, "trigger");
        // One trigger comes from Ctrl+N and one from invoking trigger directly, so the count must
        // be exactly 2.
        QCOMPARE(triggered.count(), 2);

        // New Session must write no preferences, open no window, build no engine, make no server
        // call and leave the current screen as it was.
        QCOMPARE(Defaults::standard().keys(), keysBefore);
        QCOMPARE(QGuiApplication::topLevelWindows().size(), windowsBefore);
        QCOMPARE(shell.app.sessionViewModelsCreated(), enginesBefore);
        QVERIFY(shell.server.calls.isEmpty());
        QCOMPARE(bool(shell.find("onboardingView")), !onboardingDone);
        if (onboardingDone)
            QCOMPARE(shell.find("contentView")->property("selectedTab").toInt(), 0);
        else
            QCOMPARE(shell.find("onboardingModel")->property("currentScreen").toInt(), 0);
    }
}

void TestShell::checkForUpdatesReachesTheUpdaterOnce() {
    ShellHarness shell;
    QVERIFY(shell.load());
    // Invoking the action once must start exactly one check.
    QSignalSpy started(shell.app.updater(), &Updater::checkStarted);
    QMetaObject::invokeMethod(shell.find("checkForUpdatesAction"), "trigger");
    QCOMPARE(started.count(), 1);
    // No feed is configured here: the dialog says so.
    QObject* dialog = shell.find("updateDialog");
    QTRY_VERIFY(dialog->property("visible").toBool());
    QCOMPARE(text(findIn(dialog, "alertTitle")),
             QStringLiteral("Update checks are not configured"));
}

// Calls the delegate's launch and quit hooks directly to check window styling, the server start
// and the orderly stop.
void TestShell::launchingStylesTheWindowAndQuitStopsTheServer() {
    ShellHarness shell;
    QVERIFY(shell.load());
    AppDelegate* delegate = shell.app.appDelegate();
    // False keeps the application running after its last window closes.
    QVERIFY(!delegate->applicationShouldTerminateAfterLastWindowClosed());
    // The window is resized first, to show that launching sets the size itself rather than keeping
    // it.
    shell.window->resize(900, 650);
    delegate->applicationDidFinishLaunching({shell.window});
    QCOMPARE(shell.server.calls, QStringList{QStringLiteral("start")});
    QCOMPARE(shell.window->title(), QString());
    // The sizes are the content area's, below the menu bar.
    const int bar = int(shell.find("menuBar")->property("height").toDouble());
    // The QML sizes exclude the menu bar, so the bar height is added: with a 30-pixel bar the
    // minimum is 800x630 and the size 1000x730.
    QCOMPARE(shell.window->minimumSize(), QSize(800, 600 + bar));
    QTRY_COMPARE(shell.window->size(), QSize(1000, 700 + bar));
    // No maximise button, but the window keeps its close button.
    QVERIFY(!(shell.window->flags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(shell.window->flags() & Qt::WindowCloseButtonHint);
    QCOMPARE(shell.window->color(), QColor(Qt::white));

    // Without a window the server still starts.
    delegate->applicationDidFinishLaunching({});
    QCOMPARE(shell.server.calls.size(), 2);

    bool stopped = false;
    // stopForQuit is recorded at once, but the completion callback may run later, hence QTRY on
    // stopped.
    delegate->applicationWillTerminate([&] { stopped = true; });
    QCOMPARE(shell.server.calls.last(), QStringLiteral("stopForQuit"));
    QTRY_VERIFY(stopped);
}

// A dark palette is installed before the shell loads; loading must override it with white Window
// and Base colours.
void TestShell::lightAppearanceIsForcedOverADarkTheme() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    QGuiApplication::setPalette(dark);
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(QGuiApplication::palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(shell.window->color(), QColor(Qt::white));
}

void TestShell::quitSignalsTakeTheOrderlyPath() {
    // QuitSignals installs handlers for termination signals and turns them into quitRequested,
    // carrying the signal number.
    QuitSignals signals_;
    QVERIFY(signals_.isInstalled());
    QSignalSpy quit(&signals_, &QuitSignals::quitRequested);
    ::raise(SIGTERM);
    // The emission is awaited with QTRY, which runs the event loop, so it may arrive after raise
    // returns.
    QTRY_COMPARE(quit.count(), 1);
    ::raise(SIGINT);
    QTRY_COMPARE(quit.count(), 2);
    // Each emission carries the number of the signal raised, in the order they were raised.
    QCOMPARE(quit.at(0).at(0).toInt(), SIGTERM);
    QCOMPARE(quit.at(1).at(0).toInt(), SIGINT);
}

// Creates the application object and runs the TestShell slots.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
