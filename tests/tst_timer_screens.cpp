// The Timer tab's screens, loaded from the real QML module offscreen inside the
// application's window and driven with clicks and typing: a whole session from "Start
// Session" to the feedback sheet's "Finish Session", Escape on the sheets, the inline
// duration picker, and the layouts at the window's sizes. Countdowns that run out are
// played on a manual clock, with the screen's delays fired by hand.
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/DelayScheduler.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "Styling/EditorText.h"
#include "Styling/TextPieces.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Timer/DurationChoice.h"
#include "Views/Timer/SessionNotesController.h"
#include "Views/Timer/SessionReflectionController.h"
#include "Views/Timer/TimerScreenController.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/RecordingServerControl.h"
#include "support/ShellHarness.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// The application's window after onboarding, in a fresh data folder; no API key is
// stored, so the feedback sheet fails at once without sending anything.
struct Window : ShellHarness {
    Window() : ShellHarness(true) {}
    SessionViewModel* sessionEngine() const { return app.appDelegate()->sessionViewModel(); }
    TimerScreenController* timer() const { return TimerScreenController::of(sessionEngine()); }
    QObject* find(const QString& name, QObject* under = nullptr) const {
        return under ? findIn(under, name) : ShellHarness::find(name);
    }
    QQuickItem* item(const QString& name, QObject* under = nullptr) const {
        return qobject_cast<QQuickItem*>(find(name, under));
    }
    bool isOpen(const char* sheet) const {
        QObject* popup = find(QString::fromLatin1(sheet));
        return popup && popup->property("opened").toBool();
    }
    bool isClosed(const char* sheet) const {
        QObject* popup = find(QString::fromLatin1(sheet));
        return popup && !popup->property("visible").toBool();
    }
    QString text(const QString& name, QObject* under = nullptr) const {
        QObject* object = find(name, under);
        return object ? object->property("text").toString() : QStringLiteral("<missing>");
    }
};

// The Timer tab alone in a window, over an engine on a manual clock, its controller's
// delays held until fired by hand.
const QByteArray kTimerHost = QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Window
import Orvane
Window {
    width: 1000
    height: 700
    visible: true
    color: "white"
    property alias timerView: timerView
    TimerView {
        id: timerView
        anchors.fill: parent
        sessionViewModel: sessionEngine
    }
}
)");

// The same in a tab of its own, beside a second tab, as the tab view holds it.
const QByteArray kTabbedTimerHost = QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Window
import Orvane
Window {
    width: 1000
    height: 700
    visible: true
    color: "white"
    property int selectedTab: 0
    property alias timerView: timerView
    TabTransition {
        id: timerTab
        anchors.fill: parent
        tabIndex: 0
        selectedIndex: selectedTab
        TimerView {
            id: timerView
            anchors.fill: parent
            sessionViewModel: sessionEngine
            shown: timerTab.isSelected
        }
    }
    TabTransition {
        objectName: "otherTab"
        anchors.fill: parent
        tabIndex: 1
        selectedIndex: selectedTab
        Rectangle { anchors.fill: parent; color: "white" }
    }
}
)");

struct ManualTimer {
    ScopedDataHome home;
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::LocalTime).toUTC()};
    ManualDelayScheduler delays;
    UserNotifications notifications{QDBusConnection(QStringLiteral("no-notification-bus")), clock};
    SystemEvents events{QDBusConnection(QStringLiteral("no-system-bus"))};
    std::unique_ptr<SessionViewModel> engine;
    TimerScreenController* timer = nullptr;
    QmlWindow qml;
    QQuickWindow* window = nullptr;

    ManualTimer() {
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save();
        engine =
            std::make_unique<SessionViewModel>(clock, Defaults::standard(), notifications, events);
        timer = TimerScreenController::of(engine.get(), events, delays);
    }
    bool load(const QByteArray& host = kTimerHost) {
        qml.setContextProperty(QStringLiteral("sessionEngine"), engine.get());
        const bool shown = qml.loadData(host);
        window = qml.window;
        return shown;
    }
    QObject* find(const QString& name, QObject* under = nullptr) const {
        return findIn(under ? under : window->contentItem(), name);
    }
    QQuickItem* item(const QString& name, QObject* under = nullptr) const {
        return qobject_cast<QQuickItem*>(find(name, under));
    }
    bool isOpen(const char* sheet) const {
        QObject* popup = find(QString::fromLatin1(sheet));
        return popup && popup->property("opened").toBool();
    }
    bool isClosed(const char* sheet) const {
        QObject* popup = find(QString::fromLatin1(sheet));
        return popup && !popup->property("visible").toBool();
    }
    QString text(const QString& name, QObject* under = nullptr) const {
        QObject* object = find(name, under);
        return object ? object->property("text").toString() : QStringLiteral("<missing>");
    }
    // Through the real sheets: a duration, the 0.3 s step, the goal text, the arrow.
    bool start(const QString& goal, int minutes) {
        timer->startSessionPressed();
        timer->durationChoice()->tapPreset(minutes);
        if (!timer->durationChoice()->pressContinue() || !delays.fireNext())
            return false;
        timer->sessionNotes()->setSessionGoal(goal);
        timer->sessionNotes()->start();
        return engine->countdown().isTimerActive() &&
               QTest::qWaitFor(
                   [&] {
                       return isClosed("sessionNotesView") && item("runningLayout")->isVisible();
                   },
                   ORVNE_TEST_PATIENCE_MS);
    }
    void runOut() {
        clock.advance(engine->countdown().timeRemaining() + 1);
        engine->countdown().tick();
    }
    // "Start Session", a preset, "Continue" and the 0.3 s step: the goal sheet.
    bool openGoalSheet() {
        timer->startSessionPressed();
        timer->durationChoice()->tapPreset(15);
        return timer->durationChoice()->pressContinue() && delays.fireNext() &&
               QTest::qWaitFor([&] { return isOpen("sessionNotesView"); }, ORVNE_TEST_PATIENCE_MS);
    }
    // Every goal of the reflection sheet rated "Completed", as its rows do.
    void rateGoals() {
        SessionReflectionController* reflection = timer->sessionReflection();
        GoalEvaluationModel* goals = reflection->goals();
        for (int i = 0; i < goals->count(); ++i)
            reflection->chooseStatus(
                goals->data(goals->index(i), GoalEvaluationModel::GoalIdRole).toString(),
                QStringLiteral("completed"));
    }
    // Ctrl+V into `editor`, the clipboard holding `text`.
    void paste(QQuickItem* editor, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        editor->forceActiveFocus(Qt::MouseFocusReason);
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    }
};

const QString kMillion(1'000'000, QLatin1Char('w'));
constexpr int kLimit = EditorText::maximumLength;

// Clicks into a field and types into it, key by key; true once the field holds the typed
// text, so a keystroke that went elsewhere fails here rather than at some later step.
bool type(QQuickWindow* window, QQuickItem* field, const QString& text) {
    if (!clickItem(window, field) ||
        !QTest::qWaitFor([&] { return field->hasActiveFocus(); }, ORVNE_TEST_PATIENCE_MS))
        return false;
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
    return QTest::qWaitFor([&] { return field->property("text").toString().endsWith(text); },
                           ORVNE_TEST_PATIENCE_MS);
}

} // namespace

class TestTimerScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeSessionWithClicksAndTyping();
    void escapeClosesSheetsWithoutCompleting();
    void inlinePickerThroughItsControls();
    void keyboardFocusLeavesTheHiddenLayout();
    void orbPulsesOnlyWhileSeen();
    void orbHighlightIsOneRoundDisc_data();
    void orbHighlightIsOneRoundDisc();
    void reflectionTypedAfterStopOutlivesTheEnd();
    void aSecondStartBeforeTheGoalSheetAsksForNothing();
    void aSessionThatRanOutIsNotResumed();
    void reflectionComesUpWhileAnotherTabShows();
    void finishingCallsOffTheReflectionStillOnItsWay();
    void eachSheetFocusesItsFirstControl_data();
    void eachSheetFocusesItsFirstControl();
    void escapeOnAStartSheetLeavesTheKeyboardOnStartSession_data();
    void escapeOnAStartSheetLeavesTheKeyboardOnStartSession();
    void returningToTheAppDropsTheKeyboardFocus_data();
    void returningToTheAppDropsTheKeyboardFocus();
    void selectedPresetReadsInFull();
    void aMillionPastedIntoTheSessionEditorsIsCut();
    void aMillionStoredReachesTheSessionEditorsWhole();
    void buttonsFitAndStayPut_data();
    void buttonsFitAndStayPut();
};

void TestTimerScreens::wholeSessionWithClicksAndTyping() {
    Window w;
    QVERIFY(w.load());
    QCOMPARE(w.text("timeText"), QStringLiteral("00:25:00"));
    QVERIFY(w.item("setupLayout")->isVisible());

    // Start Session: the duration sheet. A custom duration through the field.
    QVERIFY(clickItem(w.window, w.item("startSessionButton")));
    QTRY_VERIFY(w.isOpen("durationSelectionView"));
    QObject* durationSheet = w.find("durationSelectionView");
    QVERIFY(clickItem(w.window, w.item("preset15", durationSheet)));
    QTRY_COMPARE(w.text("selectedDurationText", durationSheet), QStringLiteral("15 minutes"));
    QCOMPARE(w.text("timeText"), QStringLiteral("00:15:00"));
    QVERIFY(clickItem(w.window, w.item("customDurationButton", durationSheet)));
    QQuickItem* field = w.item("customDurationField", durationSheet);
    QTRY_VERIFY(field->isVisible());
    QVERIFY(type(w.window, field, QStringLiteral("4")));
    QTRY_COMPARE(w.text("customDurationMessage", durationSheet),
                 QStringLiteral("Duration must be at least 5 minutes"));
    QQuickItem* set = w.item("setCustomDurationButton", durationSheet);
    QVERIFY(!set->isEnabled());
    QTest::keyClick(w.window, Qt::Key_Backspace);
    QVERIFY(type(w.window, field, QStringLiteral("20")));
    QTRY_VERIFY(set->isEnabled());
    QVERIFY(clickItem(w.window, set));
    QTRY_COMPARE(w.text("selectedDurationText", durationSheet), QStringLiteral("20 minutes"));

    // Continue: the goal sheet follows the duration sheet, starting from the last goal.
    QVERIFY(clickItem(w.window, w.item("continueButton", durationSheet)));
    QTRY_VERIFY(w.isClosed("durationSelectionView"));
    QTRY_VERIFY(w.isOpen("sessionNotesView"));
    QObject* notesSheet = w.find("sessionNotesView");
    QQuickItem* goalStart = w.item("goalStartButton", notesSheet);
    QVERIFY(!goalStart->isEnabled());
    QVERIFY(type(w.window, w.item("goalEditor", notesSheet),
                 QStringLiteral("Write report, Review PR")));
    QTRY_VERIFY(goalStart->isEnabled());
    QVERIFY(clickItem(w.window, goalStart));

    // Running with the saved goal.
    QTRY_VERIFY(w.item("runningLayout")->isVisible());
    QTRY_VERIFY(w.isClosed("sessionNotesView"));
    SessionViewModel* engine = w.sessionEngine();
    QVERIFY(engine->countdown().isTimerActive());
    QCOMPARE(engine->currentSession()->goal, QStringLiteral("Write report, Review PR"));
    QCOMPARE(engine->currentSession()->duration, 1200.0);
    QVERIFY(w.text("timeText").startsWith(QStringLiteral("00:")));

    // Pause and resume.
    QQuickItem* pause = w.item("pauseButton");
    QCOMPARE(w.text("pauseButton"), QStringLiteral("Pause"));
    QVERIFY(clickItem(w.window, pause));
    QTRY_COMPARE(w.text("pauseButton"), QStringLiteral("Resume"));
    QVERIFY(!engine->countdown().isTimerActive());
    QTRY_VERIFY(w.item("pausePill")->isVisible());
    QVERIFY(clickItem(w.window, pause));
    QTRY_COMPARE(w.text("pauseButton"), QStringLiteral("Pause"));
    QVERIFY(engine->countdown().isTimerActive());

    // Stop: the reflection sheet; rate both goals and write a reflection.
    QVERIFY(clickItem(w.window, w.item("stopButton")));
    QTRY_VERIFY(w.isOpen("sessionReflectionView"));
    QVERIFY(engine->countdown().isTimerActive());
    QObject* reflectionSheet = w.find("sessionReflectionView");
    QQuickItem* complete = w.item("completeReflectionButton", reflectionSheet);
    QVERIFY(!complete->isEnabled());
    QVERIFY(clickItem(w.window, w.item("option-completed", w.find("goalRow0", reflectionSheet))));
    QVERIFY(
        clickItem(w.window, w.item("option-not_completed", w.find("goalRow1", reflectionSheet))));
    QTRY_VERIFY(complete->isEnabled());
    QVERIFY(type(w.window, w.item("reflectionTextArea", reflectionSheet),
                 QStringLiteral("Good start")));
    QVERIFY(clickItem(w.window, complete));
    QCOMPARE(engine->currentSession()->goals.at(0).status, std::optional(GoalStatus::completed));
    QCOMPARE(engine->currentSession()->reflection, std::optional(QStringLiteral("Good start")));

    // The feedback sheet over it; "Finish Session" ends the whole flow.
    QTRY_VERIFY(w.isOpen("sessionFeedbackView"));
    QObject* feedbackSheet = w.find("sessionFeedbackView");
    QVERIFY(w.isOpen("sessionReflectionView"));
    QQuickItem* finish = w.item("finishButton", feedbackSheet);
    QTRY_VERIFY(finish && finish->isVisible() && finish->isEnabled());
    QVERIFY(clickItem(w.window, finish));
    QTRY_VERIFY(w.isClosed("sessionFeedbackView"));
    QTRY_VERIFY(w.isClosed("sessionReflectionView"));
    QTRY_VERIFY(w.item("setupLayout")->isVisible());
    QVERIFY(!engine->hasCurrentSession());
    QCOMPARE(w.text("timeText"), QStringLiteral("00:20:00"));

    // One entry in the store's history, with the outcomes.
    const QList<SessionHistoryEntry> history = engine->loadSessionHistory();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).goals.size(), 2);
    QCOMPARE(history.at(0).goals.at(0).status, std::optional(GoalStatus::completed));
    QCOMPARE(history.at(0).goals.at(1).status, std::optional(GoalStatus::notCompleted));
    QCOMPARE(history.at(0).duration, 1200.0);
    QCOMPARE(history.at(0).reflection, QStringLiteral("Good start"));
    QCOMPARE(UserPreferences::load().defaultDuration, 1200.0);
}

void TestTimerScreens::escapeClosesSheetsWithoutCompleting() {
    Window w;
    QVERIFY(w.load());
    TimerScreenController* timer = w.timer();
    // The duration sheet: no goal sheet follows.
    QVERIFY(clickItem(w.window, w.item("startSessionButton")));
    QTRY_VERIFY(w.isOpen("durationSelectionView"));
    QTest::keyClick(w.window, Qt::Key_Escape);
    QTRY_VERIFY(w.isClosed("durationSelectionView"));
    QTRY_VERIFY(!timer->showDurationSelection());
    QTest::qWait(400);
    QVERIFY(!timer->showSessionNotes());

    // A running session: Escape on the reflection leaves it running.
    QVERIFY(clickItem(w.window, w.item("startSessionButton")));
    QTRY_VERIFY(w.isOpen("durationSelectionView"));
    QVERIFY(clickItem(w.window, w.item("continueButton", w.find("durationSelectionView"))));
    QTRY_VERIFY(w.isOpen("sessionNotesView"));
    QVERIFY(type(w.window, w.item("goalEditor"), QStringLiteral("Plan")));
    // One click: a QTRY_* condition is evaluated several times.
    QTRY_VERIFY(w.item("goalStartButton")->isEnabled());
    QVERIFY(clickItem(w.window, w.item("goalStartButton")));
    QTRY_VERIFY(w.item("runningLayout")->isVisible());
    QTRY_VERIFY(w.isClosed("sessionNotesView"));
    QVERIFY(clickItem(w.window, w.item("stopButton")));
    QTRY_VERIFY(w.isOpen("sessionReflectionView"));
    QTest::keyClick(w.window, Qt::Key_Escape);
    QTRY_VERIFY(w.isClosed("sessionReflectionView"));
    QVERIFY(!timer->showSessionReflection());
    QVERIFY(w.sessionEngine()->countdown().isTimerActive());
    QVERIFY(w.item("runningLayout")->isVisible());
    QVERIFY(w.sessionEngine()->loadSessionHistory().isEmpty());

    // The close button ends it.
    QVERIFY(clickItem(w.window, w.item("stopButton")));
    QTRY_VERIFY(w.isOpen("sessionReflectionView"));
    QVERIFY(clickItem(w.window, w.item("reflectionCloseButton")));
    QTRY_VERIFY(w.item("setupLayout")->isVisible());
    QCOMPARE(w.sessionEngine()->loadSessionHistory().size(), 1);
}

void TestTimerScreens::inlinePickerThroughItsControls() {
    Window w;
    QVERIFY(w.load());
    QQmlComponent component(&w.engine);
    component.setData("import Orvane\nDurationPickerView { selectedDuration: 5400 }", QUrl());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("sessionViewModel"), QVariant::fromValue(w.sessionEngine())}}));
    auto* picker = qobject_cast<QQuickItem*>(object.get());
    QVERIFY2(picker, qPrintable(component.errorString()));
    picker->setParentItem(w.window->contentItem());
    picker->setZ(1000);
    picker->setSize(QSizeF(picker->implicitWidth(), picker->implicitHeight()));

    // 90 minutes is no preset: the field opens with it, nothing stored yet.
    QTRY_VERIFY(w.item("customDurationField", picker)->isVisible());
    QCOMPARE(w.text("customDurationField", picker), QStringLiteral("90"));
    QCOMPARE(w.text("selectedDurationText", picker), QStringLiteral("1 hour 30 minutes"));
    QCOMPARE(UserPreferences::load().defaultDuration, 1500.0);

    // A preset tap stores at once.
    QVERIFY(clickItem(w.window, w.item("pickerPreset45", picker)));
    QTRY_COMPARE(UserPreferences::load().defaultDuration, 2700.0);
    QCOMPARE(picker->property("selectedDuration").toDouble(), 2700.0);
    QTRY_VERIFY(!w.item("customDurationField", picker)->isVisible());

    // So does an accepted "Set".
    QVERIFY(clickItem(w.window, w.item("customDurationButton", picker)));
    QQuickItem* field = w.item("customDurationField", picker);
    QTRY_VERIFY(field->isVisible());
    QVERIFY(clickItem(w.window, field));
    QTest::keyClick(w.window, Qt::Key_End);
    QTest::keyClick(w.window, Qt::Key_Backspace);
    QTest::keyClick(w.window, Qt::Key_Backspace);
    QVERIFY(type(w.window, field, QStringLiteral("50")));
    QVERIFY(clickItem(w.window, w.item("setCustomDurationButton", picker)));
    QTRY_COMPARE(UserPreferences::load().defaultDuration, 3000.0);
    QCOMPARE(w.text("selectedDurationText", picker), QStringLiteral("50 minutes"));
}

// A sheet that closes hands the keyboard focus back to the control that had it; once the
// layout behind has switched, that control is hidden and must not take keys.
void TestTimerScreens::keyboardFocusLeavesTheHiddenLayout() {
    Window w;
    QVERIFY(w.load());
    TimerScreenController* timer = w.timer();
    const auto focusIsOnScreen = [&] {
        QQuickItem* focused = w.window->activeFocusItem();
        return !focused || (focused->isVisible() && focused->isEnabled());
    };

    // Start a session from the keyboard; "Start Session" is hidden behind the running
    // layout by then.
    QVERIFY(clickItem(w.window, w.item("startSessionButton")));
    QTRY_VERIFY(w.isOpen("durationSelectionView"));
    QVERIFY(clickItem(w.window, w.item("continueButton", w.find("durationSelectionView"))));
    QTRY_VERIFY(w.isOpen("sessionNotesView"));
    QVERIFY(type(w.window, w.item("goalEditor"), QStringLiteral("Plan")));
    QTest::keyClick(w.window, Qt::Key_Tab);
    QTRY_VERIFY(w.item("goalStartButton")->hasActiveFocus());
    QTest::keyClick(w.window, Qt::Key_Space);
    QTRY_VERIFY(w.isClosed("sessionNotesView"));
    QVERIFY(w.item("runningLayout")->isVisible());
    QVERIFY(focusIsOnScreen());
    // Space presses Pause, where the keyboard starts, not the hidden "Start Session".
    QTest::keyClick(w.window, Qt::Key_Space);
    QVERIFY(!timer->showDurationSelection());
    QVERIFY(!w.sessionEngine()->countdown().isTimerActive());

    // And back: "Stop" is hidden once the reflection's close button ends the session.
    QVERIFY(clickItem(w.window, w.item("stopButton")));
    QTRY_VERIFY(w.isOpen("sessionReflectionView"));
    QVERIFY(clickItem(w.window, w.item("reflectionCloseButton")));
    QTRY_VERIFY(w.isClosed("sessionReflectionView"));
    QVERIFY(w.item("setupLayout")->isVisible());
    QVERIFY(focusIsOnScreen());
    QTest::keyClick(w.window, Qt::Key_Space);
    QVERIFY(!timer->showSessionReflection());
}

void TestTimerScreens::orbHighlightIsOneRoundDisc_data() {
    QTest::addColumn<bool>("wholeWindow");
    QTest::addColumn<QSize>("size");
    QTest::newRow("window at its first size") << true << QSize(1000, 700);
    QTest::newRow("smallest window") << true << QSize(800, 600);
    QTest::newRow("timer as short as under the store's notice") << false << QSize(800, 470);
}

// The orb is drawn to the scale of its frame: whole in the window at its first size, smaller
// in the smallest window and in a timer shorter still. Its highlight is one round disc at each
// scale: as wide across in every direction as the circle it stands for, with no seam inside
// where pieces meet.
void TestTimerScreens::orbHighlightIsOneRoundDisc() {
    QFETCH(bool, wholeWindow);
    QFETCH(QSize, size);
    std::optional<Window> w;
    std::optional<ManualTimer> t;
    QQuickWindow* window = nullptr;
    QObject* root = nullptr;
    if (wholeWindow) {
        w.emplace();
        QVERIFY(w->load());
        w->app.appDelegate()->applicationDidFinishLaunching({w->window});
        // The size below the menus.
        w->window->resize(size + QSize(0, w->window->property("menuBarHeight").toInt()));
        auto* content = w->window->property("contentItem").value<QQuickItem*>();
        QTRY_COMPARE(content->size(), QSizeF(size));
        // The tab's entrance over: in place, and it and the items above it wholly opaque.
        QQuickItem* view = w->item("timerView");
        const auto opaque = [](const QQuickItem* item) {
            for (; item; item = item->parentItem())
                if (item->opacity() < 1)
                    return false;
            return true;
        };
        QTRY_VERIFY(opaque(view) && view->mapToScene(QPointF(0, 0)).x() == 0);
        window = w->window;
        root = view;
    } else {
        t.emplace();
        QVERIFY(t->load());
        t->window->resize(size);
        QTRY_COMPARE(t->window->contentItem()->size(), QSizeF(size));
        window = t->window;
        root = window->contentItem();
    }
    auto* orb = qobject_cast<QQuickItem*>(findIn(root, QStringLiteral("glowingOrb")));
    auto* highlight = qobject_cast<QQuickItem*>(findIn(root, QStringLiteral("orbHighlight")));
    QVERIFY(orb && highlight && highlight->isVisible());
    // Drawn to the scale of the settled layout.
    QTRY_VERIFY(highlight->width() > 0 &&
                highlight->mapRectToScene(highlight->boundingRect()).width() ==
                    highlight->width() * orb->scale());

    const auto faults = [&] {
        // The frame as drawn, its layout done first, then where the highlight lies in it.
        const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        const QRectF box = highlight->mapRectToScene(highlight->boundingRect());
        // The frame's brightness at a point of the scene, between the pixels around it.
        const auto brightness = [&shot](QPointF at) {
            const QPointF corner = at - QPointF(0.5, 0.5);
            const int x = int(std::floor(corner.x()));
            const int y = int(std::floor(corner.y()));
            const double fx = corner.x() - x;
            const double fy = corner.y() - y;
            const auto sum = [&shot](int px, int py) {
                const QRgb rgb = shot.pixel(px, py);
                return double(qRed(rgb) + qGreen(rgb) + qBlue(rgb));
            };
            return (1 - fy) * ((1 - fx) * sum(x, y) + fx * sum(x + 1, y)) +
                   fy * ((1 - fx) * sum(x, y + 1) + fx * sum(x + 1, y + 1));
        };
        QStringList found;
        // How far the highlight reaches from its centre along a ray: its rim, where its
        // colour gives way to the disc's around it, the antialiased edge summed up.
        const QPointF centre = box.center();
        const double radius = box.width() / 2;
        const double reach = 1.5;
        const double step = 0.125;
        const auto rim = [&](double angle) -> std::optional<double> {
            const QPointF direction(std::cos(angle), std::sin(angle));
            const double inside = brightness(centre + direction * (radius - reach));
            const double outside = brightness(centre + direction * (radius + reach));
            if (inside - outside < 5)
                return std::nullopt;
            double reached = radius - reach;
            for (double along = radius - reach + step / 2; along < radius + reach; along += step)
                reached += step * qBound(0.0,
                                         (brightness(centre + direction * along) - outside) /
                                             (inside - outside),
                                         1.0);
            return reached;
        };
        // The outline: across the disc in twelve directions, as wide as the circle.
        for (int degrees = 0; degrees < 180; degrees += 15) {
            const double angle = degrees * M_PI / 180;
            const std::optional<double> there = rim(angle);
            const std::optional<double> back = rim(angle + M_PI);
            if (!there || !back)
                found.append(QStringLiteral("no rim %1 degrees from the circle's").arg(degrees));
            else if (std::abs(*there + *back - 2 * radius) > 0.5)
                found.append(QStringLiteral("%1 px across at %2 degrees, not %3")
                                 .arg(*there + *back, 0, 'f', 2)
                                 .arg(degrees)
                                 .arg(2 * radius, 0, 'f', 2));
        }
        // The middle half of the highlight, which lies on the disc: one colour.
        const QRect middle =
            box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4)
                .toAlignedRect();
        const QColor middleColour = shot.pixelColor(middle.center());
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (std::abs(pixel.red() - middleColour.red()) > 2 ||
                    std::abs(pixel.green() - middleColour.green()) > 2 ||
                    std::abs(pixel.blue() - middleColour.blue()) > 2)
                    found.append(QStringLiteral("seam at (%1, %2): %3 against %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(pixel.name(), middleColour.name()));
            }
        return found;
    };
    // A frame drawn wrong stays wrong: it is judged once, so that a fault fails the row at
    // once instead of after waiting in vain.
    const QStringList found = faults();
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("scale %1: ").arg(orb->scale()) +
                                         found.mid(0, 8).join(QStringLiteral(", "))));
}

void TestTimerScreens::orbPulsesOnlyWhileSeen() {
    Window w;
    QVERIFY(w.load());
    QObject* pulse = w.find(QStringLiteral("orbPulse"));
    QVERIFY(pulse);
    // The set-up orb pulses: the disc grows on its own.
    QTRY_VERIFY(pulse->property("running").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(w.item("orbDisc")->scale() > 1.0, 15000);

    // Hidden, minimised or on another tab it holds still; back in sight it pulses again.
    const QList<std::pair<const char*, std::function<void()>>> outOfSight = {
        {"hidden", [&w] { w.window->hide(); }},
        {"minimised", [&w] { w.window->showMinimized(); }},
        {"another tab", [&w] { QVERIFY(clickItem(w.window, w.item("tabButton3"))); }},
    };
    for (const auto& [name, hide] : outOfSight) {
        hide();
        QTRY_VERIFY2(!pulse->property("running").toBool(), name);
        w.window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        QVERIFY(clickItem(w.window, w.item("tabButton0")));
        QTRY_VERIFY2(pulse->property("running").toBool(), name);
    }
}

// Stop, the outcomes and a reflection handed over, both sheets dismissed with Escape,
// then the countdown runs out: the reflection comes back with the text, and it is what
// the history and the preferences keep.
void TestTimerScreens::reflectionTypedAfterStopOutlivesTheEnd() {
    ManualTimer t;
    QVERIFY(t.load());
    QVERIFY(t.start(QStringLiteral("Read, Write"), 15));
    QVERIFY(clickItem(t.window, t.item("stopButton")));
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QObject* sheet = t.find("sessionReflectionView");
    QVERIFY(clickItem(t.window, t.item("option-completed", t.find("goalRow0", sheet))));
    QVERIFY(clickItem(t.window, t.item("option-not_completed", t.find("goalRow1", sheet))));
    QVERIFY(type(t.window, t.item("reflectionTextArea", sheet), QStringLiteral("Typed early")));
    QVERIFY(clickItem(t.window, t.item("completeReflectionButton", sheet)));
    QTRY_VERIFY(t.isOpen("sessionFeedbackView"));
    QTest::keyClick(t.window, Qt::Key_Escape);
    QTRY_VERIFY(t.isClosed("sessionFeedbackView"));
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QTest::keyClick(t.window, Qt::Key_Escape);
    QTRY_VERIFY(t.isClosed("sessionReflectionView"));

    t.runOut();
    QCOMPARE(t.engine->currentSession()->reflection, std::optional<QString>("Typed early"));
    QCOMPARE(t.engine->loadSessionHistory().first().reflection, QStringLiteral("Typed early"));
    QCOMPARE(t.delays.fireAll(), 1);
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QCOMPARE(t.item("reflectionTextArea", sheet)->property("text").toString(),
             QStringLiteral("Typed early"));
    QCOMPARE(t.item("goalRow0", sheet)->property("status").toString(), QStringLiteral("completed"));

    QVERIFY(clickItem(t.window, t.item("completeReflectionButton", sheet)));
    QTRY_VERIFY(t.isOpen("sessionFeedbackView"));
    QQuickItem* finish = t.item("finishButton", t.find("sessionFeedbackView"));
    QTRY_VERIFY(finish->isVisible());
    QVERIFY(clickItem(t.window, finish));
    QTRY_VERIFY(t.item("setupLayout")->isVisible());
    const QList<SessionHistoryEntry> history = t.engine->loadSessionHistory();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().reflection, QStringLiteral("Typed early"));
    QCOMPARE(history.first().goals.at(1).status, std::optional(GoalStatus::notCompleted));
    QCOMPARE(UserPreferences::load().lastReflection, QStringLiteral("Typed early"));
}

// "Continue", then "Start Session" again before the goal sheet arrives.
void TestTimerScreens::aSecondStartBeforeTheGoalSheetAsksForNothing() {
    ManualTimer t;
    QVERIFY(t.load());
    QVERIFY(clickItem(t.window, t.item("startSessionButton")));
    QTRY_VERIFY(t.isOpen("durationSelectionView"));
    QVERIFY(clickItem(t.window, t.item("continueButton", t.find("durationSelectionView"))));
    QTRY_VERIFY(t.isClosed("durationSelectionView"));
    QCOMPARE(t.delays.pendingDelays(), QList<double>{0.3});
    QVERIFY(clickItem(t.window, t.item("startSessionButton")));
    QVERIFY(!t.timer->showDurationSelection());

    QVERIFY(t.delays.fireNext());
    QTRY_VERIFY(t.isOpen("sessionNotesView"));
    QVERIFY(type(t.window, t.item("goalEditor"), QStringLiteral("Only one")));
    QVERIFY(clickItem(t.window, t.item("goalStartButton")));
    QTRY_VERIFY(t.item("runningLayout")->isVisible());
    QTRY_VERIFY(t.isClosed("sessionNotesView"));
    QVERIFY(t.isClosed("durationSelectionView"));
    QCOMPARE(t.delays.pendingCount(), 0);
    QCOMPARE(t.engine->currentSession()->goal, QStringLiteral("Only one"));
}

// After the natural end "Resume" gets the reflection; nothing runs on at 00:00:00.
void TestTimerScreens::aSessionThatRanOutIsNotResumed() {
    ManualTimer t;
    QVERIFY(t.load());
    QVERIFY(t.start(QStringLiteral("Plan"), 15));
    t.runOut();
    QVERIFY(t.delays.fireNext());
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QTest::keyClick(t.window, Qt::Key_Escape);
    QTRY_VERIFY(t.isClosed("sessionReflectionView"));

    QCOMPARE(t.item("pauseButton")->property("text").toString(), QStringLiteral("Resume"));
    QVERIFY(clickItem(t.window, t.item("pauseButton")));
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QVERIFY(!t.engine->countdown().isTimerActive());
    QCOMPARE(t.item("timeText")->property("text").toString(), QStringLiteral("00:00:00"));
    QObject* orb = t.find("glowingOrb");
    QVERIFY(!orb->property("isActive").toBool());
    QVERIFY(!orb->property("model").value<QObject*>()->property("pulsing").toBool());
    t.engine->updateSharedData();
    QCOMPARE(Defaults::standard().integer(QStringLiteral("SessionActive")), 0);

    // Dismissed again, the tab still brings the reflection back when it comes into view.
    QTest::keyClick(t.window, Qt::Key_Escape);
    QTRY_VERIFY(t.isClosed("sessionReflectionView"));
    QQuickItem* view = t.window->property("timerView").value<QQuickItem*>();
    view->setProperty("shown", false);
    view->setProperty("shown", true);
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
}

// The countdown ends and the user chooses another tab before the half second is up: the
// reflection sheet comes up all the same, over the window, and ends the session as it does
// on the Timer tab. A countdown that ends while another tab shows waits for the Timer tab.
void TestTimerScreens::reflectionComesUpWhileAnotherTabShows() {
    ManualTimer t;
    QVERIFY(t.load(kTabbedTimerHost));
    QQuickItem* otherTab = t.item("otherTab");
    const auto chooseTab = [&](int tab) {
        t.window->setProperty("selectedTab", tab);
        QTRY_VERIFY(otherTab->isVisible() == (tab == 1) &&
                    t.item("timerView")->isVisible() == (tab == 0));
    };
    QVERIFY(t.start(QStringLiteral("Plan"), 15));
    t.runOut();
    chooseTab(1);
    QVERIFY(t.delays.fireNext());
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QVERIFY(otherTab->isVisible());
    QObject* sheet = t.find("sessionReflectionView");
    QVERIFY(clickItem(t.window, t.item("option-completed", t.find("goalRow0", sheet))));
    QVERIFY(clickItem(t.window, t.item("reflectionCloseButton", sheet)));
    QTRY_VERIFY(t.isClosed("sessionReflectionView"));
    QVERIFY(!t.engine->hasCurrentSession());
    QCOMPARE(t.engine->loadSessionHistory().size(), 1);
    chooseTab(0);
    QVERIFY(t.item("setupLayout")->isVisible());
    QVERIFY(t.isClosed("sessionReflectionView"));

    QVERIFY(t.start(QStringLiteral("Write"), 15));
    chooseTab(1);
    t.runOut();
    QCOMPARE(t.delays.pendingCount(), 0);
    QVERIFY(t.isClosed("sessionReflectionView"));
    chooseTab(0);
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
}

// The countdown runs out behind the feedback sheet and "Finish Session" follows at once:
// the reflection that was due 0.5 s after the end does not open over the set-up layout.
void TestTimerScreens::finishingCallsOffTheReflectionStillOnItsWay() {
    ManualTimer t;
    QVERIFY(t.load());
    QVERIFY(t.start(QStringLiteral("Write"), 15));
    QVERIFY(clickItem(t.window, t.item("stopButton")));
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QObject* sheet = t.find("sessionReflectionView");
    QVERIFY(clickItem(t.window, t.item("option-completed", t.find("goalRow0", sheet))));
    QVERIFY(clickItem(t.window, t.item("completeReflectionButton", sheet)));
    QTRY_VERIFY(t.isOpen("sessionFeedbackView"));
    t.runOut();
    QCOMPARE(t.delays.pendingDelays(), QList<double>{0.5});

    QQuickItem* finish = t.item("finishButton", t.find("sessionFeedbackView"));
    QTRY_VERIFY(finish->isVisible());
    QVERIFY(clickItem(t.window, finish));
    QTRY_VERIFY(t.item("setupLayout")->isVisible());
    QTRY_VERIFY(t.isClosed("sessionReflectionView"));
    t.delays.fireAll();
    QTest::qWait(50);
    QVERIFY(!t.timer->showSessionReflection());
    QVERIFY(t.isClosed("sessionReflectionView"));
    QCOMPARE(t.engine->loadSessionHistory().size(), 1);
}

void TestTimerScreens::buttonsFitAndStayPut_data() {
    QTest::addColumn<bool>("smallest");
    QTest::newRow("800 by 600") << true;
    QTest::newRow("1000 by 700") << false;
}

// Both layouts fit the window without scrolling, and "Pause" and "Resume" take each
// other's place, so a second click on the same spot resumes.
void TestTimerScreens::buttonsFitAndStayPut() {
    QFETCH(bool, smallest);
    Window w;
    QVERIFY(w.load());
    w.app.appDelegate()->applicationDidFinishLaunching({w.window});
    if (smallest)
        w.window->resize(w.window->minimumSize());
    auto* content = w.window->property("contentItem").value<QQuickItem*>();
    QTRY_COMPARE(content->size(), smallest ? QSizeF(800, 600) : QSizeF(1000, 700));
    QQuickItem* view = w.item("timerView");
    QTRY_VERIFY(view->opacity() == 1 && view->mapToScene(QPointF(0, 0)).x() == 0);
    const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const auto fits = [&](const char* name) {
        QQuickItem* item = w.item(QString::fromLatin1(name));
        return item->isVisible() && shown.contains(sceneRect(item));
    };
    const auto where = [&](const char* name) {
        const QRectF rect = sceneRect(w.item(QString::fromLatin1(name)));
        return QStringLiteral("%1 at (%2,%3 %4x%5) outside the tab's %6 high")
            .arg(QString::fromLatin1(name))
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height())
            .arg(shown.height());
    };
    QTRY_VERIFY2(fits("startSessionButton"), qPrintable(where("startSessionButton")));

    TimerScreenController* timer = w.timer();
    timer->startSessionPressed();
    QVERIFY(timer->durationChoice()->pressContinue());
    QTRY_VERIFY(timer->showSessionNotes());
    timer->sessionNotes()->setSessionGoal(QStringLiteral("Fit"));
    timer->sessionNotes()->start();
    QTRY_VERIFY(w.item("runningLayout")->isVisible() && w.isClosed("sessionNotesView"));
    QTRY_VERIFY2(fits("pauseButton"), qPrintable(where("pauseButton")));
    QVERIFY2(fits("stopButton"), qPrintable(where("stopButton")));

    QQuickItem* pause = w.item("pauseButton");
    const QRectF before = sceneRect(pause);
    QVERIFY(clickItem(w.window, pause));
    QTRY_COMPARE(w.text("pauseButton"), QStringLiteral("Resume"));
    QTRY_COMPARE(w.item("pausePill")->opacity(), 1.0);
    QCOMPARE(sceneRect(pause).topLeft(), before.topLeft());
    QVERIFY2(fits("pauseButton"), qPrintable(where("pauseButton")));
    QVERIFY2(fits("pausePill"), qPrintable(where("pausePill")));
    QTest::mouseClick(w.window, Qt::LeftButton, {}, before.center().toPoint());
    QTRY_COMPARE(w.text("pauseButton"), QStringLiteral("Pause"));
    QVERIFY(w.sessionEngine()->countdown().isTimerActive());
    QTRY_VERIFY(!w.item("pausePill")->isVisible());
    QCOMPARE(sceneRect(pause).topLeft(), before.topLeft());
}

// A sheet that comes on screen gives the keyboard its first control (after the close
// button), and shows it; the goal sheet its editor, the feedback sheet its footer's first.
void TestTimerScreens::eachSheetFocusesItsFirstControl_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("goals");
    QTest::addColumn<QString>("first");
    QTest::newRow("duration") << "durationSelectionView"
                              << ""
                              << "preset15";
    QTest::newRow("goal") << "sessionNotesView"
                          << ""
                          << "goalEditor";
    QTest::newRow("reflection") << "sessionReflectionView"
                                << "Read, Write"
                                << "option-completed";
    QTest::newRow("reflection without goals") << "sessionReflectionView"
                                              << ","
                                              << "reflectionTextArea";
    QTest::newRow("feedback") << "sessionFeedbackView"
                              << "Read"
                              << "saveShareButton";
}

void TestTimerScreens::eachSheetFocusesItsFirstControl() {
    QFETCH(QString, sheet);
    QFETCH(QString, goals);
    QFETCH(QString, first);
    ManualTimer t;
    QVERIFY(t.load());
    if (sheet == "durationSelectionView") {
        QVERIFY(clickItem(t.window, t.item("startSessionButton")));
    } else if (sheet == "sessionNotesView") {
        QVERIFY(t.openGoalSheet());
    } else {
        QVERIFY(t.start(goals, 15));
        QVERIFY(clickItem(t.window, t.item("stopButton")));
        if (sheet == "sessionFeedbackView") {
            QTRY_VERIFY(t.isOpen("sessionReflectionView"));
            t.rateGoals();
            QVERIFY(clickItem(t.window,
                              t.item("completeReflectionButton", t.find("sessionReflectionView"))));
        }
    }
    QTRY_VERIFY(t.isOpen(qPrintable(sheet)));
    QQuickItem* expected = t.item(first, t.find(sheet));
    QVERIFY(expected);
    QTRY_COMPARE(t.window->activeFocusItem(), expected);
    // A button shows that it has the keyboard; an editor shows its cursor.
    if (expected->property("visualFocus").isValid() && !expected->inherits("QQuickTextEdit"))
        QVERIFY(expected->property("visualFocus").toBool());
}

// Escape on a sheet that starts a session hands the keyboard back to "Start Session", which
// had it before the sheet came up, and the button shows it has it.
void TestTimerScreens::escapeOnAStartSheetLeavesTheKeyboardOnStartSession_data() {
    QTest::addColumn<QString>("sheet");
    QTest::newRow("duration") << "durationSelectionView";
    QTest::newRow("goal") << "sessionNotesView";
}

void TestTimerScreens::escapeOnAStartSheetLeavesTheKeyboardOnStartSession() {
    QFETCH(QString, sheet);
    Window w;
    QVERIFY(w.load());
    QQuickItem* start = w.item("startSessionButton");
    QVERIFY(start);
    // The keyboard reaches the button and presses it.
    start->forceActiveFocus(Qt::TabFocusReason);
    QTRY_COMPARE(w.window->activeFocusItem(), start);
    QTest::keyClick(w.window, Qt::Key_Space);
    QTRY_VERIFY(w.isOpen("durationSelectionView"));
    if (sheet == "sessionNotesView") {
        QVERIFY(clickItem(w.window, w.item("continueButton", w.find("durationSelectionView"))));
        QTRY_VERIFY(w.isOpen("sessionNotesView"));
    }
    QTRY_VERIFY(w.find(sheet)->property("activeFocus").toBool());
    QTest::keyClick(w.window, Qt::Key_Escape);
    QTRY_VERIFY(w.isClosed(qPrintable(sheet)));
    QTRY_COMPARE(w.window->activeFocusItem(), start);
    QVERIFY(start->property("visualFocus").toBool());
    QQuickItem* ring = w.item("focusFrame", start);
    QVERIFY(ring && ring->isVisible());
}

// 0.1 s after the application becomes active again while the goal sheet shows, whatever
// has the keyboard loses it, the text unchanged: the goal editor, or Pause once the session
// has started from the sheet meanwhile. The screens say nothing of it.
void TestTimerScreens::returningToTheAppDropsTheKeyboardFocus_data() {
    QTest::addColumn<bool>("startedMeanwhile");
    QTest::newRow("goal sheet showing") << false;
    QTest::newRow("session started meanwhile") << true;
}

void TestTimerScreens::returningToTheAppDropsTheKeyboardFocus() {
    QFETCH(bool, startedMeanwhile);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:\\d+")));
    ManualTimer t;
    QVERIFY(t.load());
    QVERIFY(t.openGoalSheet());
    QQuickItem* editor = t.item("goalEditor", t.find("sessionNotesView"));
    QTRY_VERIFY(editor->hasActiveFocus());
    for (const char c : QByteArrayLiteral("Plan"))
        QTest::keyClick(t.window, c);
    QCOMPARE(editor->property("text").toString(), QStringLiteral("Plan"));

    Q_EMIT t.events.didBecomeActive();
    QCOMPARE(t.delays.pendingDelays(), QList<double>{SessionNotesController::focusResetDelay});
    QQuickItem* focused = editor;
    if (startedMeanwhile) {
        QVERIFY(clickItem(t.window, t.item("goalStartButton")));
        QTRY_VERIFY(t.isClosed("sessionNotesView") && t.item("runningLayout")->isVisible());
        focused = t.item("pauseButton");
        QTRY_VERIFY(focused->hasActiveFocus());
    }
    QVERIFY(t.delays.fireNext());
    QVERIFY(!focused->hasActiveFocus());
    QCOMPARE(editor->property("text").toString(), QStringLiteral("Plan"));
    QCOMPARE(t.timer->sessionNotes()->sessionGoal(), QStringLiteral("Plan"));
}

namespace {

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The visible texts of a preset button and the colour they are drawn on.
QList<QQuickItem*> labelTexts(QQuickItem* item) {
    QList<QQuickItem*> texts;
    if (!item->isVisible())
        return texts;
    if (item->inherits("QQuickText"))
        texts.append(item);
    for (QQuickItem* child : item->childItems())
        texts += labelTexts(child);
    return texts;
}

} // namespace

// The chosen preset, in the sheet and in the inline picker, reads in full: its minutes and
// its "min" both stand out from the fill behind them.
void TestTimerScreens::selectedPresetReadsInFull() {
    ManualTimer t;
    QVERIFY(t.load());
    QVERIFY(clickItem(t.window, t.item("startSessionButton")));
    QTRY_VERIFY(t.isOpen("durationSelectionView"));
    QQmlComponent component(&t.qml.engine);
    component.setData("import Orvane\nDurationPickerView { selectedDuration: 2700 }", QUrl());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("sessionViewModel"), QVariant::fromValue(t.engine.get())}}));
    auto* picker = qobject_cast<QQuickItem*>(object.get());
    QVERIFY2(picker, qPrintable(component.errorString()));
    picker->setParentItem(t.window->contentItem());

    for (QQuickItem* preset :
         {t.item("preset25", t.find("durationSelectionView")),
          t.item("preset15", t.find("durationSelectionView")), t.item("pickerPreset45", picker)}) {
        QVERIFY(preset);
        const QColor fill = preset->property("buttonStyle")
                                .value<QObject*>()
                                ->property("background")
                                .value<QColor>();
        const QList<QQuickItem*> texts = labelTexts(preset);
        QCOMPARE(texts.size(), 2);
        for (QQuickItem* text : texts) {
            const QColor color = text->property("color").value<QColor>();
            QVERIFY2(contrast(color, fill) >= 3,
                     qPrintable(QStringLiteral("%1 \"%2\": %3 on %4")
                                    .arg(preset->objectName(), text->property("text").toString(),
                                         color.name(), fill.name())));
        }
    }
}

// A million characters without a space pasted into the goal and the reflection editors:
// each takes what it holds, says plainly what was left out, and that is what the session
// carries on.
void TestTimerScreens::aMillionPastedIntoTheSessionEditorsIsCut() {
    ManualTimer t;
    QVERIFY(t.load());
    QVERIFY(t.openGoalSheet());
    QObject* notes = t.find("sessionNotesView");
    QQuickItem* goalEditor = t.item("goalEditor", notes);
    t.paste(goalEditor, kMillion);
    QCOMPARE(goalEditor->property("text").toString().size(), kLimit);
    QCOMPARE(t.timer->sessionNotes()->sessionGoal(), kMillion.left(kLimit));
    QQuickItem* goalNotice = t.item("goalEditorNotice", notes);
    QTRY_VERIFY(goalNotice->isVisible());
    QCOMPARE(t.text("editorCutText", goalNotice), EditorText::cutNotice(kLimit, 1'000'000));
    QVERIFY(clickItem(t.window, t.item("goalStartButton", notes)));
    QTRY_VERIFY(t.engine->countdown().isTimerActive());
    QCOMPARE(t.engine->currentSession()->goal, kMillion.left(kLimit));
    QTRY_VERIFY(t.isClosed("sessionNotesView") && t.item("runningLayout")->isVisible());

    QVERIFY(clickItem(t.window, t.item("stopButton")));
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QObject* sheet = t.find("sessionReflectionView");
    QQuickItem* reflectionEditor = t.item("reflectionTextArea", sheet);
    t.paste(reflectionEditor, kMillion);
    QCOMPARE(reflectionEditor->property("text").toString().size(), kLimit);
    QCOMPARE(t.timer->sessionReflection()->reflection(), kMillion.left(kLimit));
    QQuickItem* reflectionNotice = t.item("reflectionEditorNotice", sheet);
    QTRY_VERIFY(reflectionNotice->isVisible());
    QCOMPARE(t.text("editorCutText", reflectionNotice), EditorText::cutNotice(kLimit, 1'000'000));
    t.rateGoals();
    QVERIFY(clickItem(t.window, t.item("completeReflectionButton", sheet)));
    QCOMPARE(t.engine->currentSession()->reflection, std::optional(kMillion.left(kLimit)));
    QTRY_VERIFY(t.isOpen("sessionFeedbackView"));
}

// A last goal and a session reflection of a million characters, stored before editors had
// a limit: each editor holds the start, says the rest is kept, and what the session stores
// is the whole text with the user's edit in it, never cut. The feedback sheet, opening over
// that reflection, makes no editor for it.
void TestTimerScreens::aMillionStoredReachesTheSessionEditorsWhole() {
    ManualTimer t;
    QVERIFY(t.load());
    t.engine->saveGoal(kMillion);
    QVERIFY(t.openGoalSheet());
    QObject* notes = t.find("sessionNotesView");
    QQuickItem* goalEditor = t.item("goalEditor", notes);
    QCOMPARE(goalEditor->property("text").toString(), kMillion.left(kLimit));
    QCOMPARE(t.text("editorKeptText", t.item("goalEditorNotice", notes)),
             EditorText::keptNotice(1'000'000 - kLimit));
    // The editor is full: the first character typed over.
    goalEditor->forceActiveFocus();
    QMetaObject::invokeMethod(goalEditor, "select", Q_ARG(int, 0), Q_ARG(int, 1));
    QTest::keyClick(t.window, Qt::Key_G);
    const QString goal = QLatin1Char('g') + kMillion.mid(1);
    QCOMPARE(t.timer->sessionNotes()->sessionGoal(), goal);
    QVERIFY(clickItem(t.window, t.item("goalStartButton", notes)));
    QTRY_VERIFY(t.engine->countdown().isTimerActive());
    QCOMPARE(t.engine->currentSession()->goal, goal);
    QTRY_VERIFY(t.isClosed("sessionNotesView") && t.item("runningLayout")->isVisible());

    // An earlier completion left a reflection that long on the session.
    t.engine->saveReflection(kMillion);
    QVERIFY(clickItem(t.window, t.item("stopButton")));
    QTRY_VERIFY(t.isOpen("sessionReflectionView"));
    QObject* sheet = t.find("sessionReflectionView");
    QCOMPARE(t.item("reflectionTextArea", sheet)->property("text").toString(),
             kMillion.left(kLimit));
    QCOMPARE(t.text("editorKeptText", t.item("reflectionEditorNotice", sheet)),
             EditorText::keptNotice(1'000'000 - kLimit));
    t.rateGoals();
    QVERIFY(clickItem(t.window, t.item("completeReflectionButton", sheet)));
    QCOMPARE(t.engine->currentSession()->reflection, std::optional(kMillion));
    QTRY_VERIFY(t.isOpen("sessionFeedbackView"));
    QObject* feedback = t.find("sessionFeedbackView");
    QVERIFY(!t.find("reflectionEditor", feedback));
    QTRY_COMPARE(t.text("firstPiece", t.find("reflectionText", feedback)),
                 kMillion.left(TextPieces::pieceLength) + QStringLiteral("…"));
}

QTEST_MAIN(TestTimerScreens)
#include "tst_timer_screens.moc"
