// The Insights figures as pure functions of the history, a fixed moment, a time zone and a
// locale: streaks (also across daylight-saving changes and in far-offset zones), the 30-day
// window, outcome shares, productive periods, the activity grid, and the sample entries.
#include "Views/Insights/InsightsModel.h"
#include "Views/Insights/InsightsStatistics.h"

#include <QtTest>

using namespace InsightsStatistics;

namespace {

// Parses an ISO 8601 string, offset included, into a fixed moment. Q_ASSERT is compiled out when
// QT_NO_DEBUG is set, so in such builds a malformed string gives an invalid QDateTime rather than
// stopping the test.
QDateTime at(const QString& iso) {
    const QDateTime date = QDateTime::fromString(iso, Qt::ISODate);
    Q_ASSERT(date.isValid());
    return date;
}

// Builds an entry at the given moment with one goal per status in the list. Each goal gets a fresh
// QUuid, so no two goals share an id, and std::nullopt yields an unrated goal. The duration is
// fixed at 1500, the value the sample entries are also expected to carry.
SessionHistoryEntry entryAt(const QDateTime& date,
                            const QList<std::optional<GoalStatus>>& statuses = {}) {
    SessionHistoryEntry entry;
    entry.sessionDate = date;
    for (const auto& status : statuses)
        entry.goals.append(SessionGoal{QUuid::createUuid(), QStringLiteral("goal"), status});
    entry.duration = 1500;
    return entry;
}

// Builds entries without goals, one per string and in the order given, for the tests that only
// need session dates.
QList<SessionHistoryEntry> entriesAt(const QStringList& isoDates) {
    QList<SessionHistoryEntry> entries;
    for (const QString& iso : isoDates)
        entries.append(entryAt(at(iso)));
    return entries;
}

// Flattens each row to "period percentage", e.g. "Morning 58", so that a whole ordered list of
// rows can be checked in one QCOMPARE.
QStringList periodRows(const QList<ProductivityTimeData>& rows) {
    QStringList texts;
    for (const ProductivityTimeData& row : rows)
        texts.append(QStringLiteral("%1 %2").arg(row.period).arg(row.percentage));
    return texts;
}

} // namespace

// By QtTest convention, each slot ending in _data fills the table that QFETCH reads in the slot of
// the same name without the suffix; the slots without a data partner run once.
class TestInsightsStatistics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streaks_data();
    void streaks();
    void thirtyDayWindow_data();
    void thirtyDayWindow();
    void windowEdges();
    void outcomeShares_data();
    void outcomeShares();
    void periodEdges_data();
    void periodEdges();
    void periodShares_data();
    void periodShares();
    void grid_data();
    void grid();
    void gridBoundaryEntries();
    void totalMatchesTheGrid_data();
    void totalMatchesTheGrid();
    void totalText();
    void yearOfDays();
    void levelColours();
    void insightsSamples();
    void figuresOfTheInsightsSamples();
};

// Each row gives a zone name, the moment now, the session moments and the expected current and
// longest streak. In "D, D-1, D-2, D-5, D-6" the gap after D-2 splits the days into runs of 3 and
// 2, so both figures are 3.
void TestInsightsStatistics::streaks_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("longest");

    const QString berlin = QStringLiteral("Europe/Berlin");
    QTest::newRow("today, yesterday, the day before")
        << berlin << "2026-06-10T12:00:00+02:00"
        << QStringList{"2026-06-10T09:00:00+02:00", "2026-06-09T20:00:00+02:00",
                       "2026-06-08T08:00:00+02:00"}
        << 3 << 3;
    // Yesterday has a session, but today has none, so the current streak is expected to be 0 while
    // the run itself still counts as longest.
    QTest::newRow("yesterday and before, not today")
        << berlin << "2026-06-10T12:00:00+02:00"
        << QStringList{"2026-06-09T20:00:00+02:00", "2026-06-08T08:00:00+02:00"} << 0 << 2;
    // All five moments, from 00:00 to 23:59:59, fall on one local day, so they count as a single
    // streak day.
    QTest::newRow("five on one day, today")
        << berlin << "2026-06-10T23:00:00+02:00"
        << QStringList{"2026-06-10T00:00:00+02:00", "2026-06-10T06:00:00+02:00",
                       "2026-06-10T12:00:00+02:00", "2026-06-10T18:00:00+02:00",
                       "2026-06-10T23:59:59+02:00"}
        << 1 << 1;
    QTest::newRow("D, D-1, D-2, D-5, D-6")
        << berlin << "2026-06-10T12:00:00+02:00"
        << QStringList{"2026-06-10T09:00:00+02:00", "2026-06-09T09:00:00+02:00",
                       "2026-06-08T09:00:00+02:00", "2026-06-05T09:00:00+02:00",
                       "2026-06-04T09:00:00+02:00"}
        << 3 << 3;
    // A single old day still makes a longest streak of 1; the current streak is 0 because today
    // has no session.
    QTest::newRow("one day long ago") << berlin << "2026-06-10T12:00:00+02:00"
                                      << QStringList{"2025-01-01T09:00:00+01:00"} << 0 << 1;
    // Empty history must give 0 for both figures.
    QTest::newRow("no history") << berlin << "2026-06-10T12:00:00+02:00" << QStringList{} << 0 << 0;
    // Days of 23 and 25 hours still follow each other.
    QTest::newRow("Berlin spring-forward")
        << berlin << "2026-03-29T12:00:00+02:00"
        << QStringList{"2026-03-27T10:00:00+01:00", "2026-03-28T23:59:00+01:00",
                       "2026-03-29T00:01:00+01:00"}
        << 3 << 3;
    // The middle entry, at 02:30 with offset +01:00, falls on the day the clocks go back. It must
    // still count as 25 October, between the days on either side.
    QTest::newRow("Berlin fall-back")
        << berlin << "2026-10-26T08:00:00+01:00"
        << QStringList{"2026-10-24T00:30:00+02:00", "2026-10-25T02:30:00+01:00",
                       "2026-10-26T00:10:00+01:00"}
        << 3 << 3;
    // The two entries are four hours apart but lie on 7 and 8 March local time, so they make two
    // consecutive days.
    QTest::newRow("New York spring-forward")
        << "America/New_York"
        << "2026-03-08T12:00:00-04:00"
        << QStringList{"2026-03-07T23:30:00-05:00", "2026-03-08T03:30:00-04:00"} << 2 << 2;
    // 01:30-05:00 is the second pass through the doubled hour, and it still belongs to 1 November.
    QTest::newRow("New York fall-back, the doubled hour")
        << "America/New_York"
        << "2026-11-02T09:00:00-05:00"
        << QStringList{"2026-10-31T23:00:00-04:00", "2026-11-01T01:30:00-05:00",
                       "2026-11-02T00:10:00-05:00"}
        << 3 << 3;
    // The day of the change begins at 01:00: both entries fall on one UTC day.
    QTest::newRow("Santiago, midnight skipped")
        << "America/Santiago"
        << "2026-09-06T10:00:00-03:00"
        << QStringList{"2026-09-05T23:30:00-04:00", "2026-09-06T01:00:00-03:00"} << 2 << 2;
    // 23:00 to midnight of 4 April happens twice; both belong to 4 April.
    QTest::newRow("Santiago, the hour before midnight twice")
        << "America/Santiago"
        << "2026-04-05T09:00:00-04:00"
        << QStringList{"2026-04-04T23:30:00-03:00", "2026-04-04T23:30:00-04:00",
                       "2026-04-05T00:30:00-04:00"}
        << 2 << 2;
    // 14 hours ahead of UTC: UTC days would put both entries on 31 December.
    QTest::newRow("Kiritimati") << "Pacific/Kiritimati"
                                << "2026-01-01T10:30:00Z"
                                << QStringList{"2025-12-31T09:00:00Z", "2025-12-31T11:00:00Z"} << 0
                                << 2;
    // Plus 14 hours, the entries fall at 23:00 on 31 December, 01:00 on 1 January and 00:15 on 2
    // January. Now is 00:30 on 2 January, so today has a session and the run of three days is
    // current.
    QTest::newRow("Kiritimati, session just after local midnight")
        << "Pacific/Kiritimati"
        << "2026-01-01T10:30:00Z"
        << QStringList{"2025-12-31T09:00:00Z", "2025-12-31T11:00:00Z", "2026-01-01T10:15:00Z"} << 3
        << 3;
}

// The row checks the standalone streak functions against compute, so both paths must agree. The
// zone is verified first, so a zone name the system lacks fails the row here rather than turning
// up as a wrong count. longestStreak takes no moment, so its result depends only on the history
// and the zone.
void TestInsightsStatistics::streaks() {
    QFETCH(QString, zone);
    QFETCH(QString, now);
    QFETCH(QStringList, entries);
    QFETCH(int, current);
    QFETCH(int, longest);
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    const auto history = entriesAt(entries);
    QCOMPARE(currentStreak(history, at(now), tz), current);
    QCOMPARE(longestStreak(history, tz), longest);
    const Insights all = compute(history, at(now), tz, QLocale(QLocale::English));
    QCOMPARE(all.currentStreak, current);
    QCOMPARE(all.longestStreak, longest);
}

// The cutoff lies 30 calendar days before now at the same local clock time. The elapsed time is
// therefore 30 × 24 = 720 hours without a clock change, 719 across spring-forward and 721 across
// fall-back.
void TestInsightsStatistics::thirtyDayWindow_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("cutoff");
    QTest::addColumn<int>("hoursBefore");

    // From 10:00+01:00 on 16 March to 10:00+02:00 on 15 April, the clocks lose one hour: 719
    // hours.
    QTest::newRow("Berlin, across spring-forward") << "Europe/Berlin"
                                                   << "2026-04-15T10:00:00+02:00"
                                                   << "2026-03-16T10:00:00+01:00" << 719;
    // Across the New York fall-back, the clocks gain one hour: 721 hours.
    QTest::newRow("New York, across fall-back") << "America/New_York"
                                                << "2026-11-20T10:00:00-05:00"
                                                << "2026-10-21T10:00:00-04:00" << 721;
    // Both moments carry +02:00, so exactly 720 hours.
    QTest::newRow("no change") << "Europe/Berlin"
                               << "2026-07-15T10:00:00+02:00"
                               << "2026-06-15T10:00:00+02:00" << 720;
    // The clock time does not exist that day: it moves on by the gap.
    QTest::newRow("cutoff in the skipped hour") << "Europe/Berlin"
                                                << "2026-04-28T02:30:00+02:00"
                                                << "2026-03-29T03:30:00+02:00" << 719;
    // The clock time comes twice that day: its first occurrence.
    QTest::newRow("cutoff in the doubled hour") << "America/New_York"
                                                << "2026-12-01T01:30:00-05:00"
                                                << "2026-11-01T01:30:00-04:00" << 721;
}

// The first check pins the cutoff moment; secsTo then states the same gap in whole hours, which
// makes the daylight-saving effect visible.
void TestInsightsStatistics::thirtyDayWindow() {
    QFETCH(QString, zone);
    QFETCH(QString, now);
    QFETCH(QString, cutoff);
    QFETCH(int, hoursBefore);
    const QDateTime result = thirtyDayCutoff(at(now), QTimeZone(zone.toLatin1()));
    QCOMPARE(result, at(cutoff));
    QCOMPARE(result.secsTo(at(now)), qint64(hoursBefore) * 3600);
}

// Checks that the window includes the cutoff, excludes anything a minute earlier and keeps entries
// later than now. Only the completed and partially completed goals survive, so each outcome takes
// 50 percent.
void TestInsightsStatistics::windowEdges() {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now = at("2026-04-15T10:00:00+02:00");
    const QDateTime cutoff = at("2026-03-16T10:00:00+01:00");
    const QList<SessionHistoryEntry> history{
        entryAt(cutoff.addSecs(-60), {GoalStatus::notCompleted}),  // a minute early: out
        entryAt(cutoff, {GoalStatus::completed}),                  // exactly at the cutoff: in
        entryAt(now.addDays(3), {GoalStatus::partiallyCompleted}), // later than now: in
    };
    // window[0] is the cutoff entry, so the filter is expected to keep the order of the input.
    const auto window = last30DaysHistory(history, now, berlin);
    QCOMPARE(window.size(), 2);
    QCOMPARE(window[0].sessionDate, cutoff);
    // One completed and one partially completed goal out of two give 50, 50, 0; the dropped
    // notCompleted goal would otherwise have made it 33, 33, 33 plus a remainder.
    QCOMPARE(goalCompletionPercentages(window), (GoalCompletionPercentages{50, 50, 0}));

    // The same edges in the figures the tab shows.
    QList<SessionHistoryEntry> timed = history;
    // Now is 10:00 local, so the shifted entry falls at 14:00 local three days later, in the
    // Afternoon. The cutoff entry, at 10:00 local, stays in the Morning.
    timed[2].sessionDate = now.addDays(3).addSecs(4 * 3600); // in the afternoon
    const Insights insights = compute(timed, now, berlin, QLocale(QLocale::English));
    QCOMPARE(insights.goalCompletion, (GoalCompletionPercentages{50, 50, 0}));
    // Morning 50 and Afternoon 50 show that compute groups periods over the same 30-day window;
    // the early entry, at 09:59, would otherwise have raised the Morning share.
    QCOMPARE(periodRows(insights.productivityTimes),
             (QStringList{"Morning 50", "Afternoon 50", "Evening 0", "Night 0"}));
}

// Each row counts goals by outcome and gives the expected shares. With 3, 3, 2 of 8, the exact
// shares are 37.5, 37.5 and 25; rounding gives 38, 38, 25, which sums to 101, so one point comes
// off completed, giving 37. Unrated goals add to not completed, as in 1, 0, 1, 2: 3 of 4 make 75.
void TestInsightsStatistics::outcomeShares_data() {
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("partially");
    QTest::addColumn<int>("notCompleted");
    QTest::addColumn<int>("unrated");
    QTest::addColumn<QList<int>>("shares");

    QTest::newRow("one each: remainder +1 to completed") << 1 << 1 << 1 << 0 << QList{34, 33, 33};
    QTest::newRow("3, 3, 2: completed ties and takes -1") << 3 << 3 << 2 << 0 << QList{37, 38, 25};
    QTest::newRow("2, 3, 3: partially ties and takes -1") << 2 << 3 << 3 << 0 << QList{25, 37, 38};
    QTest::newRow("one unrated goal") << 0 << 0 << 0 << 1 << QList{0, 0, 100};
    QTest::newRow("unrated counts as not completed") << 1 << 0 << 1 << 2 << QList{25, 0, 75};
    QTest::newRow("no goals") << 0 << 0 << 0 << 0 << QList{0, 0, 0};
    // 4 and 2 of 6 are 66.67 and 33.33, which round to 67 and 33 and already sum to 100, so
    // nothing is adjusted.
    QTest::newRow("four of six completed") << 4 << 2 << 0 << 0 << QList{67, 33, 0};
    QTest::newRow("7, 1: halves round up, then -1") << 7 << 1 << 0 << 0 << QList{87, 13, 0};
    QTest::newRow("1, 1, 4: -1 goes to not completed") << 1 << 1 << 4 << 0 << QList{17, 17, 66};
}

// The goals are dealt alternately to two entries, and a third entry has no goals. The shares must
// therefore pool every goal across entries, and an entry without goals must change nothing.
void TestInsightsStatistics::outcomeShares() {
    QFETCH(int, completed);
    QFETCH(int, partially);
    QFETCH(int, notCompleted);
    QFETCH(int, unrated);
    QFETCH(QList<int>, shares);
    // Spread over two entries, with one entry without goals.
    QList<std::optional<GoalStatus>> first, second;
    for (int i = 0; i < completed; ++i)
        (i % 2 ? first : second).append(GoalStatus::completed);
    for (int i = 0; i < partially; ++i)
        (i % 2 ? second : first).append(GoalStatus::partiallyCompleted);
    for (int i = 0; i < notCompleted; ++i)
        first.append(GoalStatus::notCompleted);
    for (int i = 0; i < unrated; ++i)
        second.append(std::nullopt);
    // All entries share one moment; goalCompletionPercentages takes the list directly, so no
    // window filtering applies here.
    const QDateTime now = at("2026-06-10T12:00:00+02:00");
    const QList<SessionHistoryEntry> window{entryAt(now, first), entryAt(now, second),
                                            entryAt(now)};
    QCOMPARE(goalCompletionPercentages(window),
             (GoalCompletionPercentages{shares[0], shares[1], shares[2]}));
}

// Each row places one session on a boundary minute. The rows imply Morning 05:00–11:59, Afternoon
// 12:00–16:59, Evening 17:00–20:59, and Night from 21:00 through midnight to 04:59.
void TestInsightsStatistics::periodEdges_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("period");

    QTest::newRow("04:59") << "04:59"
                           << "Night";
    QTest::newRow("05:00") << "05:00"
                           << "Morning";
    QTest::newRow("11:59") << "11:59"
                           << "Morning";
    QTest::newRow("12:00") << "12:00"
                           << "Afternoon";
    QTest::newRow("16:59") << "16:59"
                           << "Afternoon";
    QTest::newRow("17:00") << "17:00"
                           << "Evening";
    QTest::newRow("20:59") << "20:59"
                           << "Evening";
    QTest::newRow("21:00") << "21:00"
                           << "Night";
    QTest::newRow("00:00") << "00:00"
                           << "Night";
}

// "%1:00" turns "04:59" into "04:59:00"; the +02:00 offset matches Berlin in June, so the local
// hour is the hour as written. A single session takes 100 percent and sorts first, while all four
// rows stay present.
void TestInsightsStatistics::periodEdges() {
    QFETCH(QString, time);
    QFETCH(QString, period);
    // Local hours of Berlin in summer, two hours ahead of UTC.
    const auto rows =
        productivityTimes({entryAt(at(QStringLiteral("2026-06-10T%1:00+02:00").arg(time)))},
                          QTimeZone("Europe/Berlin"));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].period, period);
    QCOMPARE(rows[0].percentage, 100);
}

// The hours column holds pairs of an hour and the number of sessions at that hour. Equal shares
// keep the order Morning, Afternoon, Evening, Night, whatever the order of the input. Unlike the
// outcome shares, 2 of 3 gives 66 and three thirds give 33 each, totalling 99.
void TestInsightsStatistics::periodShares_data() {
    QTest::addColumn<QList<int>>("hours"); // hour -> sessions at that hour, as pairs
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("29 of 50 give 58, not 57")
        << QList<int>{9, 29, 14, 21}
        << QStringList{"Morning 58", "Afternoon 42", "Evening 0", "Night 0"};
    QTest::newRow("one each morning, afternoon, evening")
        << QList<int>{9, 1, 14, 1, 18, 1}
        << QStringList{"Morning 33", "Afternoon 33", "Evening 33", "Night 0"};
    QTest::newRow("equal shares keep the day's order")
        << QList<int>{22, 1, 18, 1}
        << QStringList{"Evening 50", "Night 50", "Morning 0", "Afternoon 0"};
    QTest::newRow("none") << QList<int>{}
                          << QStringList{"Morning 0", "Afternoon 0", "Evening 0", "Night 0"};
    QTest::newRow("two of three at night")
        << QList<int>{23, 1, 2, 1, 15, 1}
        << QStringList{"Night 66", "Afternoon 33", "Morning 0", "Evening 0"};
}

// Tokyo has no daylight saving, so the wall-clock hours map directly to periods. The minute n % 60
// spreads the sessions within their hour without leaving it, and i + 1 < size ignores a trailing
// unpaired value.
void TestInsightsStatistics::periodShares() {
    QFETCH(QList<int>, hours);
    QFETCH(QStringList, rows);
    const QTimeZone tokyo("Asia/Tokyo");
    QList<SessionHistoryEntry> window;
    for (qsizetype i = 0; i + 1 < hours.size(); i += 2)
        for (int n = 0; n < hours[i + 1]; ++n)
            window.append(entryAt(QDateTime(QDate(2026, 6, 10), QTime(hours[i], n % 60), tokyo)));
    QCOMPARE(periodRows(productivityTimes(window, tokyo)), rows);
    // The icons go with their periods.
    const QStringList icons{QStringLiteral("\U0001F305"), QStringLiteral("\u2600\uFE0F"),
                            QStringLiteral("\U0001F319"), QStringLiteral("\U0001F303")};
    const QStringList periods{"Morning", "Afternoon", "Evening", "Night"};
    // Each row's icon is looked up by its period name, so the check holds whatever order the rows
    // come in.
    for (const ProductivityTimeData& row : productivityTimes(window, tokyo))
        QCOMPARE(row.icon, icons[periods.indexOf(row.period)]);
}

// Each row gives today, the expected Sunday that opens the 52-week grid, the number of squares
// after today, and the month labels in two locales. For Wednesday 4 March 2026, the week starts on
// 1 March; 51 weeks, or 357 days, earlier is 9 March 2025.
void TestInsightsStatistics::grid_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("firstSunday");
    QTest::addColumn<int>("futureSquares");
    QTest::addColumn<QStringList>("monthsEnglish");
    QTest::addColumn<QStringList>("monthsGerman");

    // A Saturday ends the last column, so no square lies in the future.
    QTest::newRow("Saturday") << QDate(2026, 3, 7) << QDate(2025, 3, 9) << 0
                              << QStringList{"Mar", "Jun", "Sep", "Dec"}
                              << QStringList{"März", "Juni", "Sept.", "Dez."};
    // A Sunday opens the last column, leaving six future squares.
    QTest::newRow("Sunday") << QDate(2026, 3, 8) << QDate(2025, 3, 16) << 6
                            << QStringList{"Mar", "Jun", "Sep", "Dec"}
                            << QStringList{"März", "Juni", "Sept.", "Dez."};
    QTest::newRow("Wednesday") << QDate(2026, 3, 4) << QDate(2025, 3, 9) << 3
                               << QStringList{"Mar", "Jun", "Sep", "Dec"}
                               << QStringList{"März", "Juni", "Sept.", "Dez."};
    QTest::newRow("Wednesday in August")
        << QDate(2026, 8, 19) << QDate(2025, 8, 24) << 3 << QStringList{"Aug", "Nov", "Feb", "May"}
        << QStringList{"Aug.", "Nov.", "Feb.", "Mai"};
}

// The grid must hold 52 weeks of seven contiguous days, starting on a Sunday and indexed by
// position, with isFuture exactly for dates after today. QDate::dayOfWeek returns 1 for Monday
// through 7 for Sunday, so % 7 maps Sunday to column 0 and locates today's square.
void TestInsightsStatistics::grid() {
    QFETCH(QDate, today);
    QFETCH(QDate, firstSunday);
    QFETCH(int, futureSquares);
    QFETCH(QStringList, monthsEnglish);
    QFETCH(QStringList, monthsGerman);
    const QTimeZone zone("America/New_York");
    // A single session at 15:00 local today gives today's square an intensity of 1.
    const QDateTime now(today, QTime(15, 0), zone);
    const QList<WeekData> weeks = weeklyData({entryAt(now)}, now, zone);
    QCOMPARE(weeks.size(), 52);
    int future = 0;
    for (int w = 0; w < 52; ++w) {
        QCOMPARE(weeks[w].weekIndex, w);
        QCOMPARE(weeks[w].days.size(), 7);
        for (int d = 0; d < 7; ++d) {
            const HeatmapDayData& day = weeks[w].days[d];
            QCOMPARE(day.date, firstSunday.addDays(w * 7 + d)); // Sunday first, no gaps
            future += day.isFuture ? 1 : 0;
            QCOMPARE(day.isFuture, day.date > today);
        }
    }
    QCOMPARE(weeks[0].days[0].date.dayOfWeek(), 7);
    QCOMPARE(future, futureSquares);
    const HeatmapDayData& todaySquare = weeks[51].days[today.dayOfWeek() % 7];
    QCOMPARE(todaySquare.date, today);
    QVERIFY(!todaySquare.isFuture);
    QCOMPARE(todaySquare.intensity, 1);
    QCOMPARE(monthLabels(weeks, QLocale(QLocale::English, QLocale::UnitedStates)), monthsEnglish);
    QCOMPARE(monthLabels(weeks, QLocale(QLocale::German, QLocale::Germany)), monthsGerman);
    // The day labels take no locale and are expected to stay in English whatever the locale.
    QCOMPARE(dayLabels(), (QStringList{"", "Mon", "", "Wed", "", "Fri", ""}));
}

// The first Sunday is 9 March 2025. Five squares of 1 and one square of 4 add up to 9 drawn, yet
// the total is 10, because the five entries of 10 February all count even though the square shows
// at most four.
void TestInsightsStatistics::gridBoundaryEntries() {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now = at("2026-03-04T10:00:00+01:00"); // a Wednesday
    QStringList dates{
        "2025-03-08T23:59:00+01:00", // before the first Sunday: nowhere, not counted
        "2025-03-09T00:00:00+01:00", // the first Sunday: square and total
        "2025-03-12T10:00:00+01:00", // exactly 51 weeks before now: square and total
        "2026-03-04T20:00:00+01:00", // later today: today's square and the total
        "2026-03-06T09:00:00+01:00", // later this week: a faint square, not counted
        "2026-03-09T09:00:00+01:00", // after this week: nowhere, not counted
        "2026-02-11T23:59:00+01:00", // two squares for 23:59 and 00:01
        "2026-02-12T00:01:00+01:00",
    };
    // "0%1" yields hours 01 to 05, all on 10 February.
    for (int i = 0; i < 5; ++i) // five on one day look like four
        dates.append(QStringLiteral("2026-02-10T0%1:00:00+01:00").arg(i + 1));
    const auto history = entriesAt(dates);
    const Insights insights = compute(history, now, berlin, QLocale(QLocale::English));
    const auto& weeks = insights.weeklyData;
    // Finds a date's square by its day offset from the first square: offset / 7 gives the week and
    // offset % 7 the day.
    const auto square = [&](const QDate& date) {
        const qint64 offset = weeks[0].days[0].date.daysTo(date);
        return weeks[int(offset / 7)].days[int(offset % 7)];
    };
    QCOMPARE(weeks[0].days[0].date, QDate(2025, 3, 9));
    QCOMPARE(square(QDate(2025, 3, 9)).intensity, 1);
    QCOMPARE(square(QDate(2025, 3, 12)).intensity, 1);
    QCOMPARE(square(QDate(2026, 3, 4)).intensity, 1);
    QVERIFY(square(QDate(2026, 3, 6)).isFuture);
    QCOMPARE(square(QDate(2026, 3, 6)).intensity, 0);
    QCOMPARE(square(QDate(2026, 2, 11)).intensity, 1);
    QCOMPARE(square(QDate(2026, 2, 12)).intensity, 1);
    // Five sessions on one day show as intensity 4.
    QCOMPARE(square(QDate(2026, 2, 10)).intensity, 4);
    qint64 drawn = 0;
    for (const WeekData& week : weeks)
        for (const HeatmapDayData& day : week.days)
            drawn += day.intensity;
    QCOMPARE(drawn, 1 + 1 + 1 + 1 + 1 + 4);
    // The total counts what the squares show, the fifth entry of a day included.
    QCOMPARE(insights.totalSessionsThisYear, 1 + 1 + 1 + 2 + 5);
    QCOMPARE(totalSessionsThisYear(history, now, berlin), insights.totalSessionsThisYear);
}

// Builds one row per weekday, named by its English day name, so that the agreement is checked for
// every weekday on which today can fall.
void TestInsightsStatistics::totalMatchesTheGrid_data() {
    QTest::addColumn<QDate>("today");
    for (int day = 1; day <= 7; ++day) { // Sunday 1 March 2026 to Saturday 7 March
        const QDate today(2026, 3, day);
        QTest::newRow(qPrintable(QLocale(QLocale::English).dayName(today.dayOfWeek()))) << today;
    }
}

// Counts 2 entries on the first Sunday, 2 around 51 weeks ago and 1 later today, for 5 in all. The
// entry a minute before weeksAgo still counts, so the year starts at the first Sunday rather than
// at 51 weeks ago. The entries before the grid, tomorrow and next week are excluded.
void TestInsightsStatistics::totalMatchesTheGrid() {
    QFETCH(QDate, today);
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(today, QTime(10, 0), berlin);
    // addDays keeps the local clock time, so weeksAgo stays at 10:00 even across a change of
    // offset.
    const QDateTime weeksAgo = now.addDays(-7 * 51); // at the same clock time
    // dayOfWeek() % 7 is the number of days back to Sunday, and 0 when the day is already a
    // Sunday. For example, Wednesday 11 March 2025 has dayOfWeek 3, so the grid starts on 8 March.
    const QDate firstSunday = weeksAgo.date().addDays(-(weeksAgo.date().dayOfWeek() % 7));
    const auto on = [&](const QDate& day, const QTime& time) {
        return entryAt(QDateTime(day, time, berlin));
    };
    const QList<SessionHistoryEntry> history{
        on(firstSunday.addDays(-1), QTime(23, 59)), // before the grid
        on(firstSunday, QTime(0, 0)),               // the first square
        on(firstSunday, QTime(5, 0)),
        entryAt(weeksAgo.addSecs(-60)), // between the first Sunday and 51 weeks ago
        entryAt(weeksAgo),
        on(today, QTime(22, 0)),           // later today
        on(today.addDays(1), QTime(9, 0)), // tomorrow: a faint square, or no square
        on(today.addDays(7), QTime(9, 0)), // next week
    };
    const Insights insights = compute(history, now, berlin, QLocale(QLocale::English));
    QCOMPARE(insights.weeklyData.first().days.first().date, firstSunday);
    qint64 shown = 0;
    for (const WeekData& week : insights.weeklyData)
        for (const HeatmapDayData& day : week.days)
            shown += day.intensity; // no day holds more than four
    QCOMPARE(shown, 5);
    QCOMPARE(insights.totalSessionsThisYear, shown);
    QCOMPARE(totalSessionsThisYear(history, now, berlin), shown);
}

// The singular form applies only to 1; 0 takes the plural, and 1500 is written without digit
// grouping.
void TestInsightsStatistics::totalText() {
    QCOMPARE(totalSessionsText(0), QStringLiteral("0 sessions in the last year"));
    QCOMPARE(totalSessionsText(1), QStringLiteral("1 session in the last year"));
    QCOMPARE(totalSessionsText(2), QStringLiteral("2 sessions in the last year"));
    QCOMPARE(totalSessionsText(1500), QStringLiteral("1500 sessions in the last year"));
}

// heatmapData is expected to return 365 days ending on today: 5 March 2025 to 4 March 2026. The
// 23:00 entry on the 4th falls outside, while the 00:00 entry counts for the 6th. No day is marked
// future.
void TestInsightsStatistics::yearOfDays() {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now = at("2026-03-04T10:00:00+01:00");
    const auto days =
        heatmapData(entriesAt({"2025-03-04T23:00:00+01:00", // a day too early
                               "2025-03-05T09:00:00+01:00", "2025-03-05T11:00:00+01:00",
                               "2025-03-06T00:00:00+01:00", "2026-03-04T09:00:00+01:00"}),
                    now, berlin);
    QCOMPARE(days.size(), 365);
    QCOMPARE(days.first().date, QDate(2025, 3, 5));
    QCOMPARE(days.last().date, QDate(2026, 3, 4));
    QCOMPARE(days[0].intensity, 2);
    QCOMPARE(days[1].intensity, 1);
    QCOMPARE(days.last().intensity, 1);
    QVERIFY(std::none_of(days.begin(), days.end(), [](const auto& d) { return d.isFuture; }));
}

// Level 0 is expected in gray at alpha 0.2. Levels 1 to 4 are green, with alpha rising by 0.2 per
// level, and levels above 4 keep 1.0. Alpha is compared in whole percent to absorb rounding.
// heatmapColor for a past day must match legendColor.
void TestInsightsStatistics::levelColours() {
    const QColor gray("#8E8E93"), green("#34C759");
    const QList<std::pair<qint64, double>> levels{{0, 0.2}, {1, 0.4}, {2, 0.6},
                                                  {3, 0.8}, {4, 1.0}, {9, 1.0}};
    for (const auto& [level, alpha] : levels) {
        const QColor colour = legendColor(level);
        QCOMPARE(colour.rgb(), (level == 0 ? gray : green).rgb());
        QCOMPARE(qRound(colour.alphaF() * 100), qRound(alpha * 100));
        QCOMPARE(heatmapColor({QDate(), level, false}), colour);
    }
    // A future day is expected in gray at 10 percent alpha, whatever its level.
    const QColor future = heatmapColor({QDate(), 4, true});
    QCOMPARE(future.rgb(), gray.rgb());
    QCOMPARE(qRound(future.alphaF() * 100), 10);
}

void TestInsightsStatistics::insightsSamples() {
    // Across spring-forward: each sample keeps now's clock time, so 10 days ago lies 239
    // hours back, not 240.
    const QTimeZone berlin("Europe/Berlin");
    // Spring-forward falls between 26 March and 5 April, so the sample from ten days ago, at
    // 10:00+01:00, lies 239 hours before now.
    const QDateTime now = at("2026-04-05T10:00:00+02:00");
    const auto samples = InsightsModel::createSampleHistoryEntries(now, berlin);
    const QList<int> daysAgo{1, 3, 7, 10, 14, 21};
    const QStringList goals{
        "Complete project proposal", "Research market trends", "Code review",
        "Write documentation",       "Team meeting prep",      "Design mockups"};
    // Six samples are expected, at 1, 3, 7, 10, 14 and 21 days ago and always at 10:00 local, each
    // with one goal and fixed texts.
    QCOMPARE(samples.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const QDateTime local = samples[i].sessionDate.toTimeZone(berlin);
        QCOMPARE(local.date(), QDate(2026, 4, 5).addDays(-daysAgo[i]));
        QCOMPARE(local.time(), QTime(10, 0));
        QCOMPARE(samples[i].goals.size(), 1);
        QCOMPARE(samples[i].goals[0].text, goals[i]);
        QCOMPARE(samples[i].duration, 1500.0);
        QCOMPARE(samples[i].overallAssessment, QStringLiteral("Good focus session"));
        QCOMPARE(samples[i].reflection, QStringLiteral("Productive session"));
    }
    QCOMPARE(samples[3].sessionDate.secsTo(now), 239 * 3600);
    QCOMPARE(samples[2].goals[0].status, GoalStatus::partiallyCompleted);
}

// One time of day is taken from each period. The sample days are 1, 3, 7, 10, 14 and 21 days ago,
// so none is today and no two follow each other, giving streaks of 0 and 1. Shares of 67 and 33
// mean four of the six goals are completed and two partially completed.
void TestInsightsStatistics::figuresOfTheInsightsSamples() {
    const QTimeZone zone("America/New_York");
    for (const QTime& time : {QTime(9, 30), QTime(13, 0), QTime(19, 45), QTime(2, 15)}) {
        const QDateTime now(QDate(2026, 3, 20), time, zone);
        const auto samples = InsightsModel::createSampleHistoryEntries(now, zone);
        const Insights insights = compute(samples, now, zone, QLocale(QLocale::English));
        QCOMPARE(insights.currentStreak, 0);
        QCOMPARE(insights.longestStreak, 1);
        QCOMPARE(insights.goalCompletion, (GoalCompletionPercentages{67, 33, 0}));
        QCOMPARE(insights.productivityTimes[0].percentage, 100);
        // All samples keep now's clock time, so they share one period, chosen by the boundaries
        // that periodEdges checks; at 02:15 that period is Night.
        const QString expected = time.hour() >= 5 && time.hour() < 12    ? "Morning"
                                 : time.hour() >= 12 && time.hour() < 17 ? "Afternoon"
                                 : time.hour() >= 17 && time.hour() < 21 ? "Evening"
                                                                         : "Night";
        QCOMPARE(insights.productivityTimes[0].period, expected);
        // All six samples fall within the last year, so the total is 6.
        QCOMPARE(insights.totalSessionsThisYear, 6);
    }
}

// QTEST_GUILESS_MAIN builds a main function around a QCoreApplication, so the tests run without a
// display; the .moc include supplies the meta-object code for the class defined in this file.
QTEST_GUILESS_MAIN(TestInsightsStatistics)
#include "tst_insightsstatistics.moc"
