// The alerts that the window shows as it starts (the data store replaced, the sessions kept by
// the last run), through the real window on a real X server, under a window manager (openbox)
// and without one, typed at through the X server as a keyboard does, and read and pressed over
// the real AT-SPI bus as a screen reader does. Each alert has the keyboard on its button, shows
// it, and keeps the keyboard to itself: Return, Space and Escape answer it, Tab and Shift+Tab
// stay inside it, and what lies behind it cannot be reached, pressed or typed into, by keys or
// over the bus. Once the last is answered the keyboard is where the screen starts it.
#include "Models/FocusSession.h"
#include "Models/HistoryStore.h"
#include "Models/KeptSessions.h"
#include "Platform/Defaults.h"
#include "support/AtSpi.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/ShellHarness.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#if defined(ORVNE_HAS_XTEST)
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#endif

#include <cstdlib>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

#if defined(ORVNE_HAS_XTEST)

// X key symbols of the keys typed.
enum KeySym : xcb_keysym_t {
    SymTab = 0xff09,
    SymReturn = 0xff0d,
    SymEscape = 0xff1b,
    SymShift = 0xffe1,
    SymSpace = 0x20,
    SymK = 0x6b,
};

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

// A keyboard and a pointer on the X server: keys and moves made by the server's XTEST
// extension, so they reach whatever window the server (or its window manager) gives them to.
class XInput {
public:
    explicit XInput(const QString& display)
        : m_connection(xcb_connect(qPrintable(display), nullptr)) {}
    ~XInput() { xcb_disconnect(m_connection); }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    // Presses and releases the key of `symbol`, with Shift held when `shifted`; returns once
    // the server has handed the key on.
    void type(xcb_keysym_t symbol, bool shifted = false) {
        if (shifted)
            fake(XCB_KEY_PRESS, keycode(SymShift));
        fake(XCB_KEY_PRESS, keycode(symbol));
        fake(XCB_KEY_RELEASE, keycode(symbol));
        if (shifted)
            fake(XCB_KEY_RELEASE, keycode(SymShift));
        sync();
    }

    // Moves the pointer to `point` of the screen, as a hand on the mouse does.
    void movePointer(QPoint point) {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(),
                            int16_t(point.x()), int16_t(point.y()), 0);
        sync();
    }

    // Whether a window manager runs: it owns the screen's WM_S0 selection.
    bool hasWindowManager() {
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, 5, "WM_S0"), nullptr));
        if (!atom)
            return false;
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

private:
    xcb_window_t root() const {
        return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    void fake(uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
    // A round trip: every request before it has been carried out.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    xcb_keycode_t keycode(xcb_keysym_t symbol) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count),
            nullptr));
        if (!mapping)
            return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int code = 0; code < count; ++code)
            if (symbols[code * mapping->keysyms_per_keycode] == symbol)
                return xcb_keycode_t(setup->min_keycode + code);
        return 0;
    }

    xcb_connection_t* m_connection;
};

#endif

// Counts the key presses a window is given, Shift aside.
class KeyCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_Shift)
            ++presses;
        return QObject::eventFilter(watched, event);
    }
};

// The AT-SPI path of an item's accessible object, which Qt's bridge names by its id.
QString atSpiPath(QQuickItem* item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? QStringLiteral("/org/a11y/atspi/accessible/") +
                            QString::number(QAccessible::uniqueId(accessible))
                      : QString();
}

// The controls that a screen reader reads as focused (not the window or alert around them).
QList<const AtSpi::Node*> focusedControls(const AtSpi::Tree& tree) {
    return tree.find(
        [](const AtSpi::Node& node) { return node.focused() && !node.actions.isEmpty(); });
}

// The keyboard-focus rings drawn under `root`.
QList<QQuickItem*> focusRingsShown(QQuickItem* root) {
    QList<QQuickItem*> shown;
    if (!root || !root->isVisible())
        return shown;
    if (root->objectName() == QLatin1String("focusFrame"))
        shown.append(root);
    for (QQuickItem* child : root->childItems())
        shown += focusRingsShown(child);
    return shown;
}

QString describe(QQuickItem* item) {
    return item ? QStringLiteral("%1 \"%2\" (%3)")
                      .arg(item->objectName(), item->property("text").toString(),
                           QString::fromLatin1(item->metaObject()->className()))
                : QStringLiteral("nothing");
}

// A popup fully in: open and done fading in.
bool settled(QObject* popup) {
    return popup && popup->property("opened").toBool() &&
           popup->property("opacity").toReal() == 1.0;
}

QString storePath() {
    return Defaults::standardPath();
}

// A store whose every page but one deep inside its history is sound: start reads what it
// needs and takes it into use; the check of the whole file, once the window is up, finds the
// damage and replaces the file. Every connection is closed afterwards.
void storeDamagedDeepInItsHistory() {
    Defaults::resetStandard();
    {
        QList<SessionHistoryEntry> entries;
        const QDateTime first = QDateTime::currentDateTime().addDays(-200);
        for (int i = 0; i < 400; ++i)
            entries.append(
                {.sessionDate = first.addSecs(i * 3600),
                 .goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("goal %1").arg(i),
                                       GoalStatus::completed}},
                 .duration = 1500,
                 .reflection = QStringLiteral("reflection on session %1 ").arg(i).repeated(10)});
        HistoryStore history(storePath());
        QVERIFY(history.append(entries));
    }
    Defaults::resetStandard();
    QVERIFY(damagePageHolding(storePath(), "reflection on session 200 "));
}

// A finished session that the last run kept beside the store when it quit.
void sessionKeptByTheLastRun() {
    const QDateTime now = QDateTime::currentDateTime();
    KeptSessions::Session kept;
    kept.session.goal = QStringLiteral("Kept session");
    kept.session.goals = FocusSession::parseGoals(kept.session.goal);
    kept.session.startTime = now.addSecs(-60);
    kept.session.endTime = now.addSecs(-30);
    kept.session.completed = true;
    kept.details = {.sessionDate = now.addSecs(-30), .goals = kept.session.goals, .duration = 1500};
    QVERIFY(KeptSessions::add(storePath(), kept));
}

} // namespace

class TestStartupAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startupAlertsTakeTheKeyboard_data();
    void startupAlertsTakeTheKeyboard();

private:
    AtSpi::Tree tree();

    QString m_bus;
};

void TestStartupAlerts::initTestCase() {
    QAccessible::setActive(true);
    m_bus = AtSpi::busAddress();
    QVERIFY2(!m_bus.isEmpty(), "no accessibility bus (at-spi2-core, which scripts/deps installs)");
}

AtSpi::Tree TestStartupAlerts::tree() {
    return AtSpi::ownTreeOnceRegistered(m_bus, ORVNE_TEST_PATIENCE_MS);
}

void TestStartupAlerts::startupAlertsTakeTheKeyboard_data() {
    QTest::addColumn<bool>("windowManager");
    // "set-up": a store that is not a database, replaced as it is opened, before the window is
    // made, under the set-up screens; "kept": sessions kept by the last run, saved as the tabs
    // are made; "kept, then damage": those, and then damage that the check of the whole file
    // finds once the window is up, so that the store replaced is said over the tabs first and
    // the sessions kept after it.
    QTest::addColumn<QString>("start");
    // The key that answers each alert in turn.
    QTest::addColumn<QStringList>("answers");
    const QString enter = QStringLiteral("Return");
    const QString space = QStringLiteral("Space");
    const QString escape = QStringLiteral("Escape");
    for (const bool manager : {true, false}) {
        const char* under = manager ? "openbox" : "no window manager";
        QTest::addRow("set-up screens, store replaced, %s", under)
            << manager << "set-up" << QStringList{manager ? enter : space};
        QTest::addRow("tabs, kept sessions, %s", under)
            << manager << "kept" << QStringList{manager ? escape : enter};
        QTest::addRow("tabs, store replaced then kept sessions, %s", under)
            << manager << "kept, then damage"
            << (manager ? QStringList{enter, space} : QStringList{escape, enter});
    }
}

void TestStartupAlerts::startupAlertsTakeTheKeyboard() {
#if !defined(ORVNE_HAS_XTEST)
    QSKIP("built without xcb-xtest (scripts/deps installs libxcb-xtest0-dev)");
#else
    QFETCH(bool, windowManager);
    QFETCH(QString, start);
    QFETCH(QStringList, answers);
    const bool setUp = start == QLatin1String("set-up");
    const QString display = qEnvironmentVariable("DISPLAY");
    XInput input(display);
    QVERIFY(input.isConnected());
    QProcess openbox;
    const auto stopOpenbox = qScopeGuard([&] {
        openbox.terminate();
        openbox.waitForFinished(30000);
    });
    if (windowManager) {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed (scripts/deps installs it)");
        openbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(openbox.waitForStarted(30000));
        QTRY_VERIFY(input.hasWindowManager());
    }
    QVERIFY(input.hasWindowManager() == windowManager);

    ShellHarness shell(!setUp);
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
    if (setUp) {
        // Not a database at all: replaced as it is opened, before the window.
        QVERIFY(writeFile(storePath(), QByteArray(20000, 'x')));
    } else {
        if (start == QLatin1String("kept, then damage"))
            storeDamagedDeepInItsHistory();
        sessionKeptByTheLastRun();
    }
    if (QTest::currentTestFailed())
        return;
    // Every key the window is given is counted, so a key that changes nothing is known to
    // have arrived.
    KeyCounter keys;
    QVERIFY(shell.load());
    shell.window->installEventFilter(&keys);
    input.movePointer(shell.window->geometry().center());
    // The window is on the bus before anything is checked.
    QVERIFY2(tree().error.isEmpty(), "the window is not on the accessibility bus");

    QStringList alerts{QStringLiteral("storeEarlierRunAlert")};
    if (start != QLatin1String("kept"))
        alerts.prepend(QStringLiteral("storeReplacedAlert"));
    if (setUp)
        alerts.removeLast();
    QQuickItem* behind = shell.item(setUp ? "forwardButton" : "startSessionButton");
    QVERIFY(behind);
    const auto sheetOpen = [&] {
        QObject* sheet = shell.find("durationSelectionView");
        return sheet && sheet->property("visible").toBool();
    };
    const QMap<QString, xcb_keysym_t> symbols{{QStringLiteral("Return"), SymReturn},
                                              {QStringLiteral("Space"), SymSpace},
                                              {QStringLiteral("Escape"), SymEscape}};
    QCOMPARE(answers.size(), alerts.size());
    // Types a key and waits until the window has been given it.
    const auto type = [&](xcb_keysym_t symbol, bool shifted = false) {
        const int before = keys.presses;
        input.type(symbol, shifted);
        return QTest::qWaitFor([&] { return keys.presses == before + 1; }, ORVNE_TEST_PATIENCE_MS);
    };
    for (int i = 0; i < alerts.size(); ++i) {
        const QString& name = alerts.at(i);
        QObject* alert = shell.find(name);
        QVERIFY(alert);
        QTRY_VERIFY2(settled(alert), qPrintable(name));
        auto* button = qobject_cast<QQuickItem*>(findIn(alert, "alertButton"));
        QVERIFY(button);
        // Its button has the keyboard, and shows it.
        QTRY_VERIFY2(button->hasActiveFocus(),
                     qPrintable(name + QStringLiteral(": the keyboard is on ") +
                                describe(shell.window->activeFocusItem())));
        QVERIFY2(button->property("visualFocus").toBool(), qPrintable(name));
        // No other ring shows: nothing behind it seems to have the keyboard.
        for (QQuickItem* frame : focusRingsShown(shell.window->contentItem())) {
            auto* target = qobject_cast<QQuickItem*>(frame->property("target").value<QObject*>());
            QVERIFY2(target == button,
                     qPrintable(name + QStringLiteral(": a ring shows on ") + describe(target)));
        }

        // A screen reader finds the button focused, and nothing behind it showing; a press of
        // what lies behind does nothing.
        const AtSpi::Tree walked = tree();
        QVERIFY2(walked.error.isEmpty(), qPrintable(walked.error));
        const QList<const AtSpi::Node*> focused = focusedControls(walked);
        QVERIFY2(focused.size() == 1 && focused.first()->name == textOf(button) &&
                     focused.first()->role == AtSpi::RolePushButton,
                 qPrintable(walked.dump()));
        QVERIFY2(!walked.carries(textOf(behind)), qPrintable(walked.dump()));
        QVERIFY(AtSpi::doAction(m_bus, atSpiPath(behind), QStringLiteral("Press")));
        QVERIFY(!sheetOpen());
        if (setUp)
            QCOMPARE(shell.find("onboardingModel")->property("currentScreen").toInt(), 0);

        // Tab and Shift+Tab stay on it; a letter goes nowhere.
        for (const bool shifted : {false, true}) {
            QVERIFY(type(SymTab, shifted));
            QVERIFY2(button->hasActiveFocus() && button->property("visualFocus").toBool(),
                     qPrintable(describe(shell.window->activeFocusItem())));
        }
        QVERIFY(type(SymK));
        QVERIFY(button->hasActiveFocus());
        QVERIFY(settled(alert));

        // Return, Space or Escape answers it.
        QVERIFY(type(symbols.value(answers.at(i))));
        QTRY_VERIFY2(!alert->property("visible").toBool(),
                     qPrintable(name + QStringLiteral(" not answered by ") + answers.at(i)));
        // Typing on goes nowhere either, also while the next alert comes: the screen behind
        // never takes it.
        QVERIFY(type(SymK));
        QVERIFY(!sheetOpen());
    }
    // None is left, and nothing behind was pressed or typed into.
    for (const QString& name : alerts)
        QTRY_VERIFY2(!shell.find(name)->property("visible").toBool(), qPrintable(name));
    QVERIFY(!sheetOpen());
    if (setUp) {
        QObject* onboarding = shell.find("onboardingModel");
        QCOMPARE(onboarding->property("currentScreen").toInt(), 0);
        QCOMPARE(onboarding->property("apiKey").toString(), QString());
    }

    // The keyboard is where the screen starts it, and shows it.
    QQuickItem* first = shell.item(setUp ? "forwardButton" : "tabButton0");
    QTRY_VERIFY2(first->hasActiveFocus(), qPrintable(describe(shell.window->activeFocusItem())));
    QVERIFY(first->property("visualFocus").toBool());
    const AtSpi::Tree walked = tree();
    const QList<const AtSpi::Node*> focused = focusedControls(walked);
    QVERIFY2(focused.size() == 1 && focused.first()->name == textOf(first),
             qPrintable(walked.dump()));
#endif
}

int main(int argc, char** argv) {
    // Its own processes and ports only, whoever starts it: the private test session.
    enterPrivateTestSession();
    // The window opens on an X server of its own, where the keys come from; the accessibility
    // bridge serves the bus whatever the desktop's settings say.
    VirtualDisplay display;
    if (!display.takeThisProcessWindows())
        return 1;
    QGuiApplication app(argc, argv);
    TestStartupAlerts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_alerts.moc"
