// What a screen reader reads: every screen of the real window, on a real X server, walked
// from the client side over the session's real AT-SPI bus. Every text the eye can read is
// in the tree (as a text of its own, or carried by the name of what holds it), every
// control has a name, and the API key typed into its field never reaches the bus.
#include "Models/HistoryStore.h"
#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Services/GeminiClient.h"
#include "Styling/EditorText.h"
#include "ViewModels/ScheduleViewModel.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Feedback/SessionFeedbackModel.h"
#include "Views/Shell/StoreInUse.h"
#include "support/AtSpi.h"
#include "support/FakeNotificationCenter.h"
#include "support/KeychainSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/ShellHarness.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

#include <QClipboard>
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
    // What an open sheet or alert covers is out of the tree on purpose (checked apart).
    if (!Accessibility::isReachable(item) && !item->inherits("QQuickOverlay") &&
        item != item->window()->contentItem())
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

// The path of the one showing control called `name`, empty when there is none or more.
QString pathOf(const AtSpi::Tree& tree, const QString& name) {
    const QList<const AtSpi::Node*> found = tree.find([&](const AtSpi::Node& node) {
        return node.name == name && isControl(node) && node.showing();
    });
    return found.size() == 1 ? found.first()->path : QString();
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
    void eachStepOfASessionLeavesTheKeyboardOnAControlInView();
    void insightsIsReadable();
    void historyAndItsSheetsAreReadable();
    void settingsIsReadable();
    void scheduleAndItsSheetAreReadable();
    void storeInUseAlertIsReadableAndQuits();
    void timerSheetsLeaveOnlyTheTopmostReachable();
    void alertsLeaveOnlyThemselvesReachable();
    void storeNoticesAreReadable();
    void quitQuestionIsReadableAndAnswered();
    void editorsOverALongStoredTextShowWhatTheyHold();

private:
    // The tree once this process is registered on the bus.
    AtSpi::Tree tree();
    // Every text the window shows is in the tree, and every control there has a name.
    // `mustShow` is a text the screen shows: the check waits for it to be drawn.
    void expectReadable(QQuickWindow* window, const QString& screen, const QString& mustShow);
    // The tree while the sheet or alert that shows `title` is the topmost: the window holds
    // that one layer and nothing it covers, and each of `controls` (a name and whether it is
    // enabled) is there, showing, with that enabled state.
    void expectTopmost(const QString& title, const QList<std::pair<QString, bool>>& controls,
                       AtSpi::Tree* walked = nullptr);
    // The one control a screen reader hears as focused once it is called `name` (any name,
    // when empty), and where it lies in the window.
    const AtSpi::Node* expectFocused(const QString& name, AtSpi::Tree& walked);
    // Presses a control over the bus, as a screen reader does.
    bool press(const QString& path) {
        return AtSpi::doAction(m_bus, path, QStringLiteral("Press"));
    }

    QString m_bus;
};

void TestAccessibility::initTestCase() {
    m_bus = AtSpi::busAddress();
    QVERIFY2(!m_bus.isEmpty(), "no accessibility bus (at-spi2-core, which scripts/deps installs)");
}

AtSpi::Tree TestAccessibility::tree() {
    return AtSpi::ownTreeOnceRegistered(m_bus, ORVNE_TEST_PATIENCE_MS);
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

void TestAccessibility::expectTopmost(const QString& title,
                                      const QList<std::pair<QString, bool>>& controls,
                                      AtSpi::Tree* out) {
    const AtSpi::Tree walked = tree();
    if (out)
        *out = walked;
    QVERIFY2(walked.error.isEmpty(), qPrintable(walked.error));
    // Under the application its window, under the window the one layer: everything else
    // in the tree lies within that layer.
    const auto atDepth = [&](int depth) {
        return walked.find([depth](const AtSpi::Node& node) { return node.depth == depth; });
    };
    const QList<const AtSpi::Node*> layers = atDepth(2);
    QVERIFY2(
        atDepth(1).size() == 1 && layers.size() == 1 &&
            layers.first()->roleName == QLatin1String("dialog") && walked.carries(title),
        qPrintable(title + QStringLiteral(" is not the window's only layer:\n") + walked.dump()));
    for (const auto& [name, enabled] : controls) {
        const QList<const AtSpi::Node*> found = walked.find([&](const AtSpi::Node& node) {
            return node.name == name && isControl(node) && node.showing();
        });
        QVERIFY2(!found.isEmpty(),
                 qPrintable(name + QStringLiteral(" missing:\n") + walked.dump()));
        for (const AtSpi::Node* node : found)
            QVERIFY2(node->enabled() == enabled,
                     qPrintable(QStringLiteral("%1 reads %2:\n%3")
                                    .arg(name,
                                         node->enabled() ? QStringLiteral("enabled")
                                                         : QStringLiteral("disabled"),
                                         walked.dump())));
    }
}

const AtSpi::Node* TestAccessibility::expectFocused(const QString& name, AtSpi::Tree& walked) {
    QList<const AtSpi::Node*> focused;
    const auto matches = [&](const AtSpi::Node& node) {
        return node.focused() && isControl(node) &&
               (name.isEmpty() || node.name.compare(name, Qt::CaseInsensitive) == 0);
    };
    // The bus hears of the focus a moment after the window moved it.
    (void)QTest::qWaitFor(
        [&] {
            walked = tree();
            focused = walked.find(matches);
            return focused.size() == 1;
        },
        ORVNE_TEST_PATIENCE_MS);
    if (focused.size() != 1) {
        const QString message =
            QStringLiteral("not one focused control called \"%1\":\n%2").arg(name, walked.dump());
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        return nullptr;
    }
    return focused.first();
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

// Where the keyboard starts after each step of a session, as a screen reader hears it, in
// the smallest window: on Pause once the countdown runs, on a control the feedback sheet
// shows, and on "Start Session" once the session is finished; each with its focus ring
// drawn, and lying whole in what the window shows.
void TestAccessibility::eachStepOfASessionLeavesTheKeyboardOnAControlInView() {
    ShellHarness shell(true);
    LoopbackHttpServer service;
    QVERIFY(KeychainWait::save(QStringLiteral("GeminiAPIKey"), kKey).ok());
    Defaults::standard().set(GeminiClient::baseURLKey, service.baseUrl());
    service.respond(
        200, R"({"candidates":[{"content":{"parts":[{"text":"### Session Feedback\n\n)"
             R"(**Overall Assessment:** Good focus.\n\n**Patterns Observed:** Strong )"
             R"(execution.\n**Advice:**\n- Take short breaks\n**Motivation:** Keep going."}]}}]})");
    QVERIFY(shell.load());
    shell.window->resize(shell.window->minimumSize());
    QTRY_COMPARE(shell.window->size(), shell.window->minimumSize());
    QTRY_VERIFY(shell.item("setupLayout") && shell.item("setupLayout")->isVisible());

    // What the window shows of an item: the window, less what its clipping ancestors cut.
    const auto shownArea = [&](QQuickItem* item) {
        QRectF area(QPointF(0, 0), shell.window->size());
        for (QQuickItem* up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
            if (up->clip())
                area &= up->mapRectToScene(up->boundingRect());
        return area.toAlignedRect();
    };
    // The focused control is `expected` (any control when null), shows its ring, and lies
    // whole in what the window shows, read over the bus.
    const auto expectStart = [&](const QString& step, QQuickItem* expected) {
        QQuickItem* focused = nullptr;
        QTRY_VERIFY2(
            (focused = shell.window->activeFocusItem()) &&
                (expected ? focused == expected : focused->inherits("QQuickAbstractButton")),
            qPrintable(step + QStringLiteral(": the keyboard is on ") +
                       (focused ? placeOf(focused) : QStringLiteral("nothing"))));
        QVERIFY2(focused->property("visualFocus").toBool(), qPrintable(step));
        AtSpi::Tree walked;
        const AtSpi::Node* node = expectFocused(focused->property("text").toString(), walked);
        if (!node)
            return;
        const QRect area = shownArea(focused);
        QVERIFY2(!node->extents.isEmpty() && area.contains(node->extents),
                 qPrintable(QStringLiteral("%1: \"%2\" at (%3, %4) %5×%6, the window shows "
                                           "(%7, %8) %9×%10 of it")
                                .arg(step, node->name)
                                .arg(node->extents.x())
                                .arg(node->extents.y())
                                .arg(node->extents.width())
                                .arg(node->extents.height())
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height())));
    };

    QVERIFY(clickItem(shell.window, shell.item("startSessionButton")));
    QObject* durations = shell.find("durationSelectionView");
    QTRY_VERIFY(settled(durations));
    QVERIFY(
        clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(durations, "continueButton"))));
    QObject* notes = shell.find("sessionNotesView");
    QTRY_VERIFY(settled(notes));
    QTRY_VERIFY(qobject_cast<QQuickItem*>(findIn(notes, "goalEditor"))->hasActiveFocus());
    for (QChar c : QStringLiteral("Write report"))
        QTest::keyClick(shell.window, c.toLatin1());
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(notes, "goalStartButton"))));
    QTRY_VERIFY(shell.item("runningLayout")->isVisible() && !notes->property("visible").toBool());
    expectStart(QStringLiteral("countdown"), shell.item("pauseButton"));
    if (QTest::currentTestFailed())
        return;

    QVERIFY(clickItem(shell.window, shell.item("stopButton")));
    QObject* reflection = shell.find("sessionReflectionView");
    QTRY_VERIFY(settled(reflection));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(findIn(reflection, "goalRow0"),
                                                                     "option-completed"))));
    auto* complete = qobject_cast<QQuickItem*>(findIn(reflection, "completeReflectionButton"));
    QTRY_VERIFY(complete->isEnabled());
    QVERIFY(clickItem(shell.window, complete));
    QObject* feedback = shell.find("sessionFeedbackView");
    QTRY_VERIFY(settled(feedback));
    auto* model = feedback->property("model").value<SessionFeedbackModel*>();
    QTRY_VERIFY(!model->isLoadingFeedback());
    QVERIFY(!model->hasFeedbackError());
    expectStart(QStringLiteral("feedback sheet"), nullptr);
    if (QTest::currentTestFailed())
        return;
    // A control below what the sheet shows comes into view as the keyboard reaches it.
    auto* edit = qobject_cast<QQuickItem*>(findIn(feedback, "editReflectionButton"));
    for (int i = 0; i < 4 && shell.window->activeFocusItem() != edit; ++i)
        QTest::keyClick(shell.window, Qt::Key_Tab);
    expectStart(QStringLiteral("feedback sheet, tabbed to Edit"), edit);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(feedback, "finishButton"))));
    QTRY_VERIFY(shell.item("setupLayout")->isVisible() && !feedback->property("visible").toBool());
    expectStart(QStringLiteral("session finished"), shell.item("startSessionButton"));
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

// Each sheet of a session in turn, read and pressed over the bus: only the topmost sheet is
// in the tree, each of its controls with the enabled state it is drawn with, and what it
// covers (the tabs, the Timer tab, the reflection sheet under the feedback sheet) cannot
// be pressed.
void TestAccessibility::timerSheetsLeaveOnlyTheTopmostReachable() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.item("setupLayout") && shell.item("setupLayout")->isVisible());
    QObject* content = shell.find("contentView");
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    AtSpi::Tree walked = tree();
    const QString settingsTab = pathOf(walked, QStringLiteral("Settings"));
    const QString startSession = pathOf(walked, QStringLiteral("Start Session"));
    QVERIFY2(!settingsTab.isEmpty() && !startSession.isEmpty(), qPrintable(walked.dump()));

    // The duration sheet, with custom minutes it refuses: "Set" is disabled.
    QVERIFY(press(startSession));
    QObject* durations = shell.find("durationSelectionView");
    QTRY_VERIFY(settled(durations));
    QVERIFY(clickItem(shell.window,
                      qobject_cast<QQuickItem*>(findIn(durations, "customDurationButton"))));
    auto* minutes = qobject_cast<QQuickItem*>(findIn(durations, "customDurationField"));
    QTRY_VERIFY(minutes->isVisible());
    QVERIFY(clickItem(shell.window, minutes));
    QTRY_VERIFY(minutes->hasActiveFocus());
    QTest::keyClick(shell.window, '4');
    auto* set = qobject_cast<QQuickItem*>(findIn(durations, "setCustomDurationButton"));
    QTRY_VERIFY(!set->isEnabled());
    expectTopmost(QStringLiteral("Select Session Duration"), {{QStringLiteral("Set"), false},
                                                              {QStringLiteral("Continue"), true},
                                                              {QStringLiteral("Close"), true}});
    if (QTest::currentTestFailed())
        return;
    // The tabs beneath it are out of reach.
    QVERIFY(press(settingsTab));
    QCOMPARE(content->property("selectedTab").toInt(), 0);

    // The goal sheet: "Start session" is disabled while the goal is empty.
    QVERIFY(
        clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(durations, "continueButton"))));
    QObject* notes = shell.find("sessionNotesView");
    QTRY_VERIFY(settled(notes));
    expectTopmost(QStringLiteral("Session Goal"), {{QStringLiteral("Start session"), false}});
    if (QTest::currentTestFailed())
        return;
    auto* goals = qobject_cast<QQuickItem*>(findIn(notes, "goalEditor"));
    QVERIFY(clickItem(shell.window, goals));
    QTRY_VERIFY(goals->hasActiveFocus());
    for (QChar c : QStringLiteral("Write report, Review PR"))
        QTest::keyClick(shell.window, c.toLatin1());
    auto* start = qobject_cast<QQuickItem*>(findIn(notes, "goalStartButton"));
    QTRY_VERIFY(start->isEnabled());
    expectTopmost(QStringLiteral("Session Goal"), {{QStringLiteral("Start session"), true}});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(clickItem(shell.window, start));
    QTRY_VERIFY(shell.item("runningLayout")->isVisible() && !notes->property("visible").toBool());

    // The reflection sheet: "Complete reflection" is disabled until every goal is rated.
    walked = tree();
    const QString stop = pathOf(walked, QStringLiteral("Stop"));
    QVERIFY2(!stop.isEmpty(), qPrintable(walked.dump()));
    QVERIFY(press(stop));
    QObject* reflection = shell.find("sessionReflectionView");
    QTRY_VERIFY(settled(reflection));
    expectTopmost(QStringLiteral("How did you do with your goals?"),
                  {{QStringLiteral("Complete reflection"), false}, {QStringLiteral("Close"), true}},
                  &walked);
    if (QTest::currentTestFailed())
        return;
    const QString reflectionClose = pathOf(walked, QStringLiteral("Close"));
    QVERIFY(!reflectionClose.isEmpty());
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(findIn(reflection, "goalRow0"),
                                                                     "option-completed"))));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(findIn(reflection, "goalRow1"),
                                                                     "option-not_completed"))));
    auto* complete = qobject_cast<QQuickItem*>(findIn(reflection, "completeReflectionButton"));
    QTRY_VERIFY(complete->isEnabled());
    expectTopmost(QStringLiteral("How did you do with your goals?"),
                  {{QStringLiteral("Complete reflection"), true}}, &walked);
    if (QTest::currentTestFailed())
        return;
    const QString reflectionEditor = pathOf(walked, QStringLiteral("Reflection"));
    QVERIFY2(!reflectionEditor.isEmpty(), qPrintable(walked.dump()));
    auto* editor = qobject_cast<QQuickItem*>(findIn(reflection, "reflectionTextArea"));
    const QString reflected = editor->property("text").toString();

    // The feedback sheet over it: the reflection sheet is gone from the tree, and its
    // "Close", which would end the session without its feedback, cannot be pressed; its
    // editor, reached through the reference taken before, takes neither the focus nor keys.
    QVERIFY(press(pathOf(walked, QStringLiteral("Complete reflection"))));
    QObject* feedback = shell.find("sessionFeedbackView");
    QTRY_VERIFY(settled(feedback));
    expectTopmost(QStringLiteral("Session Feedback"),
                  {{QStringLiteral("Finish session"), true}, {QStringLiteral("Close"), true}},
                  &walked);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!walked.carries(QStringLiteral("How did you do with your goals?")) &&
                 walked
                     .find([](const AtSpi::Node& node) {
                         return node.name == QLatin1String("Complete reflection");
                     })
                     .isEmpty(),
             qPrintable(walked.dump()));
    QVERIFY(press(reflectionClose));
    QVERIFY(press(settingsTab));
    QVERIFY(AtSpi::doAction(m_bus, reflectionEditor, QStringLiteral("SetFocus")));
    QVERIFY(!editor->hasActiveFocus());
    for (QChar c : QStringLiteral("typed"))
        QTest::keyClick(shell.window, c.toLatin1());
    QVERIFY(tree().error.isEmpty()); // the keys delivered meanwhile
    QVERIFY(!editor->hasActiveFocus());
    QCOMPARE(editor->property("text").toString(), reflected);
    QVERIFY(engine->hasCurrentSession());
    QVERIFY(reflection->property("visible").toBool() && feedback->property("opened").toBool());
    QCOMPARE(content->property("selectedTab").toInt(), 0);

    // The feedback sheet's own button ends the session: both sheets close.
    QVERIFY(press(pathOf(walked, QStringLiteral("Finish session"))));
    QTRY_VERIFY(!engine->hasCurrentSession());
    QTRY_VERIFY(shell.item("setupLayout")->isVisible() &&
                !reflection->property("visible").toBool());
}

// An alert covers the whole window: onboarding's once the key is stored, Settings' once
// it is saved. Before that, the buttons that need a key read disabled.
void TestAccessibility::alertsLeaveOnlyThemselvesReachable() {
    ShellHarness shell;
    QVERIFY(shell.load());
    QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
    QTRY_VERIFY(shell.item("setupScreen")->isVisible() &&
                !shell.item("welcomeScreen")->isVisible());
    AtSpi::Tree walked = tree();
    const auto enabledIn = [](const AtSpi::Tree& tree, const QString& name) {
        const QList<const AtSpi::Node*> found = tree.find([&](const AtSpi::Node& node) {
            return node.name == name && isControl(node) && node.showing();
        });
        return found.size() == 1 ? QVariant(found.first()->enabled()) : QVariant();
    };
    QCOMPARE(enabledIn(walked, QStringLiteral("Start Focusing")), QVariant(false));
    const QString back = pathOf(walked, QStringLiteral("Back"));
    QVERIFY(!back.isEmpty());
    QVERIFY(press(pathOf(walked, QStringLiteral("Start Focusing"))));
    QVERIFY(!shell.find("setupCompleteAlert")->property("visible").toBool());

    auto* field = qobject_cast<QQuickItem*>(shell.findInside("setupScreen", "apiKeyField"));
    QVERIFY(clickItem(shell.window, field));
    QTRY_VERIFY(field->hasActiveFocus());
    for (QChar c : QStringLiteral("AIzaKey"))
        QTest::keyClick(shell.window, c.toLatin1());
    QTRY_VERIFY(shell.item("forwardButton")->isEnabled());
    walked = tree();
    QCOMPARE(enabledIn(walked, QStringLiteral("Start Focusing")), QVariant(true));
    QVERIFY(press(pathOf(walked, QStringLiteral("Start Focusing"))));
    QObject* setupAlert = shell.find("setupCompleteAlert");
    QTRY_VERIFY(settled(setupAlert));
    expectTopmost(QStringLiteral("Setup Complete"), {{QStringLiteral("Start Using ORVNE"), true}},
                  &walked);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(press(back));
    QCOMPARE(shell.find("onboardingModel")->property("currentScreen").toInt(), 1);

    QVERIFY(press(pathOf(walked, QStringLiteral("Start Using ORVNE"))));
    QTRY_VERIFY(shell.find("contentView"));
    QVERIFY(showTab(shell, 3));
    walked = tree();
    QCOMPARE(enabledIn(walked, QStringLiteral("Save API Key")), QVariant(true)); // the stored key
    const QString timerTab = pathOf(walked, QStringLiteral("Timer"));
    QVERIFY(!timerTab.isEmpty());
    QVERIFY(press(pathOf(walked, QStringLiteral("Save API Key"))));
    QObject* savedAlert = shell.find("apiKeySavedAlert");
    QTRY_VERIFY(settled(savedAlert));
    expectTopmost(QStringLiteral("API Key Saved"), {{QStringLiteral("OK"), true}});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(press(timerTab));
    QCOMPARE(shell.find("contentView")->property("selectedTab").toInt(), 3);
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

// Quit while a finished session is kept unsaved: the question is the only layer, each answer
// can be pressed over the bus, Cancel keeps the window and Quit Anyway quits.
void TestAccessibility::quitQuestionIsReadableAndAnswered() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    Defaults::standard().reportFailure(QStringLiteral("it could not be written (disk full)"));
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY(alert->property("visible").toBool());
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!alert->property("visible").toBool());
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    engine->startSession(engine->createSession(QStringLiteral("Write report"), 1500));
    engine->endSession(QStringLiteral("Went well"));

    QObject* question = shell.find("quitConfirmationAlert");
    const QString title = QStringLiteral("Quit Without Saving?");
    const QList<std::pair<QString, bool>> answers{{QStringLiteral("Try Again"), true},
                                                  {QStringLiteral("Quit Anyway"), true},
                                                  {QStringLiteral("Cancel"), true}};
    QTest::keyClick(shell.window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(settled(question));
    AtSpi::Tree walked;
    expectTopmost(title, answers, &walked);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(walked.carries(QStringLiteral(
        "1 finished session has not been saved yet. ORVNE keeps it beside its data store and "
        "saves it when it next starts.")));
    QVERIFY(press(pathOf(walked, QStringLiteral("Cancel"))));
    QTRY_VERIFY(!question->property("visible").toBool());
    QVERIFY(shell.window->isVisible());

    QTest::keyClick(shell.window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(settled(question));
    expectTopmost(title, answers, &walked);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(press(pathOf(walked, QStringLiteral("Quit Anyway"))));
    QTRY_VERIFY(!shell.window->isVisible());
    QTRY_VERIFY(shell.server.calls.contains(QStringLiteral("stopForQuit")));
}

// A goal and a reflection of 30,000 characters, as an earlier version left them: each
// editor shows the start and says the rest is kept. The goal editor cleared (select all,
// Delete) is empty for "Start session", read over the bus, and for what is stored: a goal
// typed after it starts the session alone. The reflection editor's "Remove the Rest",
// pressed over the bus, lets the rest go and leaves the keyboard in the editor, where undo
// brings the rest back; cleared and written anew, only the new text is stored. A paste cut
// short is told as the alerts are: a showing alert names the cut, and another cut paste
// while it shows is told anew.
void TestAccessibility::editorsOverALongStoredTextShowWhatTheyHold() {
    QString stored;
    while (stored.size() < 30'000)
        stored += QStringLiteral("A steady morning of writing, then a slow afternoon. ");
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.item("setupLayout") && shell.item("setupLayout")->isVisible());
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    engine->saveGoal(stored);
    AtSpi::Tree walked = tree();
    QVERIFY(press(pathOf(walked, QStringLiteral("Start Session"))));
    QObject* durations = shell.find("durationSelectionView");
    QTRY_VERIFY(settled(durations));
    QVERIFY(
        clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(durations, "continueButton"))));
    QObject* notes = shell.find("sessionNotesView");
    QTRY_VERIFY(settled(notes));
    auto* goals = qobject_cast<QQuickItem*>(findIn(notes, "goalEditor"));
    QTRY_VERIFY(goals->hasActiveFocus());
    const QString shown = goals->property("text").toString();
    QVERIFY(!shown.isEmpty() && shown.size() < stored.size() && stored.startsWith(shown));
    expectTopmost(QStringLiteral("Session Goal"), {{QStringLiteral("Start session"), true},
                                                   {QStringLiteral("Remove the Rest"), true}});
    if (QTest::currentTestFailed())
        return;
    expectReadable(shell.window, QStringLiteral("goal sheet over a long goal"),
                   EditorText::keptNotice(stored.size() - shown.size()));
    if (QTest::currentTestFailed())
        return;

    QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shell.window, Qt::Key_Delete);
    QTRY_COMPARE(goals->property("text").toString(), QString());
    expectTopmost(QStringLiteral("Session Goal"), {{QStringLiteral("Start session"), false}},
                  &walked);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!walked.carries(EditorText::keptNotice(stored.size() - shown.size())) &&
                 pathOf(walked, QStringLiteral("Remove the Rest")).isEmpty(),
             qPrintable(walked.dump()));
    for (QChar c : QStringLiteral("Write report"))
        QTest::keyClick(shell.window, c.toLatin1());
    QTRY_COMPARE(goals->property("text").toString(), QStringLiteral("Write report"));
    expectTopmost(QStringLiteral("Session Goal"), {{QStringLiteral("Start session"), true}},
                  &walked);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(press(pathOf(walked, QStringLiteral("Start session"))));
    QTRY_VERIFY(engine->hasCurrentSession());
    QCOMPARE(engine->currentSession()->goal, QStringLiteral("Write report"));
    QCOMPARE(engine->userPreferences().lastGoal, QStringLiteral("Write report"));
    QTRY_VERIFY(shell.item("runningLayout")->isVisible() && !notes->property("visible").toBool());

    // The reflection sheet over a reflection that long.
    engine->saveReflection(stored);
    walked = tree();
    QVERIFY(press(pathOf(walked, QStringLiteral("Stop"))));
    QObject* reflection = shell.find("sessionReflectionView");
    QTRY_VERIFY(settled(reflection));
    auto* editor = qobject_cast<QQuickItem*>(findIn(reflection, "reflectionTextArea"));
    auto* reflectionText = qobject_cast<EditorText*>(findIn(reflection, "reflectionEditorText"));
    QTRY_COMPARE(editor->property("text").toString(), shown);
    expectTopmost(QStringLiteral("How did you do with your goals?"),
                  {{QStringLiteral("Remove the Rest"), true}}, &walked);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(press(pathOf(walked, QStringLiteral("Remove the Rest"))));
    QTRY_COMPARE(reflectionText->text(), shown);
    QCOMPARE(editor->property("text").toString(), shown);
    if (!expectFocused(QStringLiteral("Reflection"), walked))
        return;
    QVERIFY(editor->hasActiveFocus());
    QTest::keyClick(shell.window, Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(reflectionText->text(), stored);
    QCOMPARE(editor->property("text").toString(), shown);
    // The sheet's own reflection, which it hands to the engine, has it back too.
    QCOMPARE(reflection->property("reflection").value<QObject*>()->property("reflection"),
             QVariant(stored));

    // A million pasted over it: cut, and told as an alert.
    AtSpi::EventRecorder events(m_bus);
    QTRY_VERIFY(events.isListening());
    QGuiApplication::clipboard()->setText(QString(1'000'000, QLatin1Char('p')));
    QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shell.window, Qt::Key_V, Qt::ControlModifier);
    const QString cut = EditorText::cutNotice(EditorText::maximumLength, 1'000'000);
    QTRY_COMPARE(reflectionText->cutNotice(), cut);
    walked = tree();
    const QList<const AtSpi::Node*> alerts = walked.find([&](const AtSpi::Node& node) {
        return node.roleName == QLatin1String("alert message") && node.showing() &&
               node.name == cut;
    });
    QVERIFY2(alerts.size() == 1, qPrintable(walked.dump()));
    const QString shownEvent =
        QStringLiteral("StateChanged %1 showing 1").arg(alerts.first()->path);
    QTRY_VERIFY2(events.events().join(QLatin1Char('\n')).contains(shownEvent),
                 qPrintable(events.events().join(QLatin1Char('\n'))));
    // Pasted again while the alert shows, in the same words: told again as an alert.
    QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shell.window, Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY2(events.events().join(QLatin1Char('\n')).count(shownEvent) >= 2,
                 qPrintable(events.events().join(QLatin1Char('\n'))));

    // Cleared and written anew: only the new text is stored.
    QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shell.window, Qt::Key_Delete);
    for (QChar c : QStringLiteral("Calm"))
        QTest::keyClick(shell.window, c.toLatin1());
    QTRY_COMPARE(reflectionText->text(), QStringLiteral("Calm"));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(findIn(reflection, "goalRow0"),
                                                                     "option-completed"))));
    auto* complete = qobject_cast<QQuickItem*>(findIn(reflection, "completeReflectionButton"));
    QTRY_VERIFY(complete->isEnabled());
    QVERIFY(clickItem(shell.window, complete));
    QTRY_VERIFY(settled(shell.find("sessionFeedbackView")));
    QCOMPARE(engine->currentSession()->reflection, std::optional(QStringLiteral("Calm")));
}

void TestAccessibility::apiKeyFieldIsNamedAndNeverReadsOutTheKey_data() {
    QTest::addColumn<bool>("onboarding");
    QTest::newRow("onboarding") << true;
    QTest::newRow("settings") << false;
}

void TestAccessibility::apiKeyFieldIsNamedAndNeverReadsOutTheKey() {
    QFETCH(bool, onboarding);
    // Letters only, so that no piece of them turns up in any other text on the bus.
    const QString stored = QStringLiteral("QzXwVqJkPmRtYhGb");
    const QString typed = QStringLiteral("JvKqWzXmPbRtHgFs");
    ShellHarness shell(!onboarding);
    shell.server.storedKey = stored;
    // A screen reader listening to every event from before the field is first filled.
    AtSpi::EventRecorder events(m_bus);
    QTRY_VERIFY(events.isListening());
    QVERIFY(shell.load());
    const QString screen = onboarding ? QStringLiteral("setupScreen") : QStringLiteral("tab-3");
    // Shows the field's screen (again): the set-up screen keeps what was typed, Settings
    // fills the field with the stored key.
    const auto showScreen = [&] {
        if (onboarding) {
            QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
            QTRY_VERIFY(shell.item("setupScreen")->isVisible());
        } else {
            QVERIFY(showTab(shell, 3));
        }
    };
    showScreen();
    auto* field = qobject_cast<QQuickItem*>(shell.findInside(screen, "apiKeyField"));
    auto* eye = qobject_cast<QQuickItem*>(shell.findInside(screen, "eyeButton"));
    QVERIFY(field && eye);
    if (!onboarding)
        QTRY_COMPARE(field->property("text").toString(), stored);

    // Edited, cleared and typed anew.
    QVERIFY(clickItem(shell.window, field));
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(shell.window, Qt::Key_End);
    for (QChar c : QStringLiteral("Ab"))
        QTest::keyClick(shell.window, c.toLatin1());
    QTest::keyClick(shell.window, Qt::Key_Backspace);
    QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shell.window, Qt::Key_Delete);
    QTRY_COMPARE(field->property("text").toString(), QString());
    for (QChar c : typed)
        QTest::keyClick(shell.window, c.toLatin1());
    QTRY_COMPARE(field->property("text").toString(), typed);

    // Away and shown again: Settings refills the field with the stored key over the typed
    // one, onboarding shows what was typed.
    if (onboarding) {
        QVERIFY(clickItem(shell.window, shell.item("backButton")));
        QTRY_VERIFY(!shell.item("setupScreen")->isVisible());
    } else {
        QVERIFY(showTab(shell, 0));
    }
    showScreen();
    const QString key = onboarding ? typed : stored;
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
    // Nothing on the bus holds either key: no name, description or text, no event. The
    // field's own text events carry the dots it shows.
    for (const QString& secret : {stored, typed})
        QVERIFY2(!walked.carries(secret, true), qPrintable(walked.dump()));
    const QString fieldPath = fields.first()->path;
    int fieldTextEvents = 0;
    for (const QString& event : events.events()) {
        for (const QString& secret : {stored, typed})
            for (qsizetype i = 0; i + 3 <= secret.size(); ++i)
                QVERIFY2(!event.contains(secret.mid(i, 3)), qPrintable(event));
        // "TextChanged <path> insert|delete <offset> <length> <text> …"
        const QStringList parts = event.split(QLatin1Char(' '));
        if (parts.size() > 5 && parts.at(0) == QLatin1String("TextChanged") &&
            parts.at(1) == fieldPath) {
            ++fieldTextEvents;
            QVERIFY2(parts.at(5) == QString(parts.at(5).size(), QChar(0x2022)), qPrintable(event));
        }
    }
    // Settings' filling of the field is told, as dots.
    QVERIFY(onboarding || fieldTextEvents > 0);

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

// The one window of a launch that found its data store in use elsewhere: read as an alert,
// its one control named, and every way out (Return on the focused Quit, Escape, closing the
// window) asks to quit.
void TestAccessibility::storeInUseAlertIsReadableAndQuits() {
    StoreInUse notice(QStringLiteral("/home/someone/.local/share/orvne/defaults.sqlite3"));
    QmlWindow shown;
    shown.setContextProperty(QStringLiteral("storeInUseNotice"), &notice);
    QVERIFY(shown.loadData("import Orvane\nStoreInUseWindow { notice: storeInUseNotice }"));
    expectReadable(shown.window, QStringLiteral("store in use"), notice.titleText());
    if (QTest::currentTestFailed())
        return;
    const AtSpi::Tree walked = tree();
    const auto named = [&walked](const QString& name, const QString& role) {
        return walked.find([&](const AtSpi::Node& node) {
            return node.name == name && node.roleName == role && node.showing();
        });
    };
    QVERIFY2(named(notice.titleText(), QStringLiteral("alert message")).size() == 1,
             qPrintable(walked.dump()));
    QVERIFY2(named(QStringLiteral("Quit"), QStringLiteral("push button")).size() == 1,
             qPrintable(walked.dump()));

    QSignalSpy quitting(&notice, &StoreInUse::quitRequested);
    shown.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    QTRY_VERIFY(findIn(shown.window, QStringLiteral("storeInUseQuitButton"))
                    ->property("activeFocus")
                    .toBool());
    QTest::keyClick(shown.window, Qt::Key_Return);
    QCOMPARE(quitting.count(), 1);
    QTest::keyClick(shown.window, Qt::Key_Escape);
    QCOMPARE(quitting.count(), 2);
    shown.window->close();
    QCOMPARE(quitting.count(), 3);
}

int main(int argc, char** argv) {
    // Its own processes and ports only, whoever starts it: the private test session.
    enterPrivateTestSession();
    // The accessibility bridge runs on X11: the window opens on an X server of its own, and
    // the bridge serves the accessibility bus whatever the desktop's settings say.
    VirtualDisplay display;
    if (!display.takeThisProcessWindows())
        return 1;
    QGuiApplication app(argc, argv);
    TestAccessibility test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
