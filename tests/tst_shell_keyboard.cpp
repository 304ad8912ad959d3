// The window from the keyboard and through assistive technology: shortcuts that work over
// alerts and menus, focus that can be seen on every control, buttons that the
// accessibility press action (what AT-SPI's DoAction calls) presses, fields named by their
// labels, and a window whose content fits at its smallest size.
#include "Models/UserPreferences.h"
#include "Platform/Accessibility.h"
#include "Platform/Defaults.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/ShellHarness.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Registers the statically linked QML plugin so that its module can be imported, both by the shell
// the harness loads and by the inline QML in keysPressEveryKindOfButton.
Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Swallows the pages the screens open, so no browser starts.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in the order received. It is never cleared, so it holds what the
    // whole run opened, and the accessibility test counts it.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this slot by the name given in initTestCase, so its name and its
    // single QUrl parameter must stay as they are.
    void open(const QUrl& url) { opened.append(url); }
};

// A null item yields null without a query, so the callers only need to check the interface.
QAccessibleInterface* accessible(QQuickItem* item) {
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

// Presses the item the way an AT-SPI client's DoAction does.
bool pressAccessibly(QQuickItem* item) {
    // Returns false rather than failing when there is no interface, no action interface or no
    // press action. Callers wrap the call in QVERIFY2 or QVERIFY, so the failure names the
    // control.
    QAccessibleInterface* iface = accessible(item);
    if (!iface || !iface->actionInterface())
        return false;
    // The press action is looked up by its standard name in the control's list before it is run,
    // so a control that offers only other actions reports false.
    const QString press = QAccessibleActionInterface::pressAction();
    if (!iface->actionInterface()->actionNames().contains(press))
        return false;
    iface->actionInterface()->doAction(press);
    return true;
}

// An item without an interface gives an empty string, which the naming test treats as an unnamed
// control.
QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* iface = accessible(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The controls on screen a user can operate: enabled, visible buttons and fields, not
// those of the menu bar (menus are reached through their titles).
QList<QQuickItem*> operableControls(QQuickWindow* window) {
    // While an alert is open only its own controls can be reached.
    QList<QQuickItem*> inAlert;
    // Popups show their items under the overlay, a child of the window's content item. Menu items
    // are left out, so an open menu alone does not count as an alert, and the window's own
    // controls are returned instead.
    for (QQuickItem* overlayChild : window->contentItem()->childItems())
        if (overlayChild->inherits("QQuickOverlay"))
            for (QQuickItem* item : itemsInheriting(overlayChild, "QQuickAbstractButton"))
                if (item->isEnabled() && !item->inherits("QQuickMenuItem"))
                    inAlert.append(item);
    // When the overlay holds any enabled non-menu button, only those buttons are returned and the
    // window's own controls are dropped.
    if (!inAlert.isEmpty())
        return inAlert;
    QList<QQuickItem*> controls;
    // Buttons come first and text inputs second, so in the returned list the fields follow all the
    // buttons.
    for (QQuickItem* item : itemsInheriting(window->contentItem(), "QQuickAbstractButton") +
                                itemsInheriting(window->contentItem(), "QQuickTextInput")) {
        if (!item->isEnabled() || item->inherits("QQuickMenuBarItem"))
            continue;
        // A TextField is itself a TextInput, so this check keeps fields and drops plain TextInput
        // items.
        if (item->inherits("QQuickTextInput") && !item->inherits("QQuickTextField"))
            continue;
        controls.append(item);
    }
    return controls;
}

// The window's pixels around an item, its focus ring included.
QImage around(QQuickWindow* window, QQuickItem* item) {
    // The 5-pixel margin on each side takes in a ring drawn outside the item. For example, a
    // 100×30 button at scene (20,40) gives the region 110×40 at (15,35); toAlignedRect rounds it
    // outward to whole pixels.
    const QRectF rect =
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-5, -5, 5, 5);
    return window->grabWindow().copy(rect.toAlignedRect());
}

// Object name, visible text and class together. This string is the key of the pressed set, so two
// controls that share all three count as one, and it labels every failure message.
QString describe(QQuickItem* item) {
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(item->objectName(), textOf(item),
             QString::fromLatin1(item->metaObject()->className()));
}

} // namespace

// QTEST_MAIN runs the private slots in the order they are declared. The recorded URLs in m_urls
// pile up across that order.
class TestShellKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void quitWorksOverAlertsAndMenus_data();
    void quitWorksOverAlertsAndMenus();
    void oneClickOpensAMenuAfterEscape();
    void alertsTakeTheKeyboard();
    void everyButtonCanBePressedByAssistiveTechnology();
    void everyFieldAndIconButtonIsNamed();
    void onboardingScreensFocusTheirFirstControl();
    void theTabsStartOnTheFirstTab();
    void everyControlShowsKeyboardFocus_data();
    void everyControlShowsKeyboardFocus();
    void contentAreaIsBelowTheMenuBar();
    void nothingIsCutOffAtTheSmallestSize_data();
    void nothingIsCutOffAtTheSmallestSize();
    void popupsAreTheKitsAlertsAndMenus();
    void keysPressEveryKindOfButton_data();
    void keysPressEveryKindOfButton();
    // Only with ORVNE_SCREENSHOT_DIR set (the test command sets a scratch folder; under
    // xvfb-run the pictures show what the real display draws).
    void screenshots();

private:
    // The URL handler points at this member from initTestCase until cleanupTestCase, so the
    // handler is removed while the test object still exists.
    UrlSink m_urls;
};

void TestShellKeyboard::initTestCase() {
    // Controls follow the pointer as on a desktop with a mouse.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    // Turned on before any window exists, so the interfaces that pressAccessibly and
    // accessibleName query can be found for the items they are given.
    QAccessible::setActive(true);
    // Only https URLs are routed here. The slot is named by string, matching UrlSink::open.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
}

void TestShellKeyboard::cleanupTestCase() {
    // Removes the handler so QDesktopServices keeps no pointer to m_urls once the run ends.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// Each row names what is open when Ctrl+Q is pressed. An empty string means nothing is open, an
// action name means the alert that action shows, and "applicationMenu" means that menu.
void TestShellKeyboard::quitWorksOverAlertsAndMenus_data() {
    QTest::addColumn<QString>("opened");
    QTest::newRow("nothing open") << QString();
    QTest::newRow("About alert") << QStringLiteral("aboutAction");
    QTest::newRow("update alert") << QStringLiteral("checkForUpdatesAction");
    QTest::newRow("application menu") << QStringLiteral("applicationMenu");
}

void TestShellKeyboard::quitWorksOverAlertsAndMenus() {
    QFETCH(QString, opened);
    ShellHarness shell;
    QVERIFY(shell.load());
    // The menu is opened directly. The two action rows instead trigger their action and wait on
    // the alert it shows: aboutAction maps to aboutDialog, and the other action to updateDialog.
    if (opened == QLatin1String("applicationMenu")) {
        QMetaObject::invokeMethod(shell.find(opened), "open");
        QTRY_VERIFY(shell.find(opened)->property("opened").toBool());
    } else if (!opened.isEmpty()) {
        QMetaObject::invokeMethod(shell.find(opened), "trigger");
        QObject* alert =
            shell.find(opened == QLatin1String("aboutAction") ? QStringLiteral("aboutDialog")
                                                              : QStringLiteral("updateDialog"));
        QTRY_VERIFY(alert->property("opened").toBool());
    }
    // The spy is created only once the popup is open, so its count covers the key press alone.
    // Exactly one is required: a shortcut swallowed by the popup gives 0, and one handled twice
    // gives 2.
    QSignalSpy quit(shell.find("quitAction"), SIGNAL(triggered(QObject*)));
    QTest::keyClick(shell.window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.count(), 1);
}

void TestShellKeyboard::oneClickOpensAMenuAfterEscape() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QObject* menu = shell.find("applicationMenu");
    QList<QQuickItem*> titles =
        itemsInheriting(qobject_cast<QQuickItem*>(shell.find("menuBar")), "QQuickMenuBarItem");
    // The menu bar must show exactly two titles; the first, with the given text, opens
    // applicationMenu.
    QCOMPARE(titles.size(), 2);
    QQuickItem* title = titles.first();
    QCOMPARE(textOf(title), QStringLiteral("ORVNE"));

    // The pointer stays on the title, as it does for a person who clicked it.
    const QPoint onTitle =
        title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
    QTest::mouseMove(shell.window, onTitle);
    // Three open-and-Escape rounds. Each round's click must open the menu again, and a failure
    // prints the round number, so a menu that reopens only once fails at round 1.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(clickItem(shell.window, title));
        QTRY_VERIFY2(menu->property("opened").toBool(), qPrintable(QString::number(round)));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        // Closed is checked through visible, not opened, so the menu has fully gone before the
        // next click.
        QTRY_VERIFY(!menu->property("visible").toBool());
    }
    // A click on the open menu's title closes it, and the next click opens it again.
    QVERIFY(clickItem(shell.window, title));
    QTRY_VERIFY(menu->property("opened").toBool());
    QVERIFY(clickItem(shell.window, title));
    QTRY_VERIFY(!menu->property("visible").toBool());
    QVERIFY(clickItem(shell.window, title));
    QTRY_VERIFY(menu->property("opened").toBool());
}

// An alert takes the keyboard as it opens, and once answered gives it back to what had it,
// showing it as it was shown.
void TestShellKeyboard::alertsTakeTheKeyboard() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QObject* about = shell.find("aboutDialog");
    QQuickItem* next = shell.item("forwardButton");
    // Waits for Next to hold focus first, so that each round can check focus returns to this same
    // item.
    QTRY_COMPARE(shell.window->activeFocusItem(), next);
    // The alert is reopened for each of Escape, Return and Space. Focus must come back every time,
    // not just once, and each key must close the alert alone.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        QMetaObject::invokeMethod(shell.find("aboutAction"), "trigger");
        QTRY_VERIFY(about->property("opened").toBool());
        auto* button = qobject_cast<QQuickItem*>(findIn(about, "alertButton"));
        QTRY_VERIFY(button->hasActiveFocus());
        // Active focus is not enough: the alert's button must also report visualFocus, although
        // the alert was opened by triggering the action in code.
        QVERIFY(button->property("visualFocus").toBool());
        QTest::keyClick(shell.window, Qt::Key(key));
        // The key is printed as its integer value, which tells which of the three keys left the
        // alert open.
        QTRY_VERIFY2(!about->property("visible").toBool(), qPrintable(QString::number(key)));
        QTRY_COMPARE(shell.window->activeFocusItem(), next);
        // Visual focus is required on Next too, not only active focus, so the control is shown
        // again as it was shown before.
        QVERIFY2(next->property("visualFocus").toBool(), qPrintable(QString::number(key)));
    }
}

void TestShellKeyboard::everyButtonCanBePressedByAssistiveTechnology() {
    ShellHarness shell;
    QVERIFY(shell.load());
    // Holds the describe string of each button already pressed. It lives across the pressAll
    // calls, so later screens skip buttons that an earlier screen already pressed.
    QSet<QString> pressed;
    // Presses every button on screen that has not been pressed yet; each must report a click.
    const auto pressAll = [&] {
        // operableControls also returns text fields, so the button type is checked again here.
        // Visibility is checked here as well.
        for (QQuickItem* button : operableControls(shell.window)) {
            if (!button->inherits("QQuickAbstractButton") || !button->isVisible() ||
                !button->isEnabled())
                continue;
            const QString name = describe(button);
            // The tabs are chosen one by one below.
            if (pressed.contains(name) ||
                button->objectName().startsWith(QLatin1String("tabButton")))
                continue;
            pressed.insert(name);
            // Menu items report through triggered() and other buttons through clicked(). If the
            // button has an action, the action's triggered also counts, so a press that only runs
            // the action still passes.
            const bool menuEntry = button->inherits("QQuickMenuItem");
            QSignalSpy clicked(button, menuEntry ? SIGNAL(triggered()) : SIGNAL(clicked()));
            QObject* action = button->property("action").value<QObject*>();
            std::unique_ptr<QSignalSpy> triggered;
            if (action)
                triggered = std::make_unique<QSignalSpy>(action, SIGNAL(triggered(QObject*)));
            QVERIFY2(pressAccessibly(button), qPrintable(name));
            // At least one of these signals must have fired. The count is read straight after
            // doAction, so the emit must happen within that call.
            QVERIFY2(clicked.count() + (triggered ? triggered->count() : 0) > 0, qPrintable(name));
        }
    };

    // Onboarding: "Next", then the set-up screen's buttons.
    pressAll();
    // The first pass pressed Next on the welcome screen, which leads to the set-up screen.
    QTRY_VERIFY(shell.item("setupScreen")->isVisible());
    shell.find("onboardingModel")->setProperty("apiKey", QStringLiteral("AIza-key"));
    // The second pass presses the set-up screen's buttons with a key already present in the model,
    // Back among them.
    pressAll();
    QCOMPARE(m_urls.opened.size(), 1); // "Get Free API Key"
    // "Back" was pressed: the welcome screen again; forward to the alert and through it.
    QTRY_VERIFY(shell.item("welcomeScreen")->isVisible());
    // Next is pressed twice: from welcome to set-up, then from set-up to the completion alert.
    QVERIFY(pressAccessibly(shell.item("forwardButton")));
    QTRY_VERIFY(shell.item("setupScreen")->isVisible());
    QVERIFY(pressAccessibly(shell.item("forwardButton")));
    QObject* setupAlert = shell.find("setupCompleteAlert");
    QTRY_VERIFY(setupAlert->property("opened").toBool());
    QVERIFY(pressAccessibly(qobject_cast<QQuickItem*>(findIn(setupAlert, "alertButton"))));
    // contentView is only found once onboarding has finished, so QTRY waits for find to return
    // non-null.
    QTRY_VERIFY(shell.find("contentView"));

    // Each tab, chosen through its own press action. The sheet or alert that a button of a
    // tab opens ("Start Session", "Save API Key") covers the tabs: it is closed with Escape
    // before the next tab is chosen.
    const QList<std::pair<int, const char*>> opens = {{0, "startSessionButton"}, {3, "saveButton"}};
    // Tabs 0 to 3 are chosen in turn by their own press action, never through pressAll, which
    // skips every tabButton.
    for (int tab = 0; tab < 4; ++tab) {
        QVERIFY(pressAccessibly(shell.item(QStringLiteral("tabButton%1").arg(tab))));
        QTRY_COMPARE(shell.find("contentView")->property("selectedTab").toInt(), tab);
        QQuickItem* shown = shell.item(QStringLiteral("tab-%1").arg(tab));
        // Waits until the tab's first child sits at x 0, so pressAll does not act on a tab still
        // moving into place.
        QTRY_VERIFY(shown->isVisible() && shown->childItems().first()->x() == 0);
        pressAll();
        // Only when the opening button was pressed in this tab's pass must the tab bar be hidden
        // from assistive technology. Escape must then make it reachable again; for example, on tab
        // 3 a pressed saveButton expects that cycle.
        for (const auto& [opensOn, button] : opens) {
            if (opensOn != tab || !pressed.contains(describe(shell.item(button))))
                continue;
            QTRY_VERIFY(!Accessibility::isReachable(shell.item("tabBar")));
            QTest::keyClick(shell.window, Qt::Key_Escape);
            QTRY_VERIFY(Accessibility::isReachable(shell.item("tabBar")));
        }
    }
    // The save button was either pressed during its tab's pass or was disabled, so the tab-3 sheet
    // check above was not skipped by mistake.
    QVERIFY(pressed.contains(describe(shell.item("saveButton"))) ||
            !shell.item("saveButton")->isEnabled());

    // The menus: each title opens its menu, each entry runs its command.
    const QList<QQuickItem*> titles =
        itemsInheriting(qobject_cast<QQuickItem*>(shell.find("menuBar")), "QQuickMenuBarItem");
    // Each title's menu is taken from its menu property and must open from the title's press
    // action.
    QCOMPARE(titles.size(), 2);
    for (QQuickItem* title : titles) {
        QObject* menu = title->property("menu").value<QObject*>();
        QVERIFY(pressAccessibly(title));
        QTRY_VERIFY2(menu->property("opened").toBool(), qPrintable(textOf(title)));
        // Closed through close, not Escape, so the next title starts with no menu open.
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
    }
    // Two menu entries are pressed by name: About must open its alert and be answered through the
    // alert's button, and New Session must trigger its action exactly once.
    QObject* about = shell.find("aboutDialog");
    QVERIFY(pressAccessibly(shell.item("aboutItem")));
    QTRY_VERIFY(about->property("opened").toBool());
    QVERIFY(pressAccessibly(qobject_cast<QQuickItem*>(findIn(about, "alertButton"))));
    QTRY_VERIFY(!about->property("visible").toBool());
    QSignalSpy newSession(shell.find("newSessionAction"), SIGNAL(triggered(QObject*)));
    QVERIFY(pressAccessibly(shell.item("newSessionItem")));
    QCOMPARE(newSession.count(), 1);
}

void TestShellKeyboard::everyFieldAndIconButtonIsNamed() {
    ShellHarness shell;
    QVERIFY(shell.load());
    // Next is clicked so that the set-up screen's field and eye button are shown.
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QTRY_VERIFY(shell.item("setupScreen")->isVisible());
    // The field and the eye button must carry these names both here and on the Settings tab below.
    QCOMPARE(
        accessibleName(qobject_cast<QQuickItem*>(shell.findInside("setupScreen", "apiKeyField"))),
        QStringLiteral("API Key"));
    QCOMPARE(
        accessibleName(qobject_cast<QQuickItem*>(shell.findInside("setupScreen", "eyeButton"))),
        QStringLiteral("Show API key"));
    // On the set-up screen every operable control, fields included, must have a non-empty name.
    for (QQuickItem* control : operableControls(shell.window))
        QVERIFY2(!accessibleName(control).isEmpty(), qPrintable(describe(control)));

    // A second harness built with true opens on the tabs, where the Settings tab is tabButton3.
    ShellHarness tabs(true);
    QVERIFY(tabs.load());
    QVERIFY(clickItem(tabs.window, tabs.item("tabButton3")));
    // Waits until the settings view is visible and its left edge sits at scene x 0, so clicks land
    // where the view rests.
    QTRY_VERIFY(tabs.item("settingsView")->isVisible() &&
                tabs.item("settingsView")->mapToScene(QPointF(0, 0)).x() == 0);
    auto* field = qobject_cast<QQuickItem*>(tabs.findInside("settingsView", "apiKeyField"));
    auto* eye = qobject_cast<QQuickItem*>(tabs.findInside("settingsView", "eyeButton"));
    QCOMPARE(accessibleName(field), QStringLiteral("API Key"));
    QCOMPARE(accessibleName(eye), QStringLiteral("Show API key"));
    // The eye button's name follows its state: after one click it changes from Show to Hide.
    QVERIFY(clickItem(tabs.window, eye));
    QCOMPARE(accessibleName(eye), QStringLiteral("Hide API key"));
    for (QQuickItem* control : operableControls(tabs.window))
        QVERIFY2(!accessibleName(control).isEmpty(), qPrintable(describe(control)));
}

// Each onboarding screen, as it comes on screen, gives the keyboard its first control and
// shows it: "Next" on the welcome screen, the key field on the set-up screen.
void TestShellKeyboard::onboardingScreensFocusTheirFirstControl() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QQuickItem* next = shell.item("forwardButton");
    QTRY_COMPARE(shell.window->activeFocusItem(), next);
    QVERIFY(next->property("visualFocus").toBool());

    // Space presses the focused Next, which opens the set-up screen.
    QTest::keyClick(shell.window, Qt::Key_Space);
    QQuickItem* field = shell.item("apiKeyField");
    QTRY_VERIFY(field && field->isVisible());
    QTRY_VERIFY(field->hasActiveFocus());
    // One typed key must land in the model's apiKey as "k", which shows that key events reach the
    // field.
    QTest::keyClick(shell.window, Qt::Key_K);
    QCOMPARE(shell.find("onboardingModel")->property("apiKey").toString(), QStringLiteral("k"));

    // After Back, focus must return to Next and be shown there.
    QVERIFY(clickItem(shell.window, shell.item("backButton")));
    QTRY_COMPARE(shell.window->activeFocusItem(), next);
    QVERIFY(next->property("visualFocus").toBool());
}

void TestShellKeyboard::theTabsStartOnTheFirstTab() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QQuickItem* timerTab = shell.item("tabButton0");
    QTRY_COMPARE(shell.window->activeFocusItem(), timerTab);
    QVERIFY(timerTab->property("visualFocus").toBool());
    // Tab moves from the first tab button to the second, so tab order follows the buttons.
    QTest::keyClick(shell.window, Qt::Key_Tab);
    QTRY_COMPARE(shell.window->activeFocusItem(), shell.item("tabButton1"));
}

// Each row names an item found with shell.item, except aboutDialog, a popup found with find and
// judged by opened.
void TestShellKeyboard::everyControlShowsKeyboardFocus_data() {
    QTest::addColumn<QString>("screen");
    QTest::newRow("welcome") << QStringLiteral("welcomeScreen");
    QTest::newRow("set-up") << QStringLiteral("setupScreen");
    QTest::newRow("tabs") << QStringLiteral("timerView");
    QTest::newRow("settings") << QStringLiteral("settingsView");
    QTest::newRow("alert") << QStringLiteral("aboutDialog");
}

void TestShellKeyboard::everyControlShowsKeyboardFocus() {
    QFETCH(QString, screen);
    // The two views on the tabs need a harness built with true; the welcome, set-up and alert rows
    // use onboarding.
    const bool tabs =
        screen == QLatin1String("timerView") || screen == QLatin1String("settingsView");
    ShellHarness shell(tabs);
    QVERIFY(shell.load());
    if (screen == QLatin1String("setupScreen")) {
        // A key is set in the model before Next is clicked, so the set-up screen is reached with a
        // key present.
        shell.find("onboardingModel")->setProperty("apiKey", QStringLiteral("k"));
        QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    } else if (screen == QLatin1String("settingsView")) {
        QVERIFY(clickItem(shell.window, shell.item("tabButton3")));
    } else if (screen == QLatin1String("aboutDialog")) {
        QMetaObject::invokeMethod(shell.find("aboutAction"), "trigger");
        QTRY_VERIFY(shell.find("aboutDialog")->property("opened").toBool());
    }
    // Items are judged by visibility; the alert, which shell.item does not return, is judged by
    // opened.
    QTRY_VERIFY(shell.item(screen) ? shell.item(screen)->isVisible()
                                   : shell.find(screen)->property("opened").toBool());
    QTest::qWait(400); // transitions settle

    // The list is taken once, after settling. With the alert open, it holds only the alert's
    // buttons.
    const QList<QQuickItem*> controls = operableControls(shell.window);
    QVERIFY(!controls.isEmpty());
    QSet<QQuickItem*> reached;
    // Stops after 2n+4 Tabs, so a Tab order that skips a control cannot loop for ever; for
    // example, 5 controls allow at most 14 presses. It ends early once every control has been
    // reached.
    for (int step = 0; step < 2 * controls.size() + 4 && reached.size() < controls.size(); ++step) {
        QTest::keyClick(shell.window, Qt::Key_Tab);
        QQuickItem* focused = shell.window->activeFocusItem();
        // A field's text editor has the focus inside its control.
        while (focused && !controls.contains(focused) && focused->parentItem())
            focused = focused->parentItem();
        // Everything Tab reaches, after climbing to its parent control, must be in the list.
        // Landing anywhere else fails with that item's description.
        QVERIFY2(focused && controls.contains(focused),
                 qPrintable(QStringLiteral("Tab reached something that is not a control: %1")
                                .arg(focused ? describe(focused) : QStringLiteral("nothing"))));
        reached.insert(focused);

        // The control looks different with the focus than without it.
        QTest::qWait(50);
        // The short waits let any focus animation finish before each grab, so the two pictures
        // show settled states.
        const QImage withFocus = around(shell.window, focused);
        // Clearing focus and grabbing the same region again must give a different picture, so
        // every control draws some focus indication.
        focused->setFocus(false);
        QTRY_VERIFY(!focused->hasActiveFocus());
        QTest::qWait(50);
        QVERIFY2(around(shell.window, focused) != withFocus, qPrintable(describe(focused)));
        // Focus is restored with TabFocusReason, so the next Tab moves on from this control.
        focused->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasActiveFocus());
    }
    // Every control must have been reached within the step limit.
    for (QQuickItem* control : controls)
        QVERIFY2(reached.contains(control),
                 qPrintable(QStringLiteral("not reached by Tab: ") + describe(control)));
}

void TestShellKeyboard::contentAreaIsBelowTheMenuBar() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    // The window is set to 900×650 before the launch step, yet the content must end at 1000×700,
    // so launching sets the window size itself.
    shell.window->resize(900, 650);
    shell.app.appDelegate()->applicationDidFinishLaunching({shell.window});
    auto* content = shell.window->property("contentItem").value<QQuickItem*>();
    auto* menuBar = qobject_cast<QQuickItem*>(shell.find("menuBar"));
    QVERIFY(content && menuBar);
    QVERIFY(menuBar->height() > 0);
    QTRY_COMPARE(content->size(), QSizeF(1000, 700));
    // The content's top edge must sit exactly at the menu bar's height, directly below it with no
    // gap or overlap.
    QCOMPARE(content->mapToScene(QPointF(0, 0)).y(), menuBar->height());

    shell.window->resize(shell.window->minimumSize());
    // At the minimum window size the content area is 800×600.
    QTRY_COMPARE(content->size(), QSizeF(800, 600));
}

// Rows ending in "Screen" are onboarding screens; the rest are views on the tabs.
void TestShellKeyboard::nothingIsCutOffAtTheSmallestSize_data() {
    QTest::addColumn<QString>("screen");
    QTest::newRow("welcome") << QStringLiteral("welcomeScreen");
    QTest::newRow("set-up") << QStringLiteral("setupScreen");
    QTest::newRow("timer") << QStringLiteral("timerView");
    QTest::newRow("insights") << QStringLiteral("insightsView");
    QTest::newRow("history") << QStringLiteral("historyView");
    QTest::newRow("settings") << QStringLiteral("settingsView");
}

void TestShellKeyboard::nothingIsCutOffAtTheSmallestSize() {
    QFETCH(QString, screen);
    // For example, "welcomeScreen" gives false, an onboarding harness, while "historyView" gives
    // true, a harness on the tabs.
    const bool tabs = !screen.endsWith(QLatin1String("Screen"));
    ShellHarness shell(tabs);
    QVERIFY(shell.load());
    shell.app.appDelegate()->applicationDidFinishLaunching({shell.window});
    shell.window->resize(shell.window->minimumSize());
    auto* content = shell.window->property("contentItem").value<QQuickItem*>();
    QTRY_COMPARE(content->size(), QSizeF(800, 600));
    QTest::qWait(100); // layouts follow the new size
    // The set-up screen is reached after the resize, so it first appears at the smallest size.
    if (screen == QLatin1String("setupScreen"))
        QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    const QStringList tabViews{"timerView", "insightsView", "historyView", "settingsView"};
    // The tab is found from the view's place in tabViews: "historyView" is index 2, which gives
    // tabButton2.
    if (tabs)
        QVERIFY(clickItem(shell.window,
                          shell.item(QStringLiteral("tabButton%1").arg(tabViews.indexOf(screen)))));
    QQuickItem* view = shell.item(screen);
    // Waits until the view rests at x 0 and is fully opaque, so no entrance movement distorts the
    // bounds.
    QTRY_VERIFY(view && view->isVisible() && view->mapToScene(QPointF(0, 0)).x() == 0);
    QTRY_VERIFY(view->opacity() == 1);

    // The content area in scene coordinates; every part is measured against it.
    const QRectF area = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
    // Every text and control lies inside the window, or inside a scrolling area whose
    // scroll bar shows that there is more.
    QList<QQuickItem*> parts =
        itemsInheriting(view, "QQuickText") + itemsInheriting(view, "QQuickControl");
    // Parts of zero size or full transparency are skipped.
    for (QQuickItem* part : parts) {
        if (part->width() <= 0 || part->height() <= 0 || part->opacity() == 0)
            continue;
        // A part inside a Flickable is not checked for bounds. Instead, the nearest Flickable must
        // show a vertical scroll bar when its content is taller by more than 1 pixel: height 500
        // with contentHeight 501 passes without a bar, while 502 needs one.
        QQuickItem* flickable = part->parentItem();
        while (flickable && !flickable->inherits("QQuickFlickable"))
            flickable = flickable->parentItem();
        if (flickable) {
            const double contentHeight = flickable->property("contentHeight").toDouble();
            if (contentHeight > flickable->height() + 1) {
                QQuickItem* bar = nullptr;
                // The bar is searched among all descendants of the Flickable's parent, and the
                // last vertical one found is used.
                for (QQuickItem* candidate :
                     itemsInheriting(flickable->parentItem(), "QQuickScrollBar"))
                    if (candidate->property("orientation").toInt() == Qt::Vertical)
                        bar = candidate;
                QVERIFY2(bar && bar->isVisible() && bar->opacity() > 0.5 && bar->width() > 0,
                         qPrintable(QStringLiteral("%1 overflows without a visible scroll bar")
                                        .arg(describe(flickable))));
            }
            // Every part inside a Flickable skips the bounds check, whether or not that Flickable
            // overflows.
            continue;
        }
        const QRectF rect = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
        // The half-pixel margin allows for fractional positions after scene mapping.
        QVERIFY2(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect),
                 qPrintable(QStringLiteral("%1 at (%2,%3 %4x%5) is cut off")
                                .arg(describe(part))
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height())));
        // Text that does not fit its own box is cut off too.
        if (part->inherits("QQuickText") && part->property("clip").toBool())
            QVERIFY2(!part->property("truncated").toBool(), qPrintable(describe(part)));
    }
}

void TestShellKeyboard::popupsAreTheKitsAlertsAndMenus() {
    // Two passes: one onboarding harness on its set-up screen, one on the tabs with Settings
    // shown. Each pass must find at least four popups.
    for (bool onboardingDone : {false, true}) {
        ShellHarness shell(onboardingDone);
        QVERIFY(shell.load());
        if (onboardingDone)
            QVERIFY(clickItem(shell.window, shell.item("tabButton3")));
        else
            QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
        QTest::qWait(400);
        QList<QObject*> popups;
        // Each object once: an item's QObject children and its visual children overlap.
        QSet<QObject*> seen;
        // Walks both object children and visual children, because a popup can be reached through
        // either tree. The seen set visits each object once.
        std::function<void(QObject*)> collect = [&](QObject* object) {
            if (seen.contains(object))
                return;
            seen.insert(object);
            if (object->inherits("QQuickPopup"))
                popups.append(object);
            for (QObject* child : object->children())
                collect(child);
            if (auto* item = qobject_cast<QQuickItem*>(object))
                for (QQuickItem* child : item->childItems())
                    collect(child);
        };
        collect(shell.window);
        QVERIFY(popups.size() >= 4);
        for (QObject* popup : popups) {
            // Sheets (the Timer tab's, the feedback sheet) are cards of their own.
            if (!popup->inherits("QQuickMenu") && !popup->inherits("QQuickDialog"))
                continue;
            // QML types report class names that begin with the type name, hence the prefix match.
            // Menus must be StyledMenu types. Dialogs must be AlertDialog or derive from it
            // directly, since only one superclass level is checked.
            const QString type = QString::fromLatin1(popup->metaObject()->className());
            QVERIFY2(popup->inherits("QQuickMenu")
                         ? type.startsWith(QLatin1String("StyledMenu"))
                         : type.startsWith(QLatin1String("AlertDialog")) ||
                               (popup->metaObject()->superClass() &&
                                QString::fromLatin1(popup->metaObject()->superClass()->className())
                                    .startsWith(QLatin1String("AlertDialog"))),
                     qPrintable(popup->objectName() + QLatin1Char(' ') + type));
        }
    }
}

// One row per button type from the QML module, plus "tab" for the tab bar's buttons.
void TestShellKeyboard::keysPressEveryKindOfButton_data() {
    QTest::addColumn<QString>("type");
    for (const char* type : {"PrimaryButton", "SecondaryButton", "BorderedButton", "IconButton",
                             "SheetCloseButton", "ConfirmCircleButton", "PlainButton",
                             "ScheduleCloseButton", "ScheduleGradientButton", "tab"})
        QTest::newRow(type) << QString::fromLatin1(type);
}

// Return, Enter and Space press a focused button alike: once per key press, however long
// the key is held, and never while the button is disabled. The tabs take them too.
void TestShellKeyboard::keysPressEveryKindOfButton() {
    QFETCH(QString, type);
    if (type == QLatin1String("tab")) {
        ShellHarness shell(true);
        QVERIFY(shell.load());
        QObject* tabs = shell.find("contentView");
        // Tabs are pressed in the order 2, 1, 3, so each press must change the selection; pressing
        // the tab already selected would pass without doing anything.
        const QList<std::pair<int, Qt::Key>> presses = {
            {2, Qt::Key_Return}, {1, Qt::Key_Enter}, {3, Qt::Key_Space}};
        for (const auto& [tab, key] : presses) {
            QQuickItem* button = shell.item(QStringLiteral("tabButton%1").arg(tab));
            button->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasActiveFocus());
            QTest::keyClick(shell.window, key);
            QTRY_COMPARE(tabs->property("selectedTab").toInt(), tab);
        }
        return;
    }
    // Loads a window holding a single button of the row's type, substituted for %1 and exposed
    // through the button alias.
    QmlWindow qml;
    QVERIFY(qml.loadData(QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Orvane\n"
                                        "Window { width: 300; height: 120; visible: true\n"
                                        "    property alias button: button\n"
                                        "    %1 { id: button; x: 20; y: 20; text: \"Press\" } }")
                             .arg(type)
                             .toUtf8()));
    QQuickWindow* window = qml.window;
    auto* button = window->property("button").value<QQuickItem*>();
    QVERIFY(button);
    button->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasActiveFocus());
    QSignalSpy clicked(button, SIGNAL(clicked()));
    int expected = 0;
    // Return, Enter and Space must each add exactly one click.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(window, key);
        ++expected;
        QTRY_COMPARE(clicked.count(), expected);
    }
    // A press, an auto-repeat press and a release must add exactly one click, so the repeat is
    // ignored. Space is not part of this loop.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyPress(window, key);
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QGuiApplication::sendEvent(window, &repeat);
        QTest::keyRelease(window, key);
        QCOMPARE(clicked.count(), ++expected);
    }
    // Once disabled, none of the three keys may click.
    button->setEnabled(false);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(window, key);
    // Clicks that should not happen cannot be waited for, so a fixed pause comes before the count
    // is compared.
    QTest::qWait(50);
    QCOMPARE(clicked.count(), expected);
}

void TestShellKeyboard::screenshots() {
    const QString folder = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
    // Skipped unless the folder is set, so normal runs write no files.
    if (folder.isEmpty())
        QSKIP("set ORVNE_SCREENSHOT_DIR to take the screenshots");
    {
        // The first harness is scoped, so it is destroyed before Defaults::resetStandard runs and
        // the second harness is built.
        ShellHarness shell(true);
        QVERIFY(shell.load());
        shell.app.appDelegate()->applicationDidFinishLaunching({shell.window});
        auto* content = shell.window->property("contentItem").value<QQuickItem*>();
        QTRY_COMPARE(content->size(), QSizeF(1000, 700));
        // Returns the result of save, which each call checks with QVERIFY.
        const auto shoot = [&](const QString& name) {
            QTest::qWait(500); // animations settle
            return shell.window->grabWindow().save(folder + QLatin1Char('/') + name);
        };
        // Triggers the action, waits for its alert, saves the picture, then closes the alert and
        // waits until it is gone, so the next shot shows no alert.
        const auto showAlert = [&](const QString& action, const QString& alert,
                                   const QString& name) {
            QMetaObject::invokeMethod(shell.find(action), "trigger");
            QTRY_VERIFY(shell.find(alert)->property("opened").toBool());
            QVERIFY(shoot(name));
            QMetaObject::invokeMethod(shell.find(alert), "close");
            QTRY_VERIFY(!shell.find(alert)->property("visible").toBool());
        };

        QQuickItem* timer = shell.item(QStringLiteral("timerView"));
        QTRY_VERIFY(timer && timer->isVisible() && timer->opacity() == 1);
        QTest::qWait(1500); // the screen's own entrance
        QVERIFY(shoot(QStringLiteral("tab-1-timer.png")));
        QObject* menu = shell.find(QStringLiteral("applicationMenu"));
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(shoot(QStringLiteral("menu-application.png")));
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());

        showAlert(QStringLiteral("aboutAction"), QStringLiteral("aboutDialog"),
                  QStringLiteral("about-dialog.png"));
        showAlert(QStringLiteral("checkForUpdatesAction"), QStringLiteral("updateDialog"),
                  QStringLiteral("update-check-not-configured.png"));

        QVERIFY(clickItem(shell.window, shell.item("tabButton3")));
        QTRY_VERIFY(shell.item("settingsView") && shell.item("settingsView")->isVisible());
        QVERIFY(shoot(QStringLiteral("tab-4-settings.png")));
        // The key-saved alert is driven by the model property: setting it opens the alert, and
        // clearing it comes after the picture.
        shell.find(QStringLiteral("settingsModel"))->setProperty("showingAPIKeyAlert", true);
        QTRY_VERIFY(shell.find(QStringLiteral("apiKeySavedAlert"))->property("opened").toBool());
        QVERIFY(shoot(QStringLiteral("settings-key-saved.png")));
        shell.find(QStringLiteral("settingsModel"))->setProperty("showingAPIKeyAlert", false);

        // The smallest window: the Settings tab scrolls, its scroll bar showing.
        shell.window->resize(shell.window->minimumSize());
        QTRY_COMPARE(content->size(), QSizeF(800, 600));
        QVERIFY(shoot(QStringLiteral("window-minimum-settings.png")));
    }
    // Runs with no harness alive. The next harness, built without true, starts at onboarding.
    Defaults::resetStandard();
    {
        // First start: onboarding, the key typed into the focused field and kept in the keyring.
        ShellHarness first;
        QVERIFY(first.load());
        first.app.appDelegate()->applicationDidFinishLaunching({first.window});
        auto* firstContent = first.window->property("contentItem").value<QQuickItem*>();
        QTRY_COMPARE(firstContent->size(), QSizeF(1000, 700));
        const auto shootFirst = [&](const QString& name) {
            QTest::qWait(800); // the screen's entrance settles
            return first.window->grabWindow().save(folder + QLatin1Char('/') + name);
        };
        QVERIFY(shootFirst(QStringLiteral("onboarding-1-welcome.png")));
        QVERIFY(clickItem(first.window, first.item("forwardButton")));
        QQuickItem* field = first.item(QStringLiteral("apiKeyField"));
        QTRY_VERIFY(field && field->isVisible());
        // The field is clicked before typing, so the keys go to it.
        QVERIFY(clickItem(first.window, field));
        for (const char key : QByteArrayLiteral("AIza-example-key"))
            QTest::keyClick(first.window, key);
        QVERIFY(shootFirst(QStringLiteral("onboarding-2-setup.png")));
        QVERIFY(clickItem(first.window, first.item("forwardButton")));
        // Waits up to 30 seconds rather than the default timeout for the completion alert.
        QTRY_VERIFY_WITH_TIMEOUT(
            first.find(QStringLiteral("setupCompleteAlert"))->property("opened").toBool(), 30000);
        QVERIFY(shootFirst(QStringLiteral("onboarding-3-setup-complete.png")));
    }
}

// Creates the application object and runs every private slot in the order they are declared.
QTEST_MAIN(TestShellKeyboard)
#include "tst_shell_keyboard.moc"
