// The schedule screen, its add-goal sheet and the goal rows, loaded from the real QML module
// over a scheduler with a manual clock and a stand-in notification centre. With
// ORVNE_SCREENSHOT_DIR set (as the test command sets it), screenshots() also saves what it
// shows.
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Styling/EditorText.h"
#include "ViewModels/ScheduleViewModel.h"
#include "support/FakeNotificationCenter.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

const QTimeZone kBerlin("Europe/Berlin");

QDateTime local(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), kBerlin);
}

void typeText(QWindow* window, const QString& text) {
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// A turn of the mouse wheel over the middle of `item`: 120 is one notch up, -120 one down.
void turnMouseWheel(QQuickWindow* window, QQuickItem* item, int angleDelta) {
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angleDelta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window, &event);
}

// The screen in a window of its own, as a presenter would show it.
struct Screen {
    ScopedDataHome home;
    ManualClock clock{local(2026, 3, 11, 10, 0)};
    FakeNotificationCenter centre;
    ScheduleViewModel scheduler{clock, Defaults::standard(), centre};
    QmlWindow qml;
    QQuickView& view = qml.itemView();
    bool loaded = false;

    explicit Screen(QSize size = {1000, 700}) {
        centre.answerAtOnce = true;
        scheduler.setTimeZone(kBerlin);
        load(size);
    }
    // A new screen in the window, over the same scheduler.
    void load(QSize size = QSize()) {
        loaded = qml.loadItem(
            QStringLiteral("Views/Schedule/ScheduleView.qml"),
            {{QStringLiteral("scheduleViewModel"), QVariant::fromValue(&scheduler)}}, size);
    }
    bool ready() const { return loaded; }
    QObject* find(const QString& name) const { return findIn(view.rootObject(), name); }
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(find(name)); }
    QObject* sheet() const { return find(QStringLiteral("addGoalSheet")); }
    QQuickItem* inSheet(const QString& name) const {
        return qobject_cast<QQuickItem*>(findIn(sheet(), name));
    }
    QString text(const QString& name) const {
        QObject* object = find(name);
        return object ? object->property("text").toString() : QStringLiteral("<missing>");
    }
    bool click(QQuickItem* target) { return clickItem(&view, target); }
    bool click(const QString& name) { return click(item(name)); }
    bool openSheet() {
        return click(QStringLiteral("newGoalButton")) &&
               QTest::qWaitFor([&] { return sheet() && sheet()->property("opened").toBool(); },
                               ORVNE_TEST_PATIENCE_MS);
    }
    bool sheetClosed() {
        return QTest::qWaitFor([&] { return !sheet(); }, ORVNE_TEST_PATIENCE_MS);
    }
    QQuickItem* row(int index) const {
        const QVariantList goals = scheduler.goalsForSelectedDateVariant();
        if (index >= goals.size())
            return nullptr;
        return item(QStringLiteral("goalRow-") + goals[index].toMap().value("id").toString());
    }
    // A property of a named object in a row; invalid while the list has no such row (its
    // rows are made again when the day's goals change).
    QVariant rowProperty(int index, const char* name, const char* property) const {
        QObject* object = findIn(row(index), QString::fromLatin1(name));
        return object ? object->property(property) : QVariant();
    }
    QString rowText(int index, const char* name) const {
        const QVariant text = rowProperty(index, name, "text");
        return text.isValid() ? text.toString() : QStringLiteral("<missing>");
    }
    void addGoal(const QDateTime& day, const QDateTime& time, const QString& text) {
        scheduler.setSelectedDate(day);
        scheduler.setSelectedTime(time);
        scheduler.setGoalText(text);
        scheduler.addGoal();
    }
    bool save(const QString& file) {
        const QString dir = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
        QTest::qWait(300); // let animations settle
        return view.grabWindow().save(dir + QLatin1Char('/') + file);
    }
};

} // namespace

class TestScheduleView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void emptyDayInvitesAGoal();
    void goalScheduledThroughTheSheet();
    void cancelAndCloseKeepWhatWasEntered();
    void goalFieldHoldsWhatAnEditorHolds();
    void sheetDaysBeforeTodayCannotBePicked();
    void keyboardDrivesTheCalendarAndTheTime();
    void wheelsTakeClickFocusAndTheMouseWheel();
    void timeTheSpringDaySkips();
    void rowsToggleAndDelete();
    void reminderLineOnlyForAReminderThatWillCome();
    void reopenedScreenStartsOnToday();
    void overviewCountsDoNotDependOnTheDay();
    void sheetFitsTheSmallestWindow();
    void closeButtonClearsThePresentationFlag();
    void screenshots();
};

void TestScheduleView::initTestCase() {
    QVERIFY(kBerlin.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void TestScheduleView::emptyDayInvitesAGoal() {
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(!ScheduleViewModel::sharedExists()); // the screen took the scheduler it was given
    QCOMPARE(screen.text("scheduleTitle"), QStringLiteral("Schedule"));
    QCOMPARE(screen.text("selectedDateText"), QStringLiteral("Wednesday, 11 March 2026"));
    QCOMPARE(screen.text("goalsCountText"), QStringLiteral("0 goals scheduled"));
    QVERIFY(screen.item("emptyState")->isVisible());
    QCOMPARE(screen.find("goalList")->property("count").toInt(), 0);

    // "Add Goal" opens the same sheet as "New Goal".
    QVERIFY(screen.click(QStringLiteral("addGoalButton")));
    QTRY_VERIFY(screen.sheet() && screen.sheet()->property("opened").toBool());
    QCOMPARE(screen.inSheet("sheetTitle")->property("text").toString(), QStringLiteral("New Goal"));
}

void TestScheduleView::goalScheduledThroughTheSheet() {
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(screen.openSheet());

    // The goal field has the keyboard focus and its underline its focused form.
    QQuickItem* field = screen.inSheet("goalField");
    QTRY_VERIFY(field->hasActiveFocus());
    QQuickItem* underline = screen.inSheet("goalUnderline");
    QTRY_COMPARE(underline->height(), 2.0);
    QCOMPARE(underline->property("color").value<QColor>(), QColor("#4F46E5"));

    // Disabled for blanks only, with the flat grey and no symbol.
    QQuickItem* schedule = screen.inSheet("scheduleGoalButton");
    QVERIFY(!schedule->isEnabled());
    typeText(&screen.view, QStringLiteral("  "));
    QVERIFY(!schedule->isEnabled());
    QVERIFY(!findIn(schedule, "buttonSymbol")->property("visible").toBool());
    QVERIFY(!findIn(schedule, "buttonShadow")->property("visible").toBool());
    typeText(&screen.view, QStringLiteral("Draft  "));
    QTRY_VERIFY(schedule->isEnabled());
    QVERIFY(findIn(schedule, "buttonSymbol")->property("visible").toBool());
    QObject* shadow = findIn(schedule, "buttonShadow");
    QVERIFY(shadow->property("visible").toBool());
    QTRY_COMPARE(shadow->property("opacity").toReal(), 1.0);
    QCOMPARE(screen.scheduler.goalText(), QStringLiteral("  Draft  "));
    // Emptied again: the symbol and the shadow fade out with the colours, not at once.
    screen.scheduler.setGoalText(QString());
    QVERIFY(!schedule->isEnabled());
    QVERIFY(shadow->property("visible").toBool());
    QTRY_VERIFY(!shadow->property("visible").toBool());
    QTRY_VERIFY(!findIn(schedule, "buttonSymbol")->property("visible").toBool());
    screen.scheduler.setGoalText(QStringLiteral("  Draft  "));
    QVERIFY(schedule->isEnabled());

    // A later day in the sheet's calendar, and 14:30 on the wheels.
    QVERIFY(screen.click(screen.inSheet("day-20")));
    QCOMPARE(screen.scheduler.selectedDay(), 20);
    screen.scheduler.selectTime(14, 30);
    QTRY_COMPARE(screen.inSheet("hourWheel")->property("currentIndex").toInt(), 14);
    QCOMPARE(screen.inSheet("minuteWheel")->property("currentIndex").toInt(), 30);

    screen.clock.advance(42);
    QVERIFY(screen.click(schedule));
    QVERIFY(screen.sheetClosed());
    QCOMPARE(screen.scheduler.scheduledGoals().size(), 1);
    const ScheduledGoal goal = screen.scheduler.scheduledGoals().first();
    QCOMPARE(goal.goal, QStringLiteral("  Draft  "));
    QCOMPARE(goal.scheduledDateTime(kBerlin), local(2026, 3, 20, 14, 30));

    // The screen now shows the goal's day with its row; the reminder was accepted.
    QCOMPARE(screen.text("selectedDateText"), QStringLiteral("Friday, 20 March 2026"));
    QCOMPARE(screen.text("goalsCountText"), QStringLiteral("1 goals scheduled"));
    QTRY_VERIFY(screen.row(0));
    QVERIFY(!screen.item("emptyState")->isVisible());
    QCOMPARE(screen.rowText(0, "goalTime"), QStringLiteral("14:30"));
    QCOMPARE(screen.rowText(0, "goalText"), QStringLiteral("  Draft  "));
    QTRY_VERIFY(screen.rowProperty(0, "reminderLine", "visible").toBool());

    // Opened again: empty text, the time of the confirmation, the same day.
    QVERIFY(screen.openSheet());
    QCOMPARE(screen.inSheet("goalField")->property("text").toString(), QString());
    QCOMPARE(screen.scheduler.selectedTime(), screen.clock.now());
    QCOMPARE(screen.inSheet("hourWheel")->property("currentIndex").toInt(), 10);
    QCOMPARE(screen.scheduler.selectedDay(), 20);
}

void TestScheduleView::cancelAndCloseKeepWhatWasEntered() {
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(screen.openSheet());
    QTRY_VERIFY(screen.inSheet("goalField")->hasActiveFocus());
    typeText(&screen.view, QStringLiteral("Half done"));
    QVERIFY(screen.click(screen.inSheet("day-13")));
    QVERIFY(screen.click(screen.inSheet("cancelButton")));
    QVERIFY(screen.sheetClosed());
    QVERIFY(screen.scheduler.scheduledGoals().isEmpty());
    // The day chosen in the sheet is the screen's day too.
    QCOMPARE(screen.text("selectedDateText"), QStringLiteral("Friday, 13 March 2026"));

    QVERIFY(screen.openSheet());
    QCOMPARE(screen.inSheet("goalField")->property("text").toString(), QStringLiteral("Half done"));
    QVERIFY(screen.click(screen.inSheet("sheetCloseButton")));
    QVERIFY(screen.sheetClosed());
    QCOMPARE(screen.scheduler.goalText(), QStringLiteral("Half done"));

    // Escape closes it the same way.
    QVERIFY(screen.openSheet());
    QTRY_VERIFY(screen.inSheet("goalField")->hasActiveFocus());
    QTest::keyClick(&screen.view, Qt::Key_Escape);
    QVERIFY(screen.sheetClosed());
    QVERIFY(screen.scheduler.scheduledGoals().isEmpty());
}

// The goal field is an editor like the session's: a million characters without a space go in
// only as far as it holds, and it says so; a longer goal already entered keeps what it cannot
// show; Tab leaves it for the buttons.
void TestScheduleView::goalFieldHoldsWhatAnEditorHolds() {
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(screen.openSheet());
    QQuickItem* field = screen.inSheet("goalField");
    QTRY_VERIFY(field->hasActiveFocus());
    const QString million(1'000'000, QLatin1Char('w'));
    QGuiApplication::clipboard()->setText(million);
    QTest::keyClick(&screen.view, Qt::Key_V, Qt::ControlModifier);
    const int limit = EditorText::maximumLength;
    QCOMPARE(field->property("text").toString().size(), limit);
    QCOMPARE(screen.scheduler.goalText(), million.left(limit));
    QQuickItem* notice = screen.inSheet("goalFieldNotice");
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(findIn(notice, "editorCutText")->property("text").toString(),
             EditorText::cutNotice(limit, million.size()));

    QTest::keyClick(&screen.view, Qt::Key_Tab);
    QTRY_VERIFY(screen.inSheet("cancelButton")->hasActiveFocus());
    QCOMPARE(screen.scheduler.goalText(), million.left(limit));

    // A goal longer than the field holds, set while the sheet is away, is kept whole.
    QVERIFY(screen.click(screen.inSheet("cancelButton")));
    QVERIFY(screen.sheetClosed());
    screen.scheduler.setGoalText(million);
    QVERIFY(screen.openSheet());
    QTRY_COMPARE(screen.inSheet("goalField")->property("text").toString().size(), limit);
    QCOMPARE(screen.scheduler.goalText(), million);
    QTRY_COMPARE(
        findIn(screen.inSheet("goalFieldNotice"), "editorKeptText")->property("text").toString(),
        EditorText::keptNotice(million.size() - limit));
}

void TestScheduleView::sheetDaysBeforeTodayCannotBePicked() {
    Screen screen;
    QVERIFY(screen.ready());
    // The screen's calendar picks any day, past ones included.
    QQuickItem* calendar = screen.item("scheduleCalendar");
    QVERIFY(screen.click(findIn(calendar, "day-3")
                             ? qobject_cast<QQuickItem*>(findIn(calendar, "day-3"))
                             : nullptr));
    QCOMPARE(screen.scheduler.selectedDay(), 3);

    // The sheet opens on that day but offers none before today.
    QVERIFY(screen.openSheet());
    QQuickItem* sheetCalendar = screen.inSheet("sheetCalendar");
    auto* past = qobject_cast<QQuickItem*>(findIn(sheetCalendar, "day-5"));
    QVERIFY(past);
    const QPointF centre = past->mapToScene(QPointF(past->width() / 2, past->height() / 2));
    QTest::mouseClick(&screen.view, Qt::LeftButton, {}, centre.toPoint());
    QCOMPARE(screen.scheduler.selectedDay(), 3);
    QVERIFY(screen.click(qobject_cast<QQuickItem*>(findIn(sheetCalendar, "day-11"))));
    QCOMPARE(screen.scheduler.selectedDay(), 11);
}

void TestScheduleView::keyboardDrivesTheCalendarAndTheTime() {
    Screen screen;
    QVERIFY(screen.ready());
    QQuickItem* calendar = screen.item("scheduleCalendar");
    calendar->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(calendar->hasActiveFocus());
    QTest::keyClick(&screen.view, Qt::Key_Right);
    QCOMPARE(screen.scheduler.selectedDay(), 12);
    QTest::keyClick(&screen.view, Qt::Key_Down);
    QCOMPARE(screen.scheduler.selectedDay(), 19);
    QTest::keyClick(&screen.view, Qt::Key_Down);
    QTest::keyClick(&screen.view, Qt::Key_Down);
    QCOMPARE(screen.scheduler.selectedMonth(), 4); // into April, which comes on show
    QCOMPARE(screen.scheduler.selectedDay(), 2);
    QCOMPARE(findIn(calendar, "monthTitle")->property("text").toString(),
             QStringLiteral("April 2026"));
    QTest::keyClick(&screen.view, Qt::Key_PageUp);
    QCOMPARE(findIn(calendar, "monthTitle")->property("text").toString(),
             QStringLiteral("March 2026"));
    QCOMPARE(screen.scheduler.selectedMonth(), 4);

    // In the sheet: no step back before today; the wheels turn with the arrow keys.
    screen.scheduler.selectDay(2026, 3, 11);
    QVERIFY(screen.openSheet());
    QQuickItem* sheetCalendar = screen.inSheet("sheetCalendar");
    sheetCalendar->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&screen.view, Qt::Key_Left);
    QCOMPARE(screen.scheduler.selectedDay(), 11);
    QTest::keyClick(&screen.view, Qt::Key_Tab); // previous-month button
    QTest::keyClick(&screen.view, Qt::Key_Tab); // next-month button
    QTest::keyClick(&screen.view, Qt::Key_Tab);
    QQuickItem* hours = screen.inSheet("hourWheel");
    QTRY_VERIFY(hours->hasActiveFocus());
    QTest::keyClick(&screen.view, Qt::Key_Down);
    QCOMPARE(screen.scheduler.selectedHour(), 11);
    QTest::keyClick(&screen.view, Qt::Key_Tab);
    QTest::keyClick(&screen.view, Qt::Key_Up);
    QCOMPARE(screen.scheduler.selectedMinute(), 59);
    QCOMPARE(screen.scheduler.selectedHour(), 11);
}

void TestScheduleView::wheelsTakeClickFocusAndTheMouseWheel() {
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(screen.openSheet());
    QTRY_VERIFY(screen.inSheet("goalField")->hasActiveFocus());
    QQuickItem* hours = screen.inSheet("hourWheel");
    QQuickItem* minutes = screen.inSheet("minuteWheel");
    QCOMPARE(screen.scheduler.selectedHour(), 10);
    QCOMPARE(screen.scheduler.selectedMinute(), 0);

    // A click gives a wheel the focus without turning it; the arrow keys then turn it.
    QVERIFY(screen.click(hours));
    QTRY_VERIFY(hours->hasActiveFocus());
    QCOMPARE(screen.scheduler.selectedHour(), 10);
    QTest::keyClick(&screen.view, Qt::Key_Down);
    QCOMPARE(screen.scheduler.selectedHour(), 11);
    QVERIFY(screen.click(minutes));
    QTRY_VERIFY(minutes->hasActiveFocus());
    QTest::keyClick(&screen.view, Qt::Key_Up);
    QCOMPARE(screen.scheduler.selectedMinute(), 59);
    QCOMPARE(screen.scheduler.selectedHour(), 11);

    // The mouse wheel turns the wheel under the pointer, focused or not, a step a notch (half
    // notches, as a touchpad sends, add up), and leaves the sheet's scrolling alone.
    auto* scroller = screen.inSheet("sheetScroller");
    QVERIFY(scroller->property("overflows").toBool());
    auto* flickable = scroller->property("contentItem").value<QQuickItem*>();
    QVERIFY(flickable);
    QVERIFY(QQuickTest::qWaitForPolish(&screen.view, ORVNE_TEST_PATIENCE_MS));
    const qreal scrolled = flickable->property("contentY").toReal();
    turnMouseWheel(&screen.view, hours, -120);
    QCOMPARE(screen.scheduler.selectedHour(), 12);
    QVERIFY(minutes->hasActiveFocus());
    turnMouseWheel(&screen.view, minutes, 60);
    QCOMPARE(screen.scheduler.selectedMinute(), 59);
    turnMouseWheel(&screen.view, minutes, 60);
    QCOMPARE(screen.scheduler.selectedMinute(), 58);
    turnMouseWheel(&screen.view, hours, 240);
    QCOMPARE(screen.scheduler.selectedHour(), 10);
    QTest::qWait(50);
    QCOMPARE(flickable->property("contentY").toReal(), scrolled);
    QCOMPARE(hours->property("currentIndex").toInt(), 10);
    QCOMPARE(minutes->property("currentIndex").toInt(), 58);

    // Dragged upwards, the wheel still spins to later hours.
    const QPoint middle =
        hours->mapToScene(QPointF(hours->width() / 2, hours->height() / 2)).toPoint();
    QTest::mousePress(&screen.view, Qt::LeftButton, {}, middle);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(&screen.view, middle - QPoint(0, step * 6), 20);
    QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, middle - QPoint(0, 48), 20);
    QTRY_VERIFY(screen.scheduler.selectedHour() > 10);
}

void TestScheduleView::timeTheSpringDaySkips() {
    // Berlin's clocks go from 02:00 to 03:00 on 29 March 2026: that day has no 02:30.
    Screen screen;
    QVERIFY(screen.ready());
    screen.clock.set(local(2026, 3, 29, 0, 30));
    screen.load();
    QTRY_VERIFY(screen.view.rootObject());
    // Through the sheet: the text, 00:30 on the wheels turned to 02:30 with the arrow keys,
    // the day, "Schedule Goal". Says what went wrong, if anything.
    const auto schedule = [&](const char* text, const char* day) -> QString {
        if (!screen.openSheet())
            return QStringLiteral("the sheet did not open");
        QQuickItem* hours = screen.inSheet("hourWheel");
        if (!QTest::qWaitFor([&] { return screen.inSheet("goalField")->hasActiveFocus(); },
                             ORVNE_TEST_PATIENCE_MS))
            return QStringLiteral("the goal field did not take the focus");
        typeText(&screen.view, QString::fromLatin1(text));
        if (!screen.click(hours) ||
            !QTest::qWaitFor([&] { return hours->hasActiveFocus(); }, ORVNE_TEST_PATIENCE_MS))
            return QStringLiteral("the hour wheel did not take the focus");
        QTest::keyClick(&screen.view, Qt::Key_Down);
        QTest::keyClick(&screen.view, Qt::Key_Down);
        // The wheels keep the clock time dialled, although the day it was dialled on lacks it.
        const QString shown =
            QStringLiteral("%1:%2")
                .arg(hours->property("currentIndex").toInt(), 2, 10, QLatin1Char('0'))
                .arg(screen.inSheet("minuteWheel")->property("currentIndex").toInt(), 2, 10,
                     QLatin1Char('0'));
        if (shown != QLatin1String("02:30"))
            return QStringLiteral("the wheels turned to 02:30 show ") + shown;
        if (!screen.click(screen.inSheet(QString::fromLatin1(day))) ||
            !screen.click(screen.inSheet("scheduleGoalButton")) || !screen.sheetClosed())
            return QStringLiteral("the goal was not scheduled");
        return QString();
    };

    // For a day that has 02:30, the goal is at 02:30.
    QString failure = schedule("Next day", "day-30");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const ScheduledGoal nextDay = screen.scheduler.scheduledGoals().last();
    QCOMPARE(nextDay.scheduledDateTime(kBerlin), local(2026, 3, 30, 2, 30));
    QTRY_VERIFY(screen.row(0));
    QCOMPARE(screen.rowText(0, "goalTime"), QStringLiteral("02:30"));

    // For the day that skips it, the dialled 02:30 is stored as it is, and the goal comes when
    // the clock has moved on by the gap: listed at 03:30 and reminded an hour before, at 01:30.
    failure = schedule("In the gap", "day-29");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const ScheduledGoal inGap = screen.scheduler.scheduledGoals().last();
    QCOMPARE(inGap.goal, QStringLiteral("In the gap"));
    QCOMPARE(inGap.clockTime(kBerlin), QTime(2, 30));
    const QDateTime at = QDateTime(QDate(2026, 3, 29), QTime(1, 30), QTimeZone::utc());
    QCOMPARE(inGap.scheduledDateTime(kBerlin), at);
    QTRY_VERIFY(screen.row(0));
    QCOMPARE(screen.rowText(0, "goalText"), QStringLiteral("In the gap"));
    QCOMPARE(screen.rowText(0, "goalTime"), QStringLiteral("03:30"));
    const NotificationRequest& reminder = screen.centre.added.last().request;
    QCOMPARE(reminder.identifier, inGap.idText());
    QCOMPARE(reminder.trigger->nextFireDate(kBerlin), at.addSecs(-3600));
}

void TestScheduleView::rowsToggleAndDelete() {
    Screen screen;
    QVERIFY(screen.ready());
    const QString longText = QStringLiteral("A long goal ").repeated(12);
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 16, 5), longText);
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 9, 0), QStringLiteral("Early"));
    QTRY_VERIFY(screen.row(1));
    // The list makes its rows again for each change of the day's goals: the rows looked at
    // are the ones it laid out last.
    QVERIFY(QQuickTest::qWaitForPolish(&screen.view, ORVNE_TEST_PATIENCE_MS));
    // The rows stand edge to edge from the top of the list: each brings its own 6 above and
    // below.
    QCOMPARE(screen.row(0)->mapToItem(screen.item("goalList"), QPointF()).y(), 0.0);
    QCOMPARE(screen.row(1)->y(), screen.row(0)->y() + screen.row(0)->height());
    auto* firstCard = qobject_cast<QQuickItem*>(findIn(screen.row(0), "goalCard"));
    QCOMPARE(firstCard->mapToItem(screen.row(0), QPointF()).y(), 6.0);
    QCOMPARE(screen.rowText(0, "goalText"), QStringLiteral("Early"));
    QCOMPARE(screen.rowText(0, "goalTime"), QStringLiteral("09:00"));

    // The long text wraps; the delete button stays at the card's trailing edge.
    QQuickItem* longRow = screen.row(1);
    QObject* longLabel = findIn(findIn(longRow, "goalText"), "firstPiece");
    QVERIFY(longLabel->property("lineCount").toInt() > 1);
    auto* remove = qobject_cast<QQuickItem*>(findIn(longRow, "deleteButton"));
    const qreal trailing = remove->mapToScene(QPointF(remove->width(), 0)).x();
    QVERIFY(trailing > screen.view.width() - 24 - 16 - 2 && trailing <= screen.view.width() - 24);

    // Toggle: checkmark in green, text grey and struck through; again: back.
    auto* toggle = qobject_cast<QQuickItem*>(findIn(screen.row(0), "completionToggle"));
    QVERIFY(screen.click(toggle));
    QTRY_VERIFY(screen.scheduler.goalsForSelectedDate().first().isCompleted);
    QTRY_COMPARE(screen.rowProperty(0, "completionSymbol", "symbol").toString(),
                 QStringLiteral("checkmark.circle.fill"));
    QObject* label = findIn(screen.row(0), "goalText");
    QCOMPARE(label->property("font").value<QFont>().strikeOut(), true);
    QCOMPARE(label->property("color").value<QColor>(), QColor("#6B7280"));
    QVERIFY(screen.click(qobject_cast<QQuickItem*>(findIn(screen.row(0), "completionToggle"))));
    QTRY_COMPARE(screen.rowProperty(0, "completionSymbol", "symbol").toString(),
                 QStringLiteral("circle"));
    QCOMPARE(findIn(screen.row(0), "goalText")->property("font").value<QFont>().strikeOut(), false);

    // Delete at once, without asking; the last one leaves the empty state.
    QVERIFY(screen.click(qobject_cast<QQuickItem*>(findIn(screen.row(0), "deleteButton"))));
    QTRY_COMPARE(screen.scheduler.scheduledGoals().size(), 1);
    QTRY_VERIFY(screen.row(0));
    QVERIFY(screen.click(qobject_cast<QQuickItem*>(findIn(screen.row(0), "deleteButton"))));
    QTRY_VERIFY(screen.item("emptyState")->isVisible());
    QCOMPARE(screen.text("goalsCountText"), QStringLiteral("0 goals scheduled"));
}

void TestScheduleView::reminderLineOnlyForAReminderThatWillCome() {
    Screen screen;
    QVERIFY(screen.ready());
    screen.centre.answerAtOnce = false;
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 15, 0), QStringLiteral("accepted"));
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 10, 30),
                   QStringLiteral("reminder time passed"));
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 16, 0), QStringLiteral("refused"));
    screen.centre.answer(0);
    screen.centre.answer(1);
    screen.centre.answer(2, QStringLiteral("no notification server"));
    QTRY_VERIFY(screen.row(2));
    QCOMPARE(screen.rowText(0, "goalText"), QStringLiteral("reminder time passed"));
    QCOMPARE(screen.rowText(2, "goalText"), QStringLiteral("refused"));
    const auto reminderShown = [&](int index) {
        return screen.rowProperty(index, "reminderLine", "visible").toBool();
    };
    QTRY_VERIFY(reminderShown(1));
    QVERIFY(!reminderShown(0));
    QVERIFY(!reminderShown(2));

    // Completing the goal withdraws its reminder and the line goes; opened again, both return.
    const QString id = screen.scheduler.goalsForSelectedDate()[1].idText();
    QVERIFY(screen.click(qobject_cast<QQuickItem*>(findIn(screen.row(1), "completionToggle"))));
    QTRY_COMPARE(screen.centre.removed, QStringList{id});
    QTRY_VERIFY(!reminderShown(1));
    QVERIFY(screen.click(qobject_cast<QQuickItem*>(findIn(screen.row(1), "completionToggle"))));
    QTRY_COMPARE(screen.centre.added.size(), 4);
    QCOMPARE(screen.centre.added[3].request.identifier, id);
    QVERIFY(!reminderShown(1));
    screen.centre.answer(3);
    QTRY_VERIFY(reminderShown(1));
}

void TestScheduleView::reopenedScreenStartsOnToday() {
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(screen.openSheet());
    QTRY_VERIFY(screen.inSheet("goalField")->hasActiveFocus());
    typeText(&screen.view, QStringLiteral("Half done"));
    QVERIFY(screen.click(screen.inSheet("day-20")));
    screen.scheduler.selectTime(15, 45);
    QVERIFY(screen.click(screen.inSheet("cancelButton")));
    QVERIFY(screen.sheetClosed());
    QCOMPARE(screen.text("selectedDateText"), QStringLiteral("Friday, 20 March 2026"));
    QVERIFY(screen.click(QStringLiteral("closeButton")));

    // Opened again the next morning: today, an empty field and the time now.
    screen.clock.set(local(2026, 3, 12, 9, 5));
    screen.load();
    QTRY_VERIFY(screen.view.rootObject());
    QVERIFY(screen.view.rootObject()->property("isPresented").toBool());
    QCOMPARE(screen.text("selectedDateText"), QStringLiteral("Thursday, 12 March 2026"));
    QCOMPARE(screen.scheduler.goalText(), QString());
    QCOMPARE(screen.scheduler.selectedTime(), screen.clock.now());
    QVERIFY(screen.openSheet());
    QCOMPARE(screen.inSheet("goalField")->property("text").toString(), QString());
    QCOMPARE(screen.inSheet("hourWheel")->property("currentIndex").toInt(), 9);
    QCOMPARE(screen.inSheet("minuteWheel")->property("currentIndex").toInt(), 5);
    QCOMPARE(findIn(screen.inSheet("sheetCalendar"), "monthTitle")->property("text").toString(),
             QStringLiteral("March 2026"));
}

void TestScheduleView::overviewCountsDoNotDependOnTheDay() {
    Screen screen;
    QVERIFY(screen.ready());
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 15, 0), QStringLiteral("later"));
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 16, 0), QStringLiteral("done"));
    screen.scheduler.toggleGoalCompletion(screen.scheduler.scheduledGoals().last());
    screen.addGoal(local(2026, 3, 12, 8, 0), local(2026, 3, 12, 9, 0), QStringLiteral("next"));
    const auto overview = [&](const char* row, const char* part) {
        return findIn(screen.find(QString::fromLatin1(row)), QString::fromLatin1(part))
            ->property("text")
            .toString();
    };
    for (int day : {12, 1}) {
        screen.scheduler.selectDay(2026, 3, day);
        QCOMPARE(overview("todaysGoalsRow", "overviewValue"), QStringLiteral("2"));
        QCOMPARE(overview("todaysGoalsRow", "overviewDetail"), QStringLiteral("2 scheduled"));
        QCOMPARE(overview("todaysGoalsRow", "overviewLabel"), QStringLiteral("Today's Goals"));
        QCOMPARE(overview("upcomingGoalsRow", "overviewValue"), QStringLiteral("2"));
        QCOMPARE(overview("upcomingGoalsRow", "overviewLabel"), QStringLiteral("Upcoming"));
    }
}

void TestScheduleView::sheetFitsTheSmallestWindow() {
    Screen screen(QSize(800, 600));
    QVERIFY(screen.ready());
    QVERIFY(screen.openSheet());
    auto* header = screen.inSheet("sheetTitle");
    auto* schedule = screen.inSheet("scheduleGoalButton");
    auto* scroller = screen.inSheet("sheetScroller");
    QTRY_VERIFY(header && schedule && scroller);
    // Header and buttons inside the window; the middle scrolls.
    QVERIFY(header->mapToScene(QPointF(0, 0)).y() >= 0);
    QVERIFY(schedule->mapToScene(QPointF(0, schedule->height())).y() <= 600);
    QVERIFY(scroller->property("contentHeight").toReal() > scroller->height());
    // Taking the focus in the goal field brings it into view.
    QQuickItem* field = screen.inSheet("goalField");
    QTRY_VERIFY(field->hasActiveFocus());
    const qreal top = field->mapToItem(scroller, QPointF(0, 0)).y();
    QVERIFY2(top >= 0 && top < scroller->height(), qPrintable(QString::number(top)));
}

void TestScheduleView::closeButtonClearsThePresentationFlag() {
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(screen.view.rootObject()->property("isPresented").toBool());
    QVERIFY(screen.click(QStringLiteral("closeButton")));
    QVERIFY(!screen.view.rootObject()->property("isPresented").toBool());
    QVERIFY(screen.scheduler.scheduledGoals().isEmpty());
}

void TestScheduleView::screenshots() {
    if (qEnvironmentVariableIsEmpty("ORVNE_SCREENSHOT_DIR"))
        QSKIP("set ORVNE_SCREENSHOT_DIR to save screenshots");
    Screen screen;
    QVERIFY(screen.ready());
    QVERIFY(screen.save(QStringLiteral("schedule-1-empty-day.png")));

    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 12, 0),
                   QStringLiteral("Review the pull requests"));
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 14, 30),
                   QStringLiteral("Write the quarterly report, with the figures from finance and "
                                  "a short summary for the team"));
    screen.addGoal(local(2026, 3, 11, 8, 0), local(2026, 3, 11, 10, 15),
                   QStringLiteral("Stand-up notes")); // its reminder time has passed
    screen.addGoal(local(2026, 3, 12, 8, 0), local(2026, 3, 12, 11, 0),
                   QStringLiteral("Plan tomorrow"));
    QTRY_VERIFY(screen.scheduler.scheduledGoals().first().notificationScheduled);
    screen.scheduler.toggleGoalCompletion(screen.scheduler.scheduledGoals().first());
    screen.scheduler.selectDay(2026, 3, 11);
    QTRY_VERIFY(screen.row(2));
    QVERIFY(screen.save(QStringLiteral("schedule-2-goals-of-the-day.png")));

    screen.scheduler.setGoalText(QStringLiteral("Deep work on the parser"));
    screen.scheduler.selectTime(15, 45);
    screen.view.resize(1100, 880); // room for the whole sheet
    QTRY_COMPARE(screen.view.rootObject()->width(), 1100.0);
    QVERIFY(screen.openSheet());
    QVERIFY(screen.save(QStringLiteral("schedule-3-add-goal-sheet.png")));
    screen.scheduler.setGoalText(QString());
    QVERIFY(screen.save(QStringLiteral("schedule-4-add-goal-sheet-empty.png")));
    // The minute wheel clicked, then turned a notch down with the mouse wheel: 15:46.
    QQuickItem* minutes = screen.inSheet("minuteWheel");
    QVERIFY(screen.click(minutes));
    QTRY_VERIFY(minutes->hasActiveFocus());
    turnMouseWheel(&screen.view, minutes, -120);
    QCOMPARE(screen.scheduler.selectedMinute(), 46);
    QTest::qWait(1000); // the wheel turns to its new value over a second
    QVERIFY(screen.save(QStringLiteral("schedule-6-minute-wheel-clicked.png")));
    // A million characters pasted into the goal: the first 10,000 and the notice.
    QVERIFY(screen.click(screen.inSheet("goalField")));
    QTRY_VERIFY(screen.inSheet("goalField")->hasActiveFocus());
    QGuiApplication::clipboard()->setText(QString(1'000'000, QLatin1Char('w')));
    QTest::keyClick(&screen.view, Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(screen.inSheet("goalFieldNotice")->isVisible());
    QVERIFY(screen.save(QStringLiteral("schedule-7-goal-pasted-cut.png")));
    QTest::keyClick(&screen.view, Qt::Key_Escape);
    QVERIFY(screen.sheetClosed());

    screen.view.resize(800, 600);
    QTRY_COMPARE(screen.view.rootObject()->width(), 800.0);
    QTRY_VERIFY(screen.item("newGoalButton")->mapToScene(QPointF(0, 0)).x() < 700);
    QVERIFY(screen.openSheet());
    QVERIFY(screen.click(screen.inSheet("hourWheel")));
    QTRY_VERIFY(screen.inSheet("hourWheel")->hasActiveFocus());
    QVERIFY(screen.save(QStringLiteral("schedule-5-sheet-in-smallest-window.png")));
}

QTEST_MAIN(TestScheduleView)
#include "tst_schedule_view.moc"
