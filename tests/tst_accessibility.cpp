// What a screen reader reads: every screen of the real window, on a real X server, walked
// from the client side over the session's real AT-SPI bus. Every text the eye can read is
// in the tree (as a text of its own, or carried by the name of what holds it), every
// control has a name, and the API key typed into its field never reaches the bus.
#include "Models/HistoryStore.h"
#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Services/GeminiClient.h"
#include "ViewModels/ScheduleViewModel.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Feedback/SessionFeedbackModel.h"
#include "support/AtSpi.h"
#include "support/FakeNotificationCenter.h"
#include "support/KeychainSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/ShellHarness.h"
#include "support/StoreFiles.h"
#include "support/VirtualDisplay.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <csignal>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Chooses a tab and waits until its screen has moved fully in.
bool showTab(ShellHarness& shell, int index) {
    if (!clickItem(shell.window, shell.item(QStringLiteral("tabButton%1").arg(index))))
        return false;
    QQuickItem* tab = shell.item(QStringLiteral("tab-%1").arg(index));
    return tab && QTest::qWaitFor(
                      [&] {
                          return tab->isVisible() && tab->childItems().value(0) &&
                                 tab->childItems().value(0)->x() == 0 &&
                                 tab->childItems().value(0)->opacity() == 1;
                      },
                      ORVNE_TEST_PATIENCE_MS);
}

// Every text on screen for the eye: visible text items with something to read, in item
// order (placeholders of fields included). The label of a button is left out: a screen
// reader reads the button by its name, role and state (a named control is checked apart).
void collectShownTexts(QQuickItem* item, QStringList& texts, QList<QQuickItem*>* items = nullptr) {
    if (!item || !item->isVisible() || qFuzzyIsNull(item->opacity()) ||
        item->inherits("QQuickAbstractButton"))
        return;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString().simplified();
        if (!text.isEmpty()) {
            texts.append(text);
            if (items)
                items->append(item);
        }
    }
    for (QQuickItem* child : item->childItems())
        collectShownTexts(child, texts, items);
}

// Where an item is, for failure messages: its named ancestors.
QString placeOf(QQuickItem* item) {
    QStringList names;
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (!up->objectName().isEmpty())
            names.prepend(up->objectName());
    return names.join(QLatin1Char('/'));
}

// AT-SPI roles of controls a user operates (Qt's names for them).
bool isControl(const AtSpi::Node& node) {
    static const QStringList roles{QStringLiteral("push button"), QStringLiteral("toggle button"),
                                   QStringLiteral("check box"),   QStringLiteral("radio button"),
                                   QStringLiteral("page tab"),    QStringLiteral("text"),
                                   QStringLiteral("entry"),       QStringLiteral("password text"),
                                   QStringLiteral("combo box"),   QStringLiteral("spin button"),
                                   QStringLiteral("slider"),      QStringLiteral("menu item"),
                                   QStringLiteral("link")};
    return node.role == AtSpi::RolePasswordText || roles.contains(node.roleName);
}

// A popup fully in: open and done fading in.
bool settled(QObject* popup) {
    return popup && popup->property("opened").toBool() &&
           popup->property("opacity").toReal() == 1.0;
}

const QString kKey = QStringLiteral("AIzaTest-Key_0123456789");

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void apiKeyFieldIsNamedAndNeverReadsOutTheKey_data();
    void apiKeyFieldIsNamedAndNeverReadsOutTheKey();
    void applicationQuitsCleanlyWhileAScreenReaderListens();
    void onboardingIsReadable();
    void timerAndItsSheetsAreReadable();
    void insightsIsReadable();
    void historyAndItsSheetsAreReadable();
    void settingsIsReadable();
    void scheduleAndItsSheetAreReadable();
    void storeNoticesAreReadable();

private:
    // The tree once this process is registered on the bus.
    AtSpi::Tree tree();
    // Every text the window shows is in the tree, and every control there has a name.
    // `mustShow` is a text the screen shows: the check waits for it to be drawn.
    void expectReadable(QQuickWindow* window, const QString& screen, const QString& mustShow);

    QString m_bus;
};

void TestAccessibility::initTestCase() {
    m_bus = AtSpi::busAddress();
    QVERIFY2(!m_bus.isEmpty(), "no accessibility bus (at-spi2-core, which scripts/deps installs)");
}

AtSpi::Tree TestAccessibility::tree() {
    AtSpi::Tree walked;
    // The bridge registers the application a moment after the bus appears.
    (void)QTest::qWaitFor(
        [&] {
            walked = AtSpi::ownTree(m_bus);
            return walked.error.isEmpty();
        },
        ORVNE_TEST_PATIENCE_MS);
    return walked;
}

void TestAccessibility::expectReadable(QQuickWindow* window, const QString& screen,
                                       const QString& mustShow) {
    QStringList shown;
    QList<QQuickItem*> items;
    (void)QTest::qWaitFor(
        [&] {
            shown.clear();
            items.clear();
            collectShownTexts(window->contentItem(), shown, &items);
            return shown.contains(mustShow);
        },
        ORVNE_TEST_PATIENCE_MS);
    QVERIFY2(shown.contains(mustShow),
             qPrintable(screen + QStringLiteral(" shows: ") + shown.join(QStringLiteral(", "))));
    const AtSpi::Tree walked = tree();
    QVERIFY2(walked.error.isEmpty(), qPrintable(walked.error));
    // A text that changed while the tree was read (the countdown) is checked on its own.
    QStringList after;
    collectShownTexts(window->contentItem(), after);
    QStringList missing;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (after.contains(shown.at(i)) && !walked.carries(shown.at(i)))
            missing.append(
                QStringLiteral("\"%1\" (%2)").arg(shown.at(i).left(80), placeOf(items.at(i))));
    QStringList unnamed;
    for (const AtSpi::Node* node : walked.find([](const AtSpi::Node& node) {
             return node.showing() && isControl(node) && node.name.trimmed().isEmpty();
         }))
        unnamed.append(
            QStringLiteral("%1 %2 (%3)").arg(node->roleName, node->path, node->description));
    QVERIFY2(missing.isEmpty() && unnamed.isEmpty(),
             qPrintable(QStringLiteral("%1: not in the tree: %2\nunnamed controls: %3\n%4")
                            .arg(screen, missing.join(QStringLiteral(", ")),
                                 unnamed.join(QStringLiteral(", ")), walked.dump())));
}

void TestAccessibility::onboardingIsReadable() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.item("forwardButton") && shell.item("forwardButton")->isVisible());
    expectReadable(shell.window, QStringLiteral("welcome"), QStringLiteral("ORVNE"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QTRY_VERIFY(shell.item("setupScreen")->opacity() == 1.0 &&
                !shell.item("welcomeScreen")->isVisible());
    expectReadable(shell.window, QStringLiteral("set-up"), QStringLiteral("Complete Setup"));
}

void TestAccessibility::timerAndItsSheetsAreReadable() {
    ShellHarness shell(true);
    LoopbackHttpServer service;
    QVERIFY(KeychainWait::save(QStringLiteral("GeminiAPIKey"), kKey).ok());
    Defaults::standard().set(GeminiClient::baseURLKey, service.baseUrl());
    service.respond(
        200, R"({"candidates":[{"content":{"parts":[{"text":"### Session Feedback\n\n)"
             R"(**Overall Assessment:** Good focus.\n\n**Patterns Observed:** Strong )"
             R"(execution.\n**Advice:**\n- Take short breaks\n**Motivation:** Keep going."}]}}]})");
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.item("setupLayout") && shell.item("setupLayout")->isVisible());
    expectReadable(shell.window, QStringLiteral("timer set-up"), QStringLiteral("Session Setup"));
    if (QTest::currentTestFailed())
        return;

    QVERIFY(clickItem(shell.window, shell.item("startSessionButton")));
    QObject* durations = shell.find("durationSelectionView");
    QTRY_VERIFY(settled(durations));
    expectReadable(shell.window, QStringLiteral("duration sheet"),
                   QStringLiteral("Select Session Duration"));
    if (QTest::currentTestFailed())
        return;

    QVERIFY(
        clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(durations, "continueButton"))));
    QObject* notes = shell.find("sessionNotesView");
    QTRY_VERIFY(settled(notes));
    expectReadable(shell.window, QStringLiteral("goal sheet"), QStringLiteral("Session Goal"));
    if (QTest::currentTestFailed())
        return;

    auto* goals = qobject_cast<QQuickItem*>(findIn(notes, "goalEditor"));
    QVERIFY(clickItem(shell.window, goals));
    QTRY_VERIFY(goals->hasActiveFocus());
    for (QChar c : QStringLiteral("Write report, Review PR"))
        QTest::keyClick(shell.window, c.toLatin1());
    auto* start = qobject_cast<QQuickItem*>(findIn(notes, "goalStartButton"));
    QTRY_VERIFY(start->isEnabled());
    QVERIFY(clickItem(shell.window, start));
    QTRY_VERIFY(shell.item("runningLayout")->isVisible() && !notes->property("visible").toBool());
    expectReadable(shell.window, QStringLiteral("timer running"), QStringLiteral("⏱️ Session"));
    if (QTest::currentTestFailed())
        return;
    // The countdown is named by the time it shows: a time between the ones shown before
    // and after the tree was read (it counts down meanwhile).
    const QString before = textOf(shell.find("timeText"));
    const AtSpi::Tree running = tree();
    const QString after = textOf(shell.find("timeText"));
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    QVERIFY2(!running
                  .find([&](const AtSpi::Node& node) {
                      return node.showing() && clock.match(node.name).hasMatch() &&
                             node.name <= before && node.name >= after;
                  })
                  .isEmpty(),
             qPrintable(running.dump()));

    QVERIFY(clickItem(shell.window, shell.item("stopButton")));
    QObject* reflection = shell.find("sessionReflectionView");
    QTRY_VERIFY(settled(reflection));
    expectReadable(shell.window, QStringLiteral("reflection sheet"), QStringLiteral("Review PR"));
    if (QTest::currentTestFailed())
        return;

    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(findIn(reflection, "goalRow0"),
                                                                     "option-completed"))));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(findIn(reflection, "goalRow1"),
                                                                     "option-not_completed"))));
    auto* editor = qobject_cast<QQuickItem*>(findIn(reflection, "reflectionTextArea"));
    QVERIFY(clickItem(shell.window, editor));
    QTRY_VERIFY(editor->hasActiveFocus());
    for (QChar c : QStringLiteral("A steady morning"))
        QTest::keyClick(shell.window, c.toLatin1());
    auto* complete = qobject_cast<QQuickItem*>(findIn(reflection, "completeReflectionButton"));
    QTRY_VERIFY(complete->isEnabled());
    QVERIFY(clickItem(shell.window, complete));
    QObject* feedback = shell.find("sessionFeedbackView");
    QTRY_VERIFY(settled(feedback));
    auto* model = feedback->property("model").value<SessionFeedbackModel*>();
    QTRY_VERIFY(!model->isLoadingFeedback());
    QVERIFY(!model->hasFeedbackError());
    expectReadable(shell.window, QStringLiteral("feedback sheet"), QStringLiteral("Good focus."));
}

void TestAccessibility::insightsIsReadable() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QVERIFY(showTab(shell, 1));
    QObject* insights = shell.find("insightsView");
    QTRY_VERIFY(insights->property("model").value<QObject*>()->property("ready").toBool());
    expectReadable(shell.window, QStringLiteral("insights"), QStringLiteral("Current Streak"));
}

void TestAccessibility::historyAndItsSheetsAreReadable() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QVERIFY(showTab(shell, 2));
    QObject* history = shell.find("historyView");
    QObject* model = history->property("model").value<QObject*>();
    QTRY_VERIFY(model->property("ready").toBool() && !model->property("isEmpty").toBool());
    // The sample entries' feedback, one section opened.
    auto* header = shell.item("sectionHeader");
    QTRY_VERIFY(header && header->isVisible());
    QVERIFY(clickItem(shell.window, header));
    auto* content = qobject_cast<QQuickItem*>(findIn(header->parentItem(), "sectionContent"));
    QTRY_VERIFY(content && content->isVisible() && content->opacity() == 1.0);
    expectReadable(shell.window, QStringLiteral("history"), QStringLiteral("Session History"));
    if (QTest::currentTestFailed())
        return;

    // The reflection editor and the export sheet, which no screen presents.
    for (const char* sheet : {"EditReflectionSheet { reflection: \"A steady morning\"; "
                              "sessionDate: new Date(2026, 2, 4, 10, 30) }",
                              "ExportSheet { text: \"# Focus sessions\\n\\nA steady morning\" }"}) {
        QQmlComponent component(&shell.engine);
        component.setData(QByteArray("import QtQuick\nimport Orvane\n") + sheet, QUrl());
        QObject* popup = component.beginCreate(shell.engine.rootContext());
        QVERIFY2(popup, qPrintable(component.errorString()));
        popup->setParent(shell.window->contentItem());
        popup->setProperty("parent", QVariant::fromValue(shell.window->contentItem()));
        component.completeCreate();
        popup->setProperty("presented", true);
        QTRY_VERIFY(settled(popup));
        const QString name = QString::fromLatin1(sheet).section(QLatin1Char(' '), 0, 0);
        expectReadable(shell.window, name,
                       name == QStringLiteral("ExportSheet")
                           ? QStringLiteral("Export Session History")
                           : QStringLiteral("Edit Reflection"));
        popup->setProperty("presented", false);
        QTRY_VERIFY(!popup->property("visible").toBool());
        delete popup;
        if (QTest::currentTestFailed())
            return;
    }
}

void TestAccessibility::settingsIsReadable() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QVERIFY(showTab(shell, 3));
    expectReadable(shell.window, QStringLiteral("settings"), QStringLiteral("Server Status"));
}

void TestAccessibility::scheduleAndItsSheetAreReadable() {
    // Assistive technology hears of no changes while the screen is torn down, as at quit.
    const auto unsilence = qScopeGuard([] { Accessibility::setSilenced(false); });
    ScopedDataHome home;
    ManualClock clock(QDateTime(QDate(2026, 3, 11), QTime(10, 0)));
    FakeNotificationCenter centre;
    centre.answerAtOnce = true;
    ScheduleViewModel scheduler(clock, Defaults::standard(), centre);
    scheduler.setSelectedDate(clock.now());
    scheduler.setSelectedTime(clock.now().addSecs(3600));
    scheduler.setGoalText(QStringLiteral("Draft the proposal"));
    scheduler.addGoal();

    QmlWindow qml;
    const auto silence = qScopeGuard([] { Accessibility::setSilenced(true); });
    QVERIFY(qml.loadItem(QStringLiteral("Views/Schedule/ScheduleView.qml"),
                         {{QStringLiteral("scheduleViewModel"), QVariant::fromValue(&scheduler)}},
                         QSize(1000, 700)));
    expectReadable(qml.window, QStringLiteral("schedule"), QStringLiteral("Draft the proposal"));
    if (QTest::currentTestFailed())
        return;

    QVERIFY(clickItem(qml.window, qobject_cast<QQuickItem*>(findIn(qml.root(), "newGoalButton"))));
    QObject* sheet = nullptr;
    QTRY_VERIFY(settled(sheet = findIn(qml.root(), "addGoalSheet")));
    expectReadable(qml.window, QStringLiteral("new goal sheet"),
                   QStringLiteral("Schedule a focus session"));
}

// The notice that stays while the store cannot save, with Try Again; and the History tab while
// an older history is moved (another program keeps the file's write lock, so it waits).
void TestAccessibility::storeNoticesAreReadable() {
    ShellHarness shell(true);
    QJsonArray array;
    SessionHistoryEntry entry;
    entry.sessionDate = QDateTime::currentDateTime();
    entry.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("Older goal"), {}}};
    entry.duration = 1500;
    array.append(entry.toJson());
    QVERIFY(
        Defaults::standard().set(QStringLiteral("SessionHistory"), QJsonDocument(array).toJson()));
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    StoreLockHolder lock(Defaults::standardPath(), StoreLockHolder::Write);
    QVERIFY(lock.isLocked());
    QVERIFY(showTab(shell, 2));
    QTRY_VERIFY(shell.item("historyMoveNotice") && shell.item("historyMoveNotice")->isVisible());
    expectReadable(shell.window, QStringLiteral("history being moved"),
                   QStringLiteral("Updating your session history"));
    lock.release();
    QTRY_VERIFY(!shell.item("historyMoveNotice")->isVisible());
    if (QTest::currentTestFailed())
        return;

    Defaults::standard().reportFailure(QStringLiteral("it could not be written (disk full)"));
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY(alert->property("visible").toBool());
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!alert->property("visible").toBool());
    expectReadable(shell.window, QStringLiteral("store notice"),
                   QStringLiteral("ORVNE Is Not Saving"));
    const AtSpi::Tree walked = tree();
    QVERIFY(!walked
                 .find([](const AtSpi::Node& node) {
                     return node.showing() && node.role == AtSpi::RolePushButton &&
                            node.name == QStringLiteral("Try Again");
                 })
                 .isEmpty());
}

void TestAccessibility::apiKeyFieldIsNamedAndNeverReadsOutTheKey_data() {
    QTest::addColumn<bool>("onboarding");
    QTest::newRow("onboarding") << true;
    QTest::newRow("settings") << false;
}

void TestAccessibility::apiKeyFieldIsNamedAndNeverReadsOutTheKey() {
    QFETCH(bool, onboarding);
    const QString key = QStringLiteral("AIzaHidden-Key_0123456789");
    ShellHarness shell(!onboarding);
    QVERIFY(shell.load());
    if (onboarding) {
        QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
        QTRY_VERIFY(shell.item("setupScreen")->isVisible());
    } else {
        QVERIFY(showTab(shell, 3));
    }
    const QString screen = onboarding ? QStringLiteral("setupScreen") : QStringLiteral("tab-3");
    auto* field = qobject_cast<QQuickItem*>(shell.findInside(screen, "apiKeyField"));
    auto* eye = qobject_cast<QQuickItem*>(shell.findInside(screen, "eyeButton"));
    QVERIFY(field && eye);

    // A screen reader listening to every event while the key is typed.
    AtSpi::EventRecorder events(m_bus);
    QTRY_VERIFY(events.isListening());
    QVERIFY(clickItem(shell.window, field));
    QTRY_VERIFY(field->hasActiveFocus());
    QTRY_VERIFY(!events.events().isEmpty()); // the application sends to the listener
    for (QChar c : key)
        QTest::keyClick(shell.window, c.toLatin1());
    QTRY_COMPARE(field->property("text").toString(), key);

    AtSpi::Tree walked = tree();
    QVERIFY2(walked.error.isEmpty(), qPrintable(walked.error));
    // The field, not its label, which reads the same name as a static text.
    const auto named = [](const QString& name) {
        return [name](const AtSpi::Node& node) {
            return node.name == name && node.role != AtSpi::RoleLabel &&
                   node.interfaces.contains("org.a11y.atspi.Text");
        };
    };
    QList<const AtSpi::Node*> fields = walked.find(named(QStringLiteral("API Key")));
    QVERIFY2(fields.size() == 1, qPrintable(walked.dump()));
    QVERIFY(fields.first()->showing());
    QCOMPARE(fields.first()->role, quint32(AtSpi::RolePasswordText));
    QCOMPARE(fields.first()->description, QStringLiteral("Enter your Gemini API key"));
    QCOMPARE(fields.first()->text, QString(key.size(), QChar(0x2022)));
    // Nothing on the bus holds the key: no name, description or text, no event.
    QVERIFY2(!walked.carries(key, true), qPrintable(walked.dump()));
    for (const QString& event : events.events())
        QVERIFY2(!event.contains(key), qPrintable(event));

    // Shown in clear, the field reads what the eye reads; its name stays.
    QVERIFY(clickItem(shell.window, eye));
    QTRY_COMPARE(field->property("echoMode").toInt(), 0);
    walked = tree();
    fields = walked.find(named(QStringLiteral("API Key")));
    QCOMPARE(fields.size(), 1);
    QCOMPARE(fields.first()->role, quint32(AtSpi::RoleText));
    QCOMPARE(fields.first()->text, key);
}

void TestAccessibility::applicationQuitsCleanlyWhileAScreenReaderListens() {
    // Qt's bridge crashed tearing down the menu bar while a listener was registered.
    AtSpi::EventRecorder events(m_bus);
    QTRY_VERIFY(events.isListening());
    ScopedDataHome home;
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    application.setProcessEnvironment(environment);
    application.setWorkingDirectory(home.path());
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start(QStringLiteral(ORVNE_BINARY_DIR "/src/ORVNE"), {});
    QVERIFY(application.waitForStarted(60000));
    AtSpi::Tree walked;
    QTRY_VERIFY2(
        (walked = AtSpi::treeOf(m_bus, application.processId())).error.isEmpty() &&
            !walked
                 .find([](const AtSpi::Node& node) { return node.name == QStringLiteral("Next"); })
                 .isEmpty(),
        qPrintable(walked.error));

    ::kill(pid_t(application.processId()), SIGTERM);
    QTRY_COMPARE(application.state(), QProcess::NotRunning);
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QCOMPARE(application.exitCode(), 0);
}

int main(int argc, char** argv) {
    // The accessibility bridge runs on X11: the window opens on an X server of its own, and
    // the bridge serves the accessibility bus whatever the desktop's settings say.
    VirtualDisplay display;
    if (display.name().isEmpty()) {
        qCritical("Xvfb did not start (scripts/deps installs it)");
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    TestAccessibility test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
