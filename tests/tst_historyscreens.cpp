// The Insights and History tabs on the real QML screens over a real store: built only when
// first shown, seeding a history that never existed (once, never over one that exists in any
// stored form or cannot be read; when the store refuses the samples, showing the history as
// stored, without a loop, and offering them again at the next start), rebuilding on history
// changes and date changes rather than every second, the cards, "Load More", the heatmap's
// sideways scrolling, and the reflection editor and export sheets.
#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/DelayScheduler.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "Styling/TextPieces.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/History/HistoryFormatting.h"
#include "Views/History/HistoryModel.h"
#include "Views/Insights/InsightsModel.h"
#include "Views/Insights/InsightsStatistics.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/RecordingServerControl.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <sqlite3.h>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

const QTimeZone kZone("Europe/Berlin");
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 30), kZone); // a Wednesday morning

bool execSql(const QString& sql) {
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open(QFile::encodeName(Defaults::standardPath()).constData(), &db) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool tableExists(const char* name) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_open(QFile::encodeName(Defaults::standardPath()).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = ?1", -1, &statement,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(statement) == SQLITE_ROW;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

FocusSession sessionAt(const QDateTime& end, const QStringList& goals,
                       std::optional<GoalStatus> status = GoalStatus::completed) {
    FocusSession session;
    session.goal = goals.join(QStringLiteral(", "));
    for (const QString& text : goals)
        session.goals.append(SessionGoal{QUuid::createUuid(), text, status});
    session.duration = 1500;
    session.endTime = end;
    return session;
}

// One tab's screen alone in a window, over an engine of its own on a manual clock.
struct Screen {
    ScopedDataHome home;
    ManualClock clock{kNow};
    UserNotifications notifications{QDBusConnection(QStringLiteral("no-bus")), clock};
    SystemEvents events{QDBusConnection(QStringLiteral("no-bus"))};
    std::unique_ptr<SessionViewModel> engine;
    std::shared_ptr<HistoryStore> store; // the screen's, opened when it is loaded
    QmlWindow qml;
    QQuickWindow* window = nullptr;
    QQuickItem* view = nullptr;

    Screen() {
        engine =
            std::make_unique<SessionViewModel>(clock, Defaults::standard(), notifications, events);
    }
    // Builds the screen hidden over the store of the standard file (a new one when the last
    // screen's went with its engine, as at a new launch); the test shows it with show().
    bool load(const QString& screen, int width = 1000, int height = 700) {
        store.reset();
        store = HistoryStore::shared(Defaults::standard());
        qml.setContextProperty(QStringLiteral("testStore"), store.get());
        if (!qml.loadData(QStringLiteral("import QtQuick\nimport Orvane\n"
                                         "Window { width: %2; height: %3; visible: true\n"
                                         "  %1 { objectName: \"screen\"; anchors.fill: parent;"
                                         " historyStore: testStore; shown: false } }")
                              .arg(screen)
                              .arg(width)
                              .arg(height)
                              .toUtf8()))
            return false;
        window = qml.window;
        view = qobject_cast<QQuickItem*>(findIn(window->contentItem(), QStringLiteral("screen")));
        return view != nullptr;
    }
    template <typename Model> Model* model() const {
        auto* found = view->property("model").value<QObject*>();
        auto* typed = qobject_cast<Model*>(found);
        if (typed) {
            typed->setClock(const_cast<ManualClock*>(&clock));
            typed->setTimeZone(kZone);
            typed->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        }
        return typed;
    }
    void show(bool shown = true) { view->setProperty("shown", shown); }
    QObject* find(const QString& name) const { return findIn(view, name); }
    // The items named `name`, in the order they stand on screen (a list makes its rows in
    // any order).
    QList<QQuickItem*> all(const QString& name) const {
        QList<QQuickItem*> found;
        collect(view, name, found);
        std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            const QPointF pa = a->mapToScene(QPointF()), pb = b->mapToScene(QPointF());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return found;
    }
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
        if (!item)
            return;
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
    }
    QStringList texts(const QString& name) const {
        QStringList result;
        for (QQuickItem* item : all(name))
            if (item->isVisible())
                result.append(item->property("text").toString());
        return result;
    }
    bool click(QQuickItem* item) const { return clickItem(window, item); }
};

// Lets queued reloads and worker loads run out, then reports whether anything was still
// rebuilding: true when the screen stayed still for a while.
template <typename Model> bool settles(Model* model) {
    int before = -1;
    for (int i = 0; i < 20 && before != model->rebuildCount(); ++i) {
        before = model->rebuildCount();
        QTest::qWait(100);
    }
    return before == model->rebuildCount();
}

// Every figure of the Insights screen, as text.
QStringList describe(const Insights& insights) {
    QStringList lines{
        QStringLiteral("streaks %1 %2").arg(insights.currentStreak).arg(insights.longestStreak),
        QStringLiteral("outcomes %1 %2 %3")
            .arg(insights.goalCompletion.completed)
            .arg(insights.goalCompletion.partiallyCompleted)
            .arg(insights.goalCompletion.notCompleted),
        QStringLiteral("total %1").arg(insights.totalSessionsThisYear),
        QStringLiteral("months ") + insights.monthLabels.join(QLatin1Char(','))};
    for (const ProductivityTimeData& row : insights.productivityTimes)
        lines.append(row.icon + row.period + QString::number(row.percentage));
    for (const WeekData& week : insights.weeklyData) {
        QString squares = QString::number(week.weekIndex);
        for (const HeatmapDayData& day : week.days)
            squares += QStringLiteral(" %1:%2%3")
                           .arg(day.date.toString(Qt::ISODate))
                           .arg(day.intensity)
                           .arg(day.isFuture ? "f" : "");
        lines.append(squares);
    }
    return lines;
}

// The History screen's day groups, as text: label, count and every entry in order.
QStringList describe(const QList<HistoryDateSection>& sections) {
    QStringList lines;
    for (const HistoryDateSection& section : sections) {
        lines.append(section.date + QLatin1Char('|') +
                     HistoryFormatting::entryCountText(section.entries.size()));
        for (const SessionHistoryEntry& entry : section.entries)
            lines.append(QString::fromUtf8(QJsonDocument(entry.toJson()).toJson()));
    }
    return lines;
}

// The screens' delayed steps on the manual clock: a step comes due its delay after the clock
// time it was scheduled at, and advance() moves the clock on, running each step at its time,
// in the order they come due.
class ClockedDelays : public DelayScheduler {
public:
    explicit ClockedDelays(ManualClock& clock) : m_clock(clock) {}
    void schedule(double seconds, QObject* context, std::function<void()> step) override {
        m_steps.push_back({m_clock.now().addMSecs(qRound64(seconds * 1000.0)), m_order++, context,
                           std::move(step)});
    }
    void advance(double seconds) {
        const QDateTime end = m_clock.now().addMSecs(qRound64(seconds * 1000.0));
        for (;;) {
            std::erase_if(m_steps, [](const Step& step) { return !step.context; });
            const auto due =
                std::min_element(m_steps.begin(), m_steps.end(), [](const Step& a, const Step& b) {
                    return a.due != b.due ? a.due < b.due : a.order < b.order;
                });
            if (due == m_steps.end() || due->due > end)
                break;
            const Step step = *due;
            m_steps.erase(due);
            if (step.due > m_clock.now())
                m_clock.set(step.due);
            step.step();
        }
        m_clock.set(end);
    }
    // The steps that can still run.
    qsizetype waiting() const {
        return std::count_if(m_steps.begin(), m_steps.end(),
                             [](const Step& step) { return bool(step.context); });
    }

private:
    struct Step {
        QDateTime due;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> step;
    };
    ManualClock& m_clock;
    std::vector<Step> m_steps;
    quint64 m_order = 0;
};

void typeText(QWindow* window, const char* text) {
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

} // namespace

class TestHistoryScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabsReadNothingUntilFirstShown();
    void screensReadTheFiguresOfTheWholeHistory();
    void insightsSeedsANewHistoryOnce();
    void noSamplesOverAHistoryThatExists_data();
    void noSamplesOverAHistoryThatExists();
    void refusedSamplesShowTheStoredHistoryAndComeBack_data();
    void refusedSamplesShowTheStoredHistoryAndComeBack();
    void olderHistoryShowsItsMoveThenItsEntries_data();
    void olderHistoryShowsItsMoveThenItsEntries();
    void historyOpensAtItsTopAfterTheMove_data();
    void historyOpensAtItsTopAfterTheMove();
    void insightsFollowHistoryChangesNotTicks();
    void insightsFollowTheLocalDate();
    void historyReloadsWhenShownAndOnSaves();
    void historyFollowsTheLocalDate();
    void historyRegroupsForAZoneThatKeepsTheDate();
    void historyKeepsTheCardsOfWhatDidNotChange();
    void historyMakesALongDaysCardsAsTheyScrollIntoView();
    void reflectionSavedInTheEditorReachesTheShownList();
    void cardsAndLoadMore();
    void heatmapScrollsSidewaysInANarrowWindow();
    void heatmapMonthsOverTheirWeeksAndTheTotal();
    void reflectionEditorSheet();
    void exportSheet();
    void longWordReflectionIsLaidOutInBoundedTime();
    void screenshots();
};

void TestHistoryScreens::tabsReadNothingUntilFirstShown() {
    ScopedDataHome home;
    UserPreferences preferences;
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    RecordingServerControl server;
    ORVNEApp app{&server};
    QmlWindow qml;
    const quint64 decoded = HistoryStore::decodedEntries();
    LogCapture log;
    QVERIFY(qml.loadMainWindow(&app));
    QQuickWindow* window = qml.window;
    QTest::qWait(200);
    QVERIFY(!findIn(window->contentItem(), "insightsView"));
    QVERIFY(!findIn(window->contentItem(), "historyView"));
    QVERIFY(!tableExists("history")); // the history was not even opened
    QCOMPARE(HistoryStore::decodedEntries(), decoded);

    // The History tab seeds its three samples and shows them.
    auto showTab = [&](int index, const char* name) {
        auto* button = qobject_cast<QQuickItem*>(
            findIn(window->contentItem(), QStringLiteral("tabButton%1").arg(index)));
        QObject* view = nullptr;
        return clickItem(window, button) &&
               QTest::qWaitFor(
                   [&] {
                       view = findIn(window->contentItem(), QString::fromLatin1(name));
                       return view &&
                              view->property("model").value<QObject*>()->property("ready").toBool();
                   },
                   ORVNE_TEST_PATIENCE_MS);
    };
    QVERIFY(showTab(2, "historyView"));
    auto* history = qobject_cast<HistoryModel*>(
        findIn(window->contentItem(), "historyView")->property("model").value<QObject*>());
    QTRY_COMPARE(history->entryCount(), 3);
    QCOMPARE(history->sections()->rowCount(), 6); // three days of one entry each
    QCOMPARE(storedHistoryRows().size(), 3);
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Added new session to history: ")).size(), 3);
    QVERIFY(!findIn(window->contentItem(), "insightsView"));

    // The Insights tab then finds a history and stores nothing.
    QVERIFY(showTab(1, "insightsView"));
    auto* insights = qobject_cast<InsightsModel*>(
        findIn(window->contentItem(), "insightsView")->property("model").value<QObject*>());
    QVERIFY(settles(insights));
    QCOMPARE(storedHistoryRows().size(), 3);
    QCOMPARE(insights->currentStreak(), 3); // today, yesterday, two days ago
    QCOMPARE(insights->totalSessionsThisYear(), 3);
}

// What the screens read, the date index and the rows they show, gives every figure, day group
// and card that the whole decoded history gives, over a history with daylight-saving days,
// entries at the edges of days and of the merge window, entries in the future and rows that
// cannot be read.
void TestHistoryScreens::screensReadTheFiguresOfTheWholeHistory() {
    ScopedDataHome home;
    {
        HistoryStore store(Defaults::standard().filePath());
        const QList<QDateTime> around{
            QDateTime(QDate(2025, 3, 30), QTime(1, 59, 59, 999), kZone), // before Berlin's gap
            QDateTime(QDate(2025, 3, 30), QTime(3, 0), kZone),
            QDateTime(QDate(2025, 10, 26), QTime(2, 30), kZone), // the doubled hour
            QDateTime(QDate(2025, 10, 26), QTime(23, 59, 59, 999), kZone),
            QDateTime(QDate(2025, 11, 2), QTime(1, 30), QTimeZone("America/New_York")),
            QDateTime(QDate(2026, 3, 8), QTime(3, 0), QTimeZone("America/New_York")),
            QDateTime(QDate(2026, 2, 2), QTime(0, 0), kZone),
            kNow.addDays(-30), // the 30-day window's edge
            kNow.addDays(-30).addMSecs(-1),
            kNow.addSecs(3600), // later today, and in the weeks and year to come
            kNow.addDays(3),
            kNow.addDays(40),
            kNow.addDays(400),
        };
        const auto save = [&](const QDateTime& date, const QStringList& goals, int seed) {
            QList<SessionGoal> list;
            for (const QString& text : goals)
                list.append(SessionGoal{QUuid::createUuid(), text,
                                        seed % 4 == 3 ? std::nullopt
                                                      : std::optional(GoalStatus(seed % 3))});
            QVERIFY(store
                        .save({.sessionDate = date,
                               .goals = list,
                               .duration = 1500,
                               .overallAssessment = QString::number(seed)})
                        .written);
        };
        for (int i = 0; i < around.size(); ++i)
            save(around[i], {QStringLiteral("edge %1").arg(i)}, i);
        // Two years of sessions at varied hours, some days without, some with several.
        for (int i = 0; i < 900; ++i) {
            const QDateTime date =
                kNow.addDays(-((i * 7919) % 730)).addSecs(-((i * 3571) % 86'400));
            save(date, {QStringLiteral("goal %1").arg(i % 7), QStringLiteral("other %1").arg(i)},
                 i);
        }
        // Saves at the merge window's edge: merged less than 300 s after, not at 300 s.
        const QDateTime base = kNow.addDays(-2);
        save(base, {"merge"}, 1);
        save(base.addMSecs(299'999), {"merge"}, 2);
        save(base.addSecs(300), {"merge"}, 3);
        save(base.addSecs(-300), {"merge"}, 4);
    }
    // Rows another program left that cannot be read, and one without its date column.
    QVERIFY(execSql("UPDATE history SET entry = '{}' WHERE position IN (3, 300)"));
    QVERIFY(execSql("UPDATE history SET entry = 'garbage' WHERE position = 14"));
    QVERIFY(execSql("UPDATE history SET entry = replace(entry, '\"completed\"', '\"done\"') "
                    "WHERE position IN (20, 21, 22)"));
    QVERIFY(execSql("UPDATE history SET session_date = NULL WHERE position = 40"));

    HistoryStore store(Defaults::standardPath());
    const std::vector<HistoryIndexRow> index = store.index();
    const QList<SessionHistoryEntry> whole = store.entries();
    QCOMPARE(index.size(), size_t(whole.size()));
    QVERIFY(store.unreadableCount() >= 3); // left out of both
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (const QTimeZone& zone :
         {kZone, QTimeZone("America/New_York"), QTimeZone("Asia/Kolkata")}) {
        for (const QDateTime& now :
             {kNow, QDateTime(QDate(2025, 3, 30), QTime(3, 30), kZone),
              QDateTime(QDate(2025, 10, 26), QTime(23, 59, 59, 999), kZone),
              QDateTime(QDate(2025, 11, 2), QTime(0, 0), QTimeZone("America/New_York")),
              QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 1), kZone),
              QDateTime(QDate(2026, 2, 28), QTime(12, 0), kZone)}) { // a Saturday
            const QString where = zone.id() + QLatin1Char(' ') + now.toString(Qt::ISODateWithMs);
            const QList<SessionHistoryEntry> window = store.entriesFrom(
                InsightsStatistics::thirtyDayCutoff(now, zone).toMSecsSinceEpoch());
            QCOMPARE(describe(InsightsStatistics::compute(index, window, now, zone, locale)),
                     describe(InsightsStatistics::compute(whole, now, zone, locale)));

            const HistoryDays days = HistoryFormatting::dayGroups(index, now, zone);
            QList<HistoryDateSection> sections;
            for (const HistoryDayGroup& group : days.groups) {
                HistoryDateSection section;
                section.date =
                    HistoryFormatting::formatDateForGrouping(group.day, days.today, locale);
                const auto from = days.positions.begin() + group.first;
                section.entries = store.entriesAt(std::vector<qint64>(from, from + group.count));
                QCOMPARE(section.entries.size(), group.count);
                sections.append(section);
            }
            QVERIFY2(describe(sections) ==
                         describe(HistoryFormatting::groupedEntries(whole, now, zone, locale)),
                     qPrintable(where));
        }
    }
}

void TestHistoryScreens::insightsSeedsANewHistoryOnce() {
    Screen screen;
    QVERIFY(screen.load("InsightsView"));
    auto* model = screen.model<InsightsModel>();
    QVERIFY(model);
    QSignalSpy posted(&SessionNotifications::instance(),
                      &SessionNotifications::sessionHistoryUpdated);
    LogCapture log;
    screen.show();
    QTRY_VERIFY(model->ready());
    QVERIFY(settles(model));
    QCOMPARE(posted.count(), 6);
    const QList<SessionHistoryEntry> stored = screen.engine->loadSessionHistory();
    QCOMPARE(stored.size(), 6);
    const QList<int> daysAgo{1, 3, 7, 10, 14, 21};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(stored[i].sessionDate.toTimeZone(kZone),
                 QDateTime(kNow.date().addDays(-daysAgo[i]), kNow.time(), kZone));
    // Six saves, one rebuild for all of them besides the first.
    QVERIFY2(model->rebuildCount() <= 2, qPrintable(QString::number(model->rebuildCount())));
    QCOMPARE(model->currentStreak(), 0);
    QCOMPARE(model->longestStreak(), 1);
    QCOMPARE(model->completedPercentage(), 67);
    QCOMPARE(model->partiallyCompletedPercentage(), 33);
    QCOMPARE(model->notCompletedPercentage(), 0);
    QCOMPARE(model->productivityTimes().first().toMap().value("period").toString(), "Morning");
    QCOMPARE(model->productivityTimes().first().toMap().value("percentage").toInt(), 100);
    QCOMPARE(screen.texts("currentStreakText"), QStringList{"0"});
    QCOMPARE(screen.texts("totalSessionsText"), QStringList{"6 sessions in the last year"});

    // Shown again later: no more samples.
    screen.show(false);
    screen.show(true);
    QVERIFY(settles(model));
    QCOMPARE(screen.engine->loadSessionHistory().size(), 6);
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Added new session to history: ")).size(), 6);
}

void TestHistoryScreens::noSamplesOverAHistoryThatExists_data() {
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("unreadable");
    QTest::newRow("one entry") << "entry" << 1 << 1 << 0;
    QTest::newRow("unreadable single value") << "unreadable" << 0 << 0 << 1;
    QTest::newRow("only an unreadable row") << "damaged row" << 0 << 0 << 1;
    QTest::newRow("older form that cannot move on a full disk") << "older form" << 2 << 0 << 0;
    QTest::newRow("only the kept copy of an older form") << "kept copy" << 0 << 0 << 0;
}

void TestHistoryScreens::noSamplesOverAHistoryThatExists() {
    QFETCH(QString, history);
    QFETCH(int, shown);
    QFETCH(int, rows);
    QFETCH(int, unreadable);
    Screen screen;
    if (history == "entry") {
        screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-400), {"kept"}));
    } else if (history == "unreadable") {
        Defaults::standard().set(HistoryStore::legacyKey, QByteArray("{not a list"));
    } else if (history == "damaged row") {
        screen.engine->saveSessionToHistory(sessionAt(kNow, {"soon damaged"}));
        QVERIFY(execSql("UPDATE history SET entry = '{}'"));
    } else if (history == "older form") {
        screen.engine->historyStore(); // the history's tables exist
        QJsonArray array;
        for (int i = 0; i < 2; ++i) {
            SessionHistoryEntry entry;
            entry.sessionDate = kNow.addDays(-i);
            entry.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("old %1").arg(i),
                                       GoalStatus::completed}};
            entry.duration = 1500;
            entry.patternsObserved = QString(30'000, QLatin1Char('x')); // needs room to move
            array.append(entry.toJson());
        }
        Defaults::standard().set(HistoryStore::legacyKey, QJsonDocument(array).toJson());
    } else {
        Defaults::standard().set(QStringLiteral("SessionHistory.migrated-20250101T000000.000Z"),
                                 QByteArray("[]"));
    }
    // A fresh engine over that store, as at the next launch.
    screen.engine = std::make_unique<SessionViewModel>(screen.clock, Defaults::standard(),
                                                       screen.notifications, screen.events);
    std::optional<FullDiskForNewConnections> full;
    if (history == "older form")
        full.emplace();
    QVERIFY(screen.load("HistoryView"));
    auto* model = screen.model<HistoryModel>();
    screen.show();
    QTRY_VERIFY(model->ready());
    full.reset();
    QVERIFY(settles(model));
    QCOMPARE(model->entryCount(), shown);
    if (history == "entry") {
        QCOMPARE(screen.texts("countText"), QStringList{"1 entry"});
        QCOMPARE(screen.texts("dateLabel"), QStringList{"Jan 28, 2025"});
    } else if (history == "older form") {
        QCOMPARE(screen.texts("dateLabel"), (QStringList{"Today", "Yesterday"}));
        QVERIFY(
            Defaults::standard().failure().contains(QStringLiteral("database or disk is full")));
    } else {
        QVERIFY(qobject_cast<QQuickItem*>(screen.find("emptyState"))->isVisible());
    }
    QCOMPARE(screen.engine->historyStore().unreadableCount(), unreadable);
    QCOMPARE(storedHistoryRows().size(), rows);
}

void TestHistoryScreens::refusedSamplesShowTheStoredHistoryAndComeBack_data() {
    QTest::addColumn<QString>("screenName");
    QTest::newRow("History") << "HistoryView";
    QTest::newRow("Insights") << "InsightsView";
}

void TestHistoryScreens::refusedSamplesShowTheStoredHistoryAndComeBack() {
    QFETCH(QString, screenName);
    Screen screen;
    // The store's file refuses every new history row.
    screen.engine->historyStore();
    QVERIFY(execSql("CREATE TRIGGER refuse BEFORE INSERT ON history "
                    "BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
    const auto modelOf = [&]() -> HistoryScreenModel* {
        if (screenName == "HistoryView")
            return screen.model<HistoryModel>();
        return screen.model<InsightsModel>();
    };
    QVERIFY(screen.load(screenName));
    HistoryScreenModel* model = modelOf();
    QSignalSpy posted(&SessionNotifications::instance(),
                      &SessionNotifications::sessionHistoryUpdated);
    QSignalSpy failed(&Defaults::standard(), &Defaults::failed);
    LogCapture log;
    screen.show();
    QTRY_VERIFY(model->ready());
    QVERIFY(settles(model));
    // One refused save; nothing says a sample was saved; the store says why.
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("❌ Session could not be written to history")).size(),
        1);
    // (The engine's once-a-second line about the shared session keys may fall in here too.)
    QStringList saidSaved = log.linesStartingWith(QStringLiteral("📱"));
    saidSaved.removeIf(
        [](const QString& line) { return line.startsWith(QStringLiteral("📱 Session data ")); });
    QCOMPARE(saidSaved, QStringList());
    QCOMPARE(posted.count(), 0);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(Defaults::standard().failure(),
             QStringLiteral("its history could not be written (read-only)"));
    // The figures of the history as stored: none, also when shown again.
    screen.show(false);
    screen.show(true);
    QVERIFY(settles(model));
    QCOMPARE(log.linesStartingWith(QStringLiteral("❌ Session could not be written")).size(), 1);
    QCOMPARE(storedHistoryRows().size(), 0);
    if (auto* history = qobject_cast<HistoryModel*>(model)) {
        QCOMPARE(history->entryCount(), 0);
        QVERIFY(qobject_cast<QQuickItem*>(screen.find("emptyState"))->isVisible());
    } else {
        auto* insights = qobject_cast<InsightsModel*>(model);
        QCOMPARE(insights->completedPercentage(), 0);
        QCOMPARE(insights->longestStreak(), 0);
        QCOMPARE(screen.texts("currentStreakText"), QStringList{"0"});
    }

    // The next start offers the samples again, and they are stored.
    screen.qml.unload();
    screen.engine.reset();
    Defaults::resetStandard();
    QVERIFY(execSql("DROP TRIGGER refuse"));
    screen.engine = std::make_unique<SessionViewModel>(screen.clock, Defaults::standard(),
                                                       screen.notifications, screen.events);
    QVERIFY(screen.load(screenName));
    model = modelOf();
    screen.show();
    QTRY_VERIFY(model->ready());
    QVERIFY(settles(model));
    QCOMPARE(storedHistoryRows().size(), screenName == "HistoryView" ? 3 : 6);
    QCOMPARE(Defaults::standard().failure(), QString());
}

void TestHistoryScreens::olderHistoryShowsItsMoveThenItsEntries_data() {
    QTest::addColumn<QString>("screenName");
    QTest::newRow("History") << "HistoryView";
    QTest::newRow("Insights") << "InsightsView";
}

// A history in the older form is moved into rows on a worker: the screen says that it is under
// way (here for as long as another program keeps the file's write lock, which the move waits
// for) and then shows the moved entries.
void TestHistoryScreens::olderHistoryShowsItsMoveThenItsEntries() {
    QFETCH(QString, screenName);
    Screen screen;
    {
        HistoryStore earlier(Defaults::standardPath()); // the (empty) tables a failed move leaves
    }
    QJsonArray array;
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        SessionHistoryEntry entry;
        entry.sessionDate = kNow.addSecs(-qint64(i) * 7 * 3600);
        entry.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("older %1").arg(i),
                                   GoalStatus::completed}};
        entry.duration = 1500;
        array.append(entry.toJson());
    }
    QVERIFY(Defaults::standard().set(HistoryStore::legacyKey, QJsonDocument(array).toJson()));
    StoreLockHolder lock(Defaults::standardPath(), StoreLockHolder::Write);
    QVERIFY(lock.isLocked());
    QVERIFY(screen.load(screenName));
    HistoryScreenModel* model = screenName == "HistoryView"
                                    ? static_cast<HistoryScreenModel*>(screen.model<HistoryModel>())
                                    : screen.model<InsightsModel>();
    screen.show();
    QVERIFY(model->property("moving").toBool());
    auto* notice = qobject_cast<QQuickItem*>(screen.find("historyMoveNotice"));
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(screen.texts("historyMoveTitle"), QStringList{"Updating your session history"});

    lock.release();
    QTRY_VERIFY(model->ready());
    QVERIFY(!model->property("moving").toBool());
    QVERIFY(!notice->isVisible());
    QCOMPARE(storedHistoryRows().size(), count);
    if (auto* history = qobject_cast<HistoryModel*>(model))
        QCOMPARE(history->entryCount(), count);
    else
        QVERIFY(qobject_cast<InsightsModel*>(model)->longestStreak() > 0);
}

void TestHistoryScreens::historyOpensAtItsTopAfterTheMove_data() {
    QTest::addColumn<bool>("moves");
    QTest::newRow("moved") << true;
    QTest::newRow("move failed") << false;
}

// Shown while the older history moves, the list is at its top once the move is over, whether
// it moved or not: its title and first day where the next starts show them.
void TestHistoryScreens::historyOpensAtItsTopAfterTheMove() {
    QFETCH(bool, moves);
    Screen screen;
    screen.engine->historyStore(); // the history's tables exist
    QJsonArray array;
    for (int i = 0; i < 40; ++i) {
        SessionHistoryEntry entry;
        entry.sessionDate = kNow.addSecs(-qint64(i) * 7 * 3600);
        entry.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("older %1").arg(i),
                                   GoalStatus::completed}};
        entry.duration = 1500;
        entry.patternsObserved = QString(30'000, QLatin1Char('x')); // needs room to move
        array.append(entry.toJson());
    }
    QVERIFY(Defaults::standard().set(HistoryStore::legacyKey, QJsonDocument(array).toJson()));
    screen.engine = std::make_unique<SessionViewModel>(screen.clock, Defaults::standard(),
                                                       screen.notifications, screen.events);
    // Where the title and the first day stand in the window; the list at its top.
    const auto places = [&] {
        QList<qreal> ys;
        for (QQuickItem* title : screen.all("historyTitle"))
            ys.append(title->mapToScene(QPointF()).y());
        const QList<QQuickItem*> days = screen.all("historyDateSection");
        ys.append(days.isEmpty() ? -1 : days.first()->mapToScene(QPointF()).y());
        QObject* list = screen.find("historyList");
        ys.append(list->property("contentY").toReal() - list->property("originY").toReal());
        return ys;
    };

    std::optional<StoreLockHolder> lock;
    lock.emplace(Defaults::standardPath(), StoreLockHolder::Write);
    QVERIFY(lock->isLocked());
    std::optional<FullDiskForNewConnections> full;
    if (!moves)
        full.emplace();
    QVERIFY(screen.load("HistoryView", 800, 600));
    auto* model = screen.model<HistoryModel>();
    screen.show();
    QTRY_VERIFY(model->property("moving").toBool());
    QTRY_VERIFY(qobject_cast<QQuickItem*>(screen.find("historyMoveNotice"))->isVisible());
    lock.reset();
    QTRY_VERIFY(model->ready());
    QVERIFY(settles(model));
    full.reset();
    QCOMPARE(model->entryCount(), 40);
    QCOMPARE(storedHistoryRows().size(), moves ? 40 : 0);
    const QList<qreal> afterMove = places();

    QCOMPARE(afterMove.size(), 3);
    QCOMPARE(afterMove.last(), 0);

    // The next starts (after a failed move the first of them moves the history) show it the
    // same.
    for (int start = 0; start < 3; ++start) {
        screen.qml.unload();
        screen.store.reset();
        screen.engine.reset();
        Defaults::resetStandard();
        screen.engine = std::make_unique<SessionViewModel>(screen.clock, Defaults::standard(),
                                                           screen.notifications, screen.events);
        QVERIFY(screen.load("HistoryView", 800, 600));
        model = screen.model<HistoryModel>();
        screen.show();
        QTRY_VERIFY(model->ready());
        QVERIFY(settles(model));
        QCOMPARE(places(), afterMove);
    }
    QCOMPARE(storedHistoryRows().size(), 40);
}

void TestHistoryScreens::insightsFollowHistoryChangesNotTicks() {
    Screen screen;
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-1), {"yesterday"}));
    QVERIFY(screen.load("InsightsView"));
    auto* model = screen.model<InsightsModel>();
    screen.show();
    QTRY_VERIFY(model->ready());
    QVERIFY(settles(model));
    QCOMPARE(model->currentStreak(), 0);
    const int rebuilds = model->rebuildCount();

    // A running countdown changes the engine every second; the figures stay put.
    screen.engine->startSession(screen.engine->createSession("write", 1500));
    for (int i = 0; i < 5; ++i) {
        screen.clock.advance(1);
        screen.engine->countdown().tick();
    }
    QTest::qWait(200);
    QCOMPARE(model->rebuildCount(), rebuilds);

    // A save shows at once: today joins the streak.
    screen.engine->saveSessionToHistory(sessionAt(kNow, {"today"}));
    QTRY_COMPARE(model->currentStreak(), 2);
    QCOMPARE(model->rebuildCount(), rebuilds + 1);
    QCOMPARE(screen.texts("currentStreakText"), QStringList{"2"});

    // A save while the tab is hidden shows when it is shown again.
    screen.show(false);
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-2), {"before"}));
    QTest::qWait(100);
    QCOMPARE(model->currentStreak(), 2);
    screen.show(true);
    QTRY_COMPARE(model->currentStreak(), 3);
}

void TestHistoryScreens::insightsFollowTheLocalDate() {
    Screen screen;
    screen.clock.set(QDateTime(kNow.date(), QTime(23, 59, 30), kZone));
    screen.engine->saveSessionToHistory(sessionAt(screen.clock.now().addSecs(-60), {"late"}));
    QVERIFY(screen.load("InsightsView"));
    auto* model = screen.model<InsightsModel>();
    screen.show();
    QTRY_VERIFY(model->ready());
    QVERIFY(settles(model));
    QCOMPARE(model->currentStreak(), 1);
    const int rebuilds = model->rebuildCount();

    model->checkDate(); // the same day: nothing to do
    QCOMPARE(model->rebuildCount(), rebuilds);
    screen.clock.advance(60); // midnight has passed
    model->checkDate();
    QCOMPARE(model->rebuildCount(), rebuilds + 1);
    QCOMPARE(model->currentStreak(), 0);

    // A new zone where it is still the day before.
    model->setTimeZone(QTimeZone("America/New_York"));
    model->checkDate();
    QCOMPARE(model->rebuildCount(), rebuilds + 2);
    QCOMPARE(model->currentStreak(), 1);
}

void TestHistoryScreens::historyReloadsWhenShownAndOnSaves() {
    Screen screen;
    screen.engine->saveSessionToHistory(sessionAt(kNow.addSecs(-3600), {"first"}));
    QVERIFY(screen.load("HistoryView"));
    auto* model = screen.model<HistoryModel>();
    screen.show();
    QTRY_COMPARE(model->entryCount(), 1);
    QVERIFY(settles(model));
    QCOMPARE(screen.texts("countText"), QStringList{"1 entry"});

    // Three saves in a row, one rebuild; the same day's later entry first.
    int rebuilds = model->rebuildCount();
    screen.engine->saveSessionToHistory(sessionAt(kNow.addSecs(-60), {"second"}));
    screen.engine->saveSessionToHistory(sessionAt(kNow.addSecs(-30), {"second"}),
                                        {.overallAssessment = "merged"});
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-9), {"earlier"}));
    QTRY_COMPARE(model->entryCount(), 3);
    QCOMPARE(model->rebuildCount(), rebuilds + 1);
    QTRY_COMPARE(screen.texts("dateLabel"), (QStringList{"Today", "Feb 23"}));
    QCOMPARE(screen.texts("countText"), (QStringList{"2 entries", "1 entry"}));

    // Hidden: nothing is rebuilt until it is shown again.
    screen.show(false);
    rebuilds = model->rebuildCount();
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-1), {"yesterday"}));
    QTest::qWait(100);
    QCOMPARE(model->rebuildCount(), rebuilds);
    screen.show(true);
    QCOMPARE(model->entryCount(), 4);
    QTRY_COMPARE(screen.texts("dateLabel"), (QStringList{"Today", "Yesterday", "Feb 23"}));
}

// Left open, the tab relabels its days through its own delayed steps: a little after local
// midnight, and at its check once a minute after the time zone changed.
void TestHistoryScreens::historyFollowsTheLocalDate() {
    Screen screen;
    ClockedDelays delays(screen.clock);
    // A tenth of a second before midnight of Wednesday 4 March, Berlin.
    const QDateTime beforeMidnight(kNow.date(), QTime(23, 59, 59, 900), kZone);
    screen.clock.set(beforeMidnight);
    screen.engine->saveSessionToHistory(sessionAt(beforeMidnight.addSecs(-120), {"late"}));
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-1), {"yesterday"}));
    QVERIFY(screen.load("HistoryView"));
    auto* model = screen.model<HistoryModel>();
    model->setDelayScheduler(&delays);
    screen.show();
    QTRY_VERIFY(model->ready());
    QTRY_COMPARE(screen.texts("dateLabel"), (QStringList{"Today", "Yesterday"}));
    QCOMPARE(screen.texts("timeText"), (QStringList{"11:57 PM", "10:30 AM"}));
    QVERIFY(settles(model));
    const int rebuilds = model->rebuildCount();

    // Nothing before midnight; within a second after it, the new day (the once-a-minute check
    // is not due yet).
    delays.advance(0.09);
    QCOMPARE(model->rebuildCount(), rebuilds);
    delays.advance(1);
    QCOMPARE(model->rebuildCount(), rebuilds + 1);
    QTRY_COMPARE(screen.texts("dateLabel"), (QStringList{"Yesterday", "Tuesday"}));
    // An hour of checks finds nothing new.
    delays.advance(3600);
    QCOMPARE(model->rebuildCount(), rebuilds + 1);

    // Moved to New York, where it is still Wednesday evening: found at the next minute's
    // check, and not before.
    const QTimeZone newYork("America/New_York");
    model->setTimeZone(newYork);
    delays.advance(58);
    QCOMPARE(model->rebuildCount(), rebuilds + 1);
    delays.advance(2);
    QCOMPARE(model->rebuildCount(), rebuilds + 2);
    QTRY_COMPARE(screen.texts("dateLabel"), (QStringList{"Today", "Yesterday"}));
    QCOMPARE(screen.texts("timeText"), (QStringList{"5:57 PM", "4:30 AM"}));

    // New York's midnight, hours later, comes the same way.
    const QDateTime newYorkMidnight(kNow.date().addDays(1), QTime(0, 0), newYork);
    delays.advance(double(screen.clock.now().msecsTo(newYorkMidnight)) / 1000.0 - 0.5);
    QCOMPARE(model->rebuildCount(), rebuilds + 2);
    delays.advance(1);
    QCOMPARE(model->rebuildCount(), rebuilds + 3);
    QTRY_COMPARE(screen.texts("dateLabel"), (QStringList{"Yesterday", "Tuesday"}));

    // Hidden, nothing waits.
    screen.show(false);
    QCOMPARE(delays.waiting(), 0);
}

// A new zone in which it is still the same day moves a session across midnight all the same:
// half past midnight in Berlin is still the evening before in London.
void TestHistoryScreens::historyRegroupsForAZoneThatKeepsTheDate() {
    Screen screen;
    ClockedDelays delays(screen.clock);
    screen.engine->saveSessionToHistory(
        sessionAt(QDateTime(kNow.date(), QTime(0, 30), kZone), {"after midnight"}));
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-1), {"yesterday"}));
    QVERIFY(screen.load("HistoryView"));
    auto* model = screen.model<HistoryModel>();
    model->setDelayScheduler(&delays);
    screen.show();
    QTRY_VERIFY(model->ready());
    QTRY_COMPARE(screen.texts("dateLabel"), (QStringList{"Today", "Yesterday"}));
    QVERIFY(settles(model));

    const QTimeZone london("Europe/London");
    QCOMPARE(screen.clock.now().toTimeZone(london).date(), kNow.date());
    model->setTimeZone(london);
    delays.advance(60);
    QTRY_COMPARE(screen.texts("dateLabel"), QStringList{"Yesterday"});
    QCOMPARE(screen.texts("timeText"), (QStringList{"11:30 PM", "9:30 AM"}));
}

// Shown again, saved into or edited, the list changes only the card of the entry that changed
// and adds one for a new entry; every other card, of the same day too, stays as it was made,
// and a card it kept still shows what is stored.
void TestHistoryScreens::historyKeepsTheCardsOfWhatDidNotChange() {
    Screen screen;
    for (int i = 0; i < 4; ++i)
        screen.engine->saveSessionToHistory(
            sessionAt(kNow.addSecs(-3600 * (4 - i)), {QStringLiteral("today %1").arg(i)}),
            {.reflection = QStringLiteral("first %1").arg(i)});
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-9), {"earlier"}),
                                        {.reflection = "before"});
    QVERIFY(screen.load("HistoryView", 1000, 2400));
    auto* model = screen.model<HistoryModel>();
    screen.show();
    QTRY_COMPARE(screen.texts("reflectionText"),
                 (QStringList{"first 3", "first 2", "first 1", "first 0", "before"}));
    QVERIFY(settles(model));
    const QList<QQuickItem*> made = screen.all("historyEntryCard");
    QCOMPARE(made.size(), 5);
    const QList<QPointer<QQuickItem>> cards(made.cbegin(), made.cend());
    // Whether every card made so far is still there.
    const auto kept = [&] {
        const QList<QQuickItem*> now = screen.all("historyEntryCard");
        return std::all_of(cards.cbegin(), cards.cend(), [&](const QPointer<QQuickItem>& card) {
            return card && now.contains(card);
        });
    };

    // Shown again over the same history: the same cards.
    int rebuilds = model->rebuildCount();
    screen.show(false);
    screen.show(true);
    QCOMPARE(model->rebuildCount(), rebuilds + 1);
    QCOMPARE(screen.all("historyEntryCard"), made);

    // The earlier entry's reflection edited while hidden: its card shows it, every card stays.
    screen.show(false);
    const QList<SessionHistoryEntry> stored = screen.engine->historyStore().entries();
    const auto earlier = std::find_if(stored.begin(), stored.end(), [](const auto& entry) {
        return entry.goals.first().text == QStringLiteral("earlier");
    });
    QVERIFY(earlier != stored.end());
    screen.engine->updateHistoryReflection(earlier->id, QStringLiteral("edited"));
    screen.show(true);
    QTRY_COMPARE(screen.texts("reflectionText"),
                 (QStringList{"first 3", "first 2", "first 1", "first 0", "edited"}));
    QVERIFY(kept());

    // A save merged into one of today's entries while shown: only that card changes.
    screen.engine->saveSessionToHistory(sessionAt(kNow.addSecs(-3600 * 2 + 10), {"today 2"}),
                                        {.reflection = "merged"});
    QTRY_COMPARE(screen.texts("reflectionText"),
                 (QStringList{"first 3", "merged", "first 1", "first 0", "edited"}));
    QCOMPARE(screen.texts("countText"), (QStringList{"4 entries", "1 entry"}));
    QVERIFY(kept());

    // A new session of today while shown: a card of its own above the others, which stay.
    screen.engine->saveSessionToHistory(sessionAt(kNow.addSecs(-60), {"today 4"}),
                                        {.reflection = "new"});
    QTRY_COMPARE(screen.texts("reflectionText"),
                 (QStringList{"new", "first 3", "merged", "first 1", "first 0", "edited"}));
    QCOMPARE(screen.texts("countText"), (QStringList{"5 entries", "1 entry"}));
    QVERIFY(kept());
    QCOMPARE(screen.all("historyEntryCard").size(), 6);
}

// A day of 60 sessions: the list makes the cards on screen and a few beyond, and the others as
// they scroll into view, never the whole day at once.
void TestHistoryScreens::historyMakesALongDaysCardsAsTheyScrollIntoView() {
    Screen screen;
    QList<SessionHistoryEntry> day;
    for (int i = 0; i < 60; ++i)
        day.append({.sessionDate = QDateTime(kNow.date(), QTime(0, 5), kZone).addSecs(600 * i),
                    .goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("write"),
                                          GoalStatus::completed},
                              SessionGoal{QUuid::createUuid(), QStringLiteral("read"),
                                          GoalStatus::notCompleted}},
                    .duration = 1500,
                    .overallAssessment = QStringLiteral("Steady."),
                    .suggestions = QStringLiteral("Rest."),
                    .reflection = QStringLiteral("session %1").arg(i)});
    QVERIFY(screen.engine->historyStore().append(day));
    QVERIFY(screen.load("HistoryView", 1000, 700));
    auto* model = screen.model<HistoryModel>();
    screen.show();
    QTRY_COMPARE(screen.texts("dateLabel"), QStringList{"Today"});
    QCOMPARE(screen.texts("countText"), QStringList{"60 entries"});
    QVERIFY(settles(model));
    // Once the tab has slid in, the rows beyond the screen are made too: still a few.
    QTest::qWait(500);
    const auto cardsMade = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen.all("historyEntryCard").size();
    };
    QVERIFY2(cardsMade() < 20, qPrintable(QString::number(cardsMade())));
    QCOMPARE(screen.texts("reflectionText").first(), QStringLiteral("session 59"));

    // Scrolled down screen by screen: each card is made as it comes near, and the list never
    // holds more than a few screens of them.
    auto* list = qobject_cast<QQuickItem*>(screen.find("historyList"));
    QVERIFY(list);
    qsizetype most = 0;
    bool reachedMiddle = false;
    for (int step = 0; step < 200 && !reachedMiddle; ++step) {
        list->setProperty("contentY", list->property("contentY").toDouble() + 300);
        QVERIFY(QQuickTest::qWaitForPolish(screen.window));
        most = std::max(most, cardsMade());
        reachedMiddle = screen.texts("reflectionText").contains(QStringLiteral("session 30"));
    }
    QVERIFY(reachedMiddle);
    QVERIFY2(most < 20, qPrintable(QString::number(most)));
    QVERIFY(!screen.texts("reflectionText").contains(QStringLiteral("session 59")));
    QVERIFY(!screen.texts("reflectionText").contains(QStringLiteral("session 0")));
    QCOMPARE(model->entryCount(), 60);
}

// A reflection saved through the reflection editor, as a presenter stores it, reaches the list
// on screen at once; the other cards stay.
void TestHistoryScreens::reflectionSavedInTheEditorReachesTheShownList() {
    Screen screen;
    screen.engine->saveSessionToHistory(sessionAt(kNow.addSecs(-3600), {"write"}));
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-1), {"read"}),
                                        {.reflection = "kept"});
    QVERIFY(screen.load("HistoryView", 1000, 1600));
    auto* model = screen.model<HistoryModel>();
    screen.show();
    QTRY_COMPARE(screen.texts("reflectionText"), (QStringList{"No reflection provided", "kept"}));
    QVERIFY(settles(model));
    const QPointer<QQuickItem> other = screen.all("historyEntryCard").last();

    const QList<SessionHistoryEntry> stored = screen.engine->historyStore().entries();
    const SessionHistoryEntry entry = stored.first();
    QCOMPARE(entry.goals.first().text, QStringLiteral("write"));
    QQmlComponent component(&screen.qml.engine);
    component.setData("import QtQuick\nimport Orvane\nEditReflectionSheet {}", QUrl());
    std::unique_ptr<QObject> sheet(component.create());
    QVERIFY2(sheet, qPrintable(component.errorString()));
    sheet->setParent(screen.window->contentItem());
    sheet->setProperty("parent", QVariant::fromValue(screen.window->contentItem()));
    sheet->setProperty("sessionDate", entry.sessionDate);
    QSignalSpy saved(sheet.get(), SIGNAL(saved(QString)));
    sheet->setProperty("presented", true);
    QTRY_VERIFY(sheet->property("opened").toBool());
    QObject* sheetContent = sheet->property("contentItem").value<QObject*>();
    auto* editor = qobject_cast<QQuickItem*>(findIn(sheetContent, "reflectionEditor"));
    QTRY_VERIFY(editor && editor->hasActiveFocus());
    typeText(screen.window, "Calm and clear");
    QVERIFY(screen.click(qobject_cast<QQuickItem*>(findIn(sheetContent, "saveButton"))));
    QCOMPARE(saved.count(), 1);
    screen.engine->updateHistoryReflection(entry.id, saved.first().first().toString());

    QTRY_COMPARE(screen.texts("reflectionText"), (QStringList{"Calm and clear", "kept"}));
    QVERIFY(other && screen.all("historyEntryCard").contains(other));
}

void TestHistoryScreens::cardsAndLoadMore() {
    Screen screen;
    for (int i = 0; i < 9; ++i)
        screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-30 - i), {"old"}));
    QVERIFY(screen.load("HistoryView", 1000, 2400));
    auto* model = screen.model<HistoryModel>();
    screen.show();
    QTRY_COMPARE(model->entryCount(), 9);
    auto* loadMore = qobject_cast<QQuickItem*>(screen.find("loadMoreButton"));
    QVERIFY(loadMore && !loadMore->isVisible()); // 9 entries: no "Load More"

    FocusSession session = sessionAt(kNow, {"write", "read", "plan"});
    session.goals[1].status = GoalStatus::notCompleted;
    session.goals[2].status.reset();
    screen.engine->saveSessionToHistory(session, {.suggestions = "Try shorter blocks"});
    QTRY_COMPARE(model->entryCount(), 10);
    QTRY_VERIFY(loadMore->isVisible()); // 10 entries: it stands below the last group
    screen.engine->saveSessionToHistory(sessionAt(kNow.addSecs(-3600), {"other"}),
                                        {.overallAssessment = "Fine", .reflection = "Went well"});
    QTRY_COMPARE(model->entryCount(), 11);

    QList<QQuickItem*> cards = screen.all("historyEntryCard");
    QVERIFY(cards.size() >= 2);
    QQuickItem* card = cards[0]; // the latest: three goals, only suggestions
    QCOMPARE(findIn(card, "tallyText")->property("text").toString(), QStringLiteral("1/3"));
    QCOMPARE(findIn(card, "tallySymbol")->property("symbol").toString(),
             QStringLiteral("minus.circle.fill"));
    QList<QQuickItem*> goalSymbols;
    Screen::collect(card, "goalSymbol", goalSymbols);
    QStringList symbols;
    for (QQuickItem* symbol : goalSymbols)
        symbols.append(symbol->property("symbol").toString());
    QCOMPARE(symbols, (QStringList{"checkmark.circle.fill", "xmark.circle.fill", "circle"}));
    QCOMPARE(findIn(card, "durationText")->property("text").toString(), QStringLiteral("25 min"));
    QCOMPARE(findIn(card, "reflectionText")->property("text").toString(),
             QStringLiteral("No reflection provided"));
    QList<QQuickItem*> headers;
    Screen::collect(card, "sectionHeader", headers);
    QCOMPARE(headers.size(), 1);
    QObject* chevron = findIn(card, "chevron");
    QVERIFY(!findIn(card, "sectionContent")); // a closed section's text is made when it opens
    QCOMPARE(chevron->property("symbol").toString(), QStringLiteral("chevron.down"));
    QVERIFY(screen.click(headers[0]));
    QQuickItem* content = nullptr;
    QTRY_VERIFY((content = qobject_cast<QQuickItem*>(findIn(card, "sectionContent"))) &&
                content->isVisible());
    QCOMPARE(content->property("text").toString(), QStringLiteral("Try shorter blocks"));
    QCOMPARE(chevron->property("symbol").toString(), QStringLiteral("chevron.up"));
    // The other card's section stays closed.
    QList<QQuickItem*> otherHeaders;
    Screen::collect(cards[1], "sectionHeader", otherHeaders);
    QCOMPARE(otherHeaders.size(), 1);
    QCOMPARE(findIn(cards[1], "chevron")->property("symbol").toString(),
             QStringLiteral("chevron.down"));
    QCOMPARE(findIn(cards[1], "reflectionText")->property("text").toString(),
             QStringLiteral("Went well"));
    // From the keyboard: the focused header closes with Space.
    headers[0]->forceActiveFocus();
    QTest::keyClick(screen.window, Qt::Key_Space);
    QTRY_VERIFY(!content->isVisible());
    QCOMPARE(chevron->property("symbol").toString(), QStringLiteral("chevron.down"));
}

void TestHistoryScreens::heatmapScrollsSidewaysInANarrowWindow() {
    for (const int width : {800, 1280}) {
        Screen screen;
        QVERIFY(screen.load("InsightsView", width, 800));
        auto* model = screen.model<InsightsModel>();
        screen.show();
        QTRY_VERIFY(model->ready());
        auto* scroller = qobject_cast<QQuickItem*>(screen.find("heatmapScroller"));
        QVERIFY(scroller);
        const double contentWidth = scroller->property("contentWidth").toDouble();
        QVERIFY(contentWidth >= 912 + 32);
        // Once the page is laid out.
        QTRY_COMPARE(scroller->property("scrolls").toBool(), width == 800);
        if (width == 800) {
            QVERIFY(scroller->width() < contentWidth);
            scroller->forceActiveFocus();
            QVERIFY(scroller->hasActiveFocus());
            QTest::keyClick(screen.window, Qt::Key_Right);
            QVERIFY(scroller->property("contentX").toDouble() > 0);
        }
        // The grid: 52 columns of 7 squares, four month names.
        QCOMPARE(screen.find("weekColumns")->property("childrenRect").toRectF().width(),
                 52 * 15 + 51 * 2);
        QCOMPARE(model->weeks().size(), 52);
        QCOMPARE(model->monthLabels().size(), 4);
        // "Mon", "Wed" and "Fri" stand beside the second, fourth and sixth rows of squares.
        const QList<QQuickItem*> labels = screen.all("dayLabel");
        QCOMPARE(labels.size(), 7);
        // The squares of the first week (the repeaters among the children have no size).
        const auto sized = [](QQuickItem* parent) {
            QList<QQuickItem*> items;
            for (QQuickItem* child : parent->childItems())
                if (child->width() > 0)
                    items.append(child);
            return items;
        };
        const QList<QQuickItem*> firstWeek =
            sized(sized(qobject_cast<QQuickItem*>(screen.find("weekColumns"))).first());
        QCOMPARE(firstWeek.size(), 7);
        for (int row = 0; row < 7; ++row) {
            const double labelMiddle =
                labels[row]->mapToScene(QPointF(0, labels[row]->height() / 2)).y();
            const double squareTop = firstWeek[row]->mapToScene(QPointF(0, 0)).y();
            QVERIFY2(labelMiddle >= squareTop && labelMiddle <= squareTop + 15,
                     qPrintable(QStringLiteral("row %1: label %2")
                                    .arg(row)
                                    .arg(labels[row]->property("text").toString())));
        }
    }
}

void TestHistoryScreens::heatmapMonthsOverTheirWeeksAndTheTotal() {
    Screen screen;
    screen.engine->saveSessionToHistory(sessionAt(kNow.addDays(-40), {"one"}));
    QVERIFY(screen.load("InsightsView", 1280, 800));
    auto* model = screen.model<InsightsModel>();
    screen.show();
    QTRY_VERIFY(model->ready());
    QVERIFY(settles(model));
    QCOMPARE(screen.texts("totalSessionsText"), QStringList{"1 session in the last year"});

    // Each month name starts where the week it names starts.
    QList<QQuickItem*> columns;
    for (QQuickItem* child : qobject_cast<QQuickItem*>(screen.find("weekColumns"))->childItems())
        if (child->width() > 0) // not the repeater
            columns.append(child);
    QCOMPARE(columns.size(), 52);
    const QList<QQuickItem*> labels = screen.all("monthLabel");
    QCOMPARE(labels.size(), 4);
    QStringList texts;
    for (int i = 0; i < 4; ++i) {
        texts.append(labels[i]->property("text").toString());
        QCOMPARE(labels[i]->mapToScene(QPointF(0, 0)).x(),
                 columns[i * 13]->mapToScene(QPointF(0, 0)).x());
        QVERIFY(labels[i]->width() <= 13 * 17); // up to the next label, not over it
    }
    QCOMPARE(texts, (QStringList{"Mar", "Jun", "Sep", "Dec"}));
}

void TestHistoryScreens::reflectionEditorSheet() {
    QmlWindow qml;
    QVERIFY(qml.loadData(
        "import QtQuick\nimport Orvane\n"
        "Window { id: presenter; width: 900; height: 600; visible: true\n"
        "  property alias sheet: sheet\n"
        "  property string text: 'before'\n"
        "  property var events: []\n"
        "  EditReflectionSheet { id: sheet; reflection: text\n"
        "    onReflectionEdited: (t) => presenter.text = t\n"
        "    onSaved: (t) => presenter.events = presenter.events.concat(['saved:' + t])\n"
        "    onDismissed: presented = false\n"
        "    onPresentedChanged: presenter.events = presenter.events.concat(['presented:' + "
        "presented]) } }"));
    QObject* root = qml.root();
    QQuickWindow* window = qml.window;
    auto* sheet = root->property("sheet").value<QObject*>();
    const QDateTime date(QDate(2026, 2, 20), QTime(16, 45));
    sheet->setProperty("sessionDate", date);

    auto open = [&] {
        root->setProperty("events", QVariantList());
        sheet->setProperty("presented", true);
        return QTest::qWaitFor([&] { return sheet->property("opened").toBool(); },
                               ORVNE_TEST_PATIENCE_MS);
    };
    auto events = [&] { return root->property("events").toStringList(); };
    auto button = [&](const char* name) {
        return qobject_cast<QQuickItem*>(
            findIn(sheet->property("contentItem").value<QObject*>(), QString::fromLatin1(name)));
    };

    QVERIFY(open());
    QCOMPARE(sheet->property("width").toDouble(), 500.0);
    QCOMPARE(sheet->property("height").toDouble(), 300.0);
    QCOMPARE(findIn(sheet->property("contentItem").value<QObject*>(), "dateText")
                 ->property("text")
                 .toString(),
             HistoryFormatting::formatEditorDate(date, QTimeZone::systemTimeZone(), QLocale()));
    auto* editor = button("reflectionEditor");
    QTRY_VERIFY(editor->hasActiveFocus());
    editor->setProperty("text", QString());
    typeText(window, "  new thoughts ");
    QCOMPARE(root->property("text").toString(), QStringLiteral("  new thoughts "));
    QVERIFY(clickItem(window, button("saveButton")));
    // Saved first, with the text as typed; then closed.
    QCOMPARE(events(), (QStringList{"presented:true", "saved:  new thoughts ", "presented:false"}));
    QTRY_VERIFY(!sheet->property("visible").toBool());

    // Cancel closes without saving; the typed text stays with the presenter.
    QVERIFY(open());
    typeText(window, "x");
    QVERIFY(clickItem(window, button("cancelButton")));
    QCOMPARE(events(), (QStringList{"presented:true", "presented:false"}));
    QCOMPARE(root->property("text").toString(), QStringLiteral("  new thoughts x"));

    // An empty text is saved as it is.
    QVERIFY(open());
    button("reflectionEditor")->setProperty("text", QString());
    QVERIFY(clickItem(window, button("saveButton")));
    QCOMPARE(events(), (QStringList{"presented:true", "saved:", "presented:false"}));
    QCOMPARE(root->property("text").toString(), QString());

    // Presented again for another entry: the presenter's new text, and typing still reaches
    // the presenter.
    root->setProperty("text", QStringLiteral("Another day"));
    const QDateTime other(QDate(2026, 1, 9), QTime(8, 15));
    sheet->setProperty("sessionDate", other);
    QVERIFY(open());
    QCOMPARE(button("reflectionEditor")->property("text").toString(),
             QStringLiteral("Another day"));
    QCOMPARE(findIn(sheet->property("contentItem").value<QObject*>(), "dateText")
                 ->property("text")
                 .toString(),
             HistoryFormatting::formatEditorDate(other, QTimeZone::systemTimeZone(), QLocale()));
    QTRY_VERIFY(button("reflectionEditor")->hasActiveFocus());
    typeText(window, "!");
    QCOMPARE(root->property("text").toString(), QStringLiteral("Another day!"));
    QVERIFY(clickItem(window, button("saveButton")));
    QCOMPARE(events(), (QStringList{"presented:true", "saved:Another day!", "presented:false"}));

    // And once more, after Cancel.
    QVERIFY(open());
    typeText(window, "?");
    QVERIFY(clickItem(window, button("cancelButton")));
    root->setProperty("text", QStringLiteral("third"));
    QVERIFY(open());
    QCOMPARE(button("reflectionEditor")->property("text").toString(), QStringLiteral("third"));
    typeText(window, "3");
    QCOMPARE(root->property("text").toString(), QStringLiteral("third3"));
}

void TestHistoryScreens::exportSheet() {
    QmlWindow qml;
    QVERIFY(qml.loadData("import QtQuick\nimport Orvane\n"
                         "Window { width: 900; height: 700; visible: true\n"
                         "  property alias sheet: sheet\n"
                         "  ExportSheet { id: sheet; onDismissed: presented = false } }"));
    QObject* root = qml.root();
    QQuickWindow* window = qml.window;
    auto* sheet = root->property("sheet").value<QObject*>();
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QStringLiteral("line %1 ").arg(i) + QString(300, QLatin1Char('w')) + "\n";
    sheet->setProperty("text", longText);
    sheet->setProperty("presented", true);
    QTRY_VERIFY(sheet->property("opened").toBool());
    QCOMPARE(sheet->property("width").toDouble(), 700.0);
    QCOMPARE(sheet->property("height").toDouble(), 500.0);
    auto find = [&](const char* name) {
        return qobject_cast<QQuickItem*>(
            findIn(sheet->property("contentItem").value<QObject*>(), QString::fromLatin1(name)));
    };
    // Long lines wrap within the area; the text scrolls.
    QQuickItem* text = find("exportText");
    QVERIFY(text->width() <= 700);
    QTRY_VERIFY(text->height() > 500);

    // Whatever the clipboard held goes; the text lands as plain text, once per press.
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    clipboard->setMimeData(image);
    QVERIFY(clickItem(window, find("copyButton")));
    QCOMPARE(clipboard->text(), longText);
    QVERIFY(!clipboard->mimeData()->hasImage());
    QVERIFY(clickItem(window, find("copyButton")));
    QCOMPARE(clipboard->text(), longText);
    QVERIFY(sheet->property("visible").toBool());

    // "Done" closes and leaves the clipboard alone.
    clipboard->setText(QStringLiteral("other"));
    QVERIFY(clickItem(window, find("doneButton")));
    QVERIFY(!sheet->property("presented").toBool());
    QTRY_VERIFY(!sheet->property("visible").toBool());
    QCOMPARE(clipboard->text(), QStringLiteral("other"));

    // An empty text empties the clipboard to an empty string.
    sheet->setProperty("text", QString());
    sheet->setProperty("presented", true);
    QTRY_VERIFY(sheet->property("opened").toBool());
    QVERIFY(clickItem(window, find("copyButton")));
    QCOMPARE(clipboard->text(), QString());
}

// A 1,000,000-character word stored as a reflection: History, opened over it, lays out one
// piece of it, reveals the rest piece by piece while the event loop keeps serving, and the
// store keeps it whole.
void TestHistoryScreens::longWordReflectionIsLaidOutInBoundedTime() {
    Screen screen;
    const QString word(1'000'000, QLatin1Char('r'));
    screen.engine->saveSessionToHistory(sessionAt(kNow, {"write"}), {.reflection = word});
    QVERIFY(screen.load("HistoryView", 1000, 2400));
    auto* model = screen.model<HistoryModel>();
    // Counts the turns of the event loop, and how far the text had been revealed at each.
    QList<int> revealedAtTurn;
    QQuickItem* reflection = nullptr;
    QTimer turns;
    turns.setInterval(0);
    connect(&turns, &QTimer::timeout, this, [&] {
        revealedAtTurn.append(reflection ? reflection->property("shownPieces").toInt() : 0);
    });
    turns.start();

    screen.show();
    QTRY_COMPARE(model->entryCount(), 1);
    QTRY_VERIFY((reflection = qobject_cast<QQuickItem*>(screen.find("reflectionText"))) &&
                reflection->isVisible());
    // What is laid out is bounded: one piece of the word.
    const QStringList laidOut = laidOutTexts(screen.view);
    qsizetype characters = 0;
    for (const QString& text : laidOut)
        characters += text.size();
    QVERIFY2(characters < 2 * TextPieces::pieceLength, qPrintable(QString::number(characters)));
    QVERIFY(laidOut.contains(word.left(TextPieces::pieceLength) + QStringLiteral("…")));

    // Read whole: "Show All" reveals it piece by piece, one per turn of the event loop.
    auto* toggle = qobject_cast<QQuickItem*>(findIn(reflection, "longTextToggle"));
    QVERIFY(toggle && toggle->isVisible());
    toggle->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(screen.window, Qt::Key_Return);
    const int pieces = reflection->property("pieces").toStringList().size();
    QTRY_COMPARE(reflection->property("shownPieces").toInt(), pieces);
    QStringList shown = laidOutTexts(reflection);
    QCOMPARE(shown.takeLast(), QStringLiteral("Show Less"));
    QCOMPARE(shown.join(QString()), word);
    QVERIFY2(QSet<int>(revealedAtTurn.cbegin(), revealedAtTurn.cend()).size() > pieces / 2,
             "the event loop did not turn between the pieces");

    // Nothing stored is cut.
    QCOMPARE(screen.engine->loadSessionHistory().first().reflection, word);
}

// Not a check: with ORVNE_SCREENSHOT_DIR set (under xvfb-run), saves pictures of the two
// tabs for a person to look at (docs/screenshots/).
void TestHistoryScreens::screenshots() {
    const QString folder = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORVNE_SCREENSHOT_DIR is not set");
    struct Shot {
        QString file;
        QString prepare; // "fresh", "large", "unreadable", "several", "one", "late", "long", "day"
        int tab;
        int width;
        bool expand = false;
        bool sheet = false;
        bool toBottom = false;
        bool acrossMidnight = false; // two pictures: before and after a faked midnight
        bool intoTheDay = false;     // scrolled to the middle of the latest day
    };
    const QList<Shot> shots{
        {"insights-samples.png", "fresh", 1, 1000},
        {"insights-large-history.png", "large", 1, 1000},
        {"insights-minimum-width.png", "large", 1, 800, false, false, true},
        {"insights-large-history-grid.png", "large", 1, 1000, false, false, true},
        {"insights-unreadable-history.png", "unreadable", 1, 1000},
        {"history-day-groups.png", "several", 2, 1000},
        {"history-expanded-card.png", "several", 2, 1000, true},
        {"history-empty.png", "unreadable", 2, 1000},
        {"history-minimum-width.png", "fresh", 2, 800},
        {"edit-reflection-sheet.png", "fresh", 2, 1000, false, true},
        {"insights-one-session.png", "one", 1, 1000, false, false, true},
        {"history-midnight", "late", 2, 1000, false, false, false, true},
        {"history-long-word-cut.png", "long", 2, 1000, true},
        {"history-long-day-middle.png", "day", 2, 1000, false, false, false, false, true},
    };
    for (const Shot& shot : shots) {
        ScopedDataHome home;
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save();
        const QDateTime now = QDateTime::currentDateTime();
        if (shot.prepare == "unreadable") {
            Defaults::standard().set(HistoryStore::legacyKey, QByteArray("[{\"id\": 1"));
        } else if (shot.prepare == "one" || shot.prepare == "late") {
            // One session 40 days ago; or two late this evening and two on earlier days.
            const QList<std::pair<int, QTime>> times =
                shot.prepare == "one" ? QList<std::pair<int, QTime>>{{40, QTime(9, 0)}}
                                      : QList<std::pair<int, QTime>>{{0, QTime(22, 10)},
                                                                     {0, QTime(23, 40)},
                                                                     {1, QTime(14, 5)},
                                                                     {3, QTime(9, 30)}};
            QList<SessionHistoryEntry> entries;
            for (const auto& [daysAgo, time] : times) {
                SessionHistoryEntry entry;
                entry.sessionDate = QDateTime(now.date().addDays(-daysAgo), time);
                entry.goals = {SessionGoal{QUuid::createUuid(),
                                           QStringLiteral("Write the quarterly report"),
                                           GoalStatus::completed}};
                entry.duration = 1500;
                entry.reflection = QStringLiteral("Went well overall.");
                entries.append(entry);
            }
            QVERIFY(HistoryStore(Defaults::standardPath()).append(entries));
        } else if (shot.prepare == "long") {
            // A stored answer and reflection, each a word of 1,000,000 characters.
            SessionHistoryEntry entry;
            entry.sessionDate = now.addSecs(-3600);
            entry.goals = {SessionGoal{QUuid::createUuid(),
                                       QStringLiteral("Write the quarterly report"),
                                       GoalStatus::completed}};
            entry.duration = 1500;
            entry.overallAssessment = QString(1'000'000, QLatin1Char('w'));
            entry.patternsObserved = QStringLiteral("Steady.");
            entry.suggestions = QStringLiteral("Rest.");
            entry.motivation = QStringLiteral("Keep going.");
            entry.reflection = QString(1'000'000, QLatin1Char('r'));
            QVERIFY(HistoryStore(Defaults::standardPath()).append({entry}));
        } else if (shot.prepare == "day") {
            // Forty sessions of today, every twenty minutes from ten past midnight, and one
            // of yesterday's.
            QList<SessionHistoryEntry> entries;
            for (int i = 0; i <= 40; ++i) {
                SessionHistoryEntry entry;
                entry.sessionDate = i == 40 ? QDateTime(now.date().addDays(-1), QTime(17, 0))
                                            : QDateTime(now.date(), QTime(0, 10)).addSecs(1200 * i);
                entry.goals = {SessionGoal{QUuid::createUuid(),
                                           QStringLiteral("Write section %1").arg(i + 1),
                                           GoalStatus::completed},
                               SessionGoal{QUuid::createUuid(), QStringLiteral("Review notes"),
                                           i % 3 == 0 ? GoalStatus::notCompleted
                                                      : GoalStatus::partiallyCompleted}};
                entry.duration = 1500;
                if (i % 2 == 0) {
                    entry.overallAssessment = QStringLiteral("A steady session.");
                    entry.suggestions = QStringLiteral("Start with the hardest goal.");
                }
                entry.reflection = QStringLiteral("Session %1 of the day.").arg(i + 1);
                entries.append(entry);
            }
            QVERIFY(HistoryStore(Defaults::standardPath()).append(entries));
        } else if (shot.prepare != "fresh") {
            HistoryStore store(Defaults::standardPath());
            QList<SessionHistoryEntry> entries;
            const int count = shot.prepare == "large" ? 1500 : 8;
            const QStringList goals{"Write the quarterly report", "Review pull requests",
                                    "Plan the sprint", "Read the design notes",
                                    "Fix the login bug"};
            for (int i = 0; i < count; ++i) {
                SessionHistoryEntry entry;
                // Large: about four a day on most days of the past year, at varied hours.
                const int day = shot.prepare == "large" ? (i * 7919) % 340 : (i * 2) % 7;
                const int hour = 6 + (i * 37) % 17;
                entry.sessionDate = QDateTime(now.date().addDays(-day), QTime(hour, (i * 13) % 60));
                const int goalCount = 1 + i % 3;
                for (int g = 0; g < goalCount; ++g)
                    entry.goals.append(SessionGoal{
                        QUuid::createUuid(), goals[(i + g) % goals.size()],
                        std::optional<GoalStatus>((i + g) % 4 == 3 ? GoalStatus::notCompleted
                                                  : (i + g) % 4 == 2
                                                      ? GoalStatus::partiallyCompleted
                                                      : GoalStatus::completed)});
                entry.duration = 1500 + 300 * (i % 4);
                if (i % (shot.prepare == "large" ? 2 : 4) == 1) {
                    entry.overallAssessment =
                        QStringLiteral("A steady session: most goals were met and the pace held.");
                    entry.patternsObserved =
                        QStringLiteral("Focus dipped after the first twenty minutes.");
                    entry.suggestions = QStringLiteral("Start with the hardest goal.");
                    entry.motivation = QStringLiteral("Every session builds the habit.");
                }
                entry.reflection = i % 3 == 0 ? QString() : QStringLiteral("Went well overall.");
                entries.append(entry);
            }
            QVERIFY(store.append(entries));
        }
        // The History tab's clock for the pictures across midnight; outlives the window.
        ManualClock lateClock{QDateTime(now.date(), QTime(23, 59, 59, 900))};
        RecordingServerControl server;
        ORVNEApp app{&server};
        QmlWindow qml;
        QVERIFY(qml.loadMainWindow(&app));
        QQuickWindow* window = qml.window;
        window->setMinimumWidth(shot.width);
        window->resize(shot.width, shot.tab == 2 ? 800 : 700);
        QTRY_COMPARE(window->contentItem()->width(), qreal(shot.width));
        QVERIFY(clickItem(
            window, qobject_cast<QQuickItem*>(findIn(
                        window->contentItem(), QStringLiteral("tabButton%1").arg(shot.tab)))));
        const QString name = shot.tab == 1 ? "insightsView" : "historyView";
        QVERIFY(QTest::qWaitFor(
            [&] {
                QObject* view = findIn(window->contentItem(), name);
                return view &&
                       view->property("model").value<QObject*>()->property("ready").toBool();
            },
            ORVNE_TEST_PATIENCE_MS));
        // The tab slides in once its screen is made; a slow first build delays the slide.
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto* view = qobject_cast<QQuickItem*>(findIn(window->contentItem(), name));
                if (!view || view->mapToScene(QPointF(0, 0)).x() != 0)
                    return false;
                for (QQuickItem* item = view; item; item = item->parentItem()) {
                    if (item->opacity() != 1)
                        return false;
                }
                return true;
            },
            ORVNE_TEST_PATIENCE_MS));
        QTest::qWait(600);
        if (shot.toBottom) {
            auto* scroll = findIn(window->contentItem(), "insightsScroll");
            QVERIFY(scroll);
            auto* flick = scroll->property("contentItem").value<QObject*>();
            flick->setProperty("contentY", flick->property("contentHeight").toDouble() -
                                               flick->property("height").toDouble());
            QTest::qWait(300);
        }
        if (shot.expand) {
            auto* header =
                qobject_cast<QQuickItem*>(findIn(window->contentItem(), "sectionHeader"));
            QVERIFY(header);
            QMetaObject::invokeMethod(findIn(window->contentItem(), "historyView"), "reveal",
                                      Q_ARG(QVariant, QVariant::fromValue(header)));
            QTest::qWait(300);
            QVERIFY(clickItem(window, header));
            QTest::qWait(500);
            // The opened card in the middle of the window.
            auto* list = qobject_cast<QQuickItem*>(findIn(window->contentItem(), "historyList"));
            auto* content = list->property("contentItem").value<QQuickItem*>();
            list->setProperty("contentY", header->mapToItem(content, QPointF(0, 0)).y() - 260);
            QTest::qWait(300);
        }
        if (shot.intoTheDay) {
            // Down the list until the day's twentieth session is made, then that card a third
            // of the way down the window.
            auto* list = qobject_cast<QQuickItem*>(findIn(window->contentItem(), "historyList"));
            auto* content = list->property("contentItem").value<QQuickItem*>();
            const auto twentieth = [&]() -> QQuickItem* {
                QList<QQuickItem*> texts;
                Screen::collect(list, "reflectionText", texts);
                for (QQuickItem* text : texts)
                    if (text->property("text").toString() ==
                        QStringLiteral("Session 20 of the day."))
                        return text;
                return nullptr;
            };
            for (int step = 0; step < 100 && !twentieth(); ++step) {
                list->setProperty("contentY", list->property("contentY").toDouble() + 300);
                QVERIFY(QQuickTest::qWaitForPolish(window));
            }
            QVERIFY(twentieth());
            list->setProperty("contentY", twentieth()->mapToItem(content, QPointF(0, 0)).y() - 300);
            QTest::qWait(600);
        }
        std::unique_ptr<QObject> sheet;
        if (shot.sheet) {
            QQmlComponent component(&qml.engine);
            component.setData("import QtQuick\nimport Orvane\nEditReflectionSheet {}", QUrl());
            sheet.reset(component.create());
            QVERIFY(sheet);
            sheet->setParent(window->contentItem());
            sheet->setProperty("parent", QVariant::fromValue(window->contentItem()));
            sheet->setProperty("sessionDate", now.addDays(-2));
            sheet->setProperty("reflection",
                               QStringLiteral("Long session but very rewarding. Need to tackle "
                                              "admin tasks earlier in the day."));
            sheet->setProperty("presented", true);
            QTest::qWait(600);
        }
        if (shot.acrossMidnight) {
            // Left open while midnight passes: the tab finds the new day by itself.
            auto* history = qobject_cast<HistoryModel*>(
                findIn(window->contentItem(), "historyView")->property("model").value<QObject*>());
            history->setClock(&lateClock);
            history->reload();
            QTest::qWait(300);
            QVERIFY(window->grabWindow().save(folder + QLatin1Char('/') + shot.file +
                                              QStringLiteral("-1-before.png")));
            const QString firstLabel = history->sections()->label(0);
            lateClock.advance(0.2);
            QVERIFY(QTest::qWaitFor([&] { return history->sections()->label(0) != firstLabel; },
                                    ORVNE_TEST_PATIENCE_MS));
            QTest::qWait(300);
            QVERIFY(window->grabWindow().save(folder + QLatin1Char('/') + shot.file +
                                              QStringLiteral("-2-after.png")));
            continue;
        }
        QVERIFY(window->grabWindow().save(folder + QLatin1Char('/') + shot.file));
    }
}

QTEST_MAIN(TestHistoryScreens)
#include "tst_historyscreens.moc"
