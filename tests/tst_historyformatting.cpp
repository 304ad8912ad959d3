// The History screen's day groups, labels and card texts as pure functions of the entries,
// a fixed moment, a time zone and a locale, and its sample entries.
#include "Views/History/HistoryFormatting.h"
#include "Views/History/HistoryModel.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace HistoryFormatting;

namespace {

// Fixed locales keep the weekday, month and time texts independent of the machine running the
// tests.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Builds one entry with a single unrated goal under a fresh id and a duration of 1500 s. cardTexts
// counts on the resulting "25 min" and "0/1".
SessionHistoryEntry entryAt(const QDateTime& date, const QString& goal = QStringLiteral("g")) {
    SessionHistoryEntry entry;
    entry.sessionDate = date;
    entry.goals = {SessionGoal{QUuid::createUuid(), goal, std::nullopt}};
    entry.duration = 1500;
    return entry;
}

// Builds one goal per status, all sharing the same text, so only the statuses affect the tally.
QList<SessionGoal> goalsWith(const QList<std::optional<GoalStatus>>& statuses) {
    QList<SessionGoal> goals;
    for (const auto& status : statuses)
        goals.append(SessionGoal{QUuid::createUuid(), QStringLiteral("g"), status});
    return goals;
}

} // namespace

// A Qt Test class; its _data slots feed rows to the slots of the same name.
class TestHistoryFormatting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dayLabels_data();
    void dayLabels();
    void groupsAndOrder();
    void groupsFollowTheZone();
    void cardTexts();
    void durations_data();
    void durations();
    void tallies_data();
    void tallies();
    void historySamples();
};

// "Today" and "Yesterday" stay in English whatever the locale. Other days in the current week, as
// the locale counts weeks and including days later in it, get the localized weekday name. Older
// days get the abbreviated month and the day, with ", year" added only when the year differs.
void TestHistoryFormatting::dayLabels_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("label");

    const QDate wednesday(2026, 3, 4);
    // en_US weeks start on Sunday, de_DE weeks on Monday.
    QTest::newRow("en today") << kEnglish << wednesday << wednesday << "Today";
    QTest::newRow("en yesterday") << kEnglish << wednesday << QDate(2026, 3, 3) << "Yesterday";
    QTest::newRow("en Monday") << kEnglish << wednesday << QDate(2026, 3, 2) << "Monday";
    QTest::newRow("en Sunday starts the week")
        << kEnglish << wednesday << QDate(2026, 3, 1) << "Sunday";
    QTest::newRow("en later this week") << kEnglish << wednesday << QDate(2026, 3, 6) << "Friday";
    QTest::newRow("en earlier week") << kEnglish << wednesday << QDate(2026, 2, 28) << "Feb 28";
    QTest::newRow("en earlier year")
        << kEnglish << wednesday << QDate(2025, 12, 31) << "Dec 31, 2025";
    QTest::newRow("de today stays") << kGerman << wednesday << wednesday << "Today";
    QTest::newRow("de yesterday stays") << kGerman << wednesday << QDate(2026, 3, 3) << "Yesterday";
    QTest::newRow("de Monday starts the week")
        << kGerman << wednesday << QDate(2026, 3, 2) << "Montag";
    QTest::newRow("de Sunday is last week")
        << kGerman << wednesday << QDate(2026, 3, 1) << "März 1";
    QTest::newRow("de earlier year")
        << kGerman << wednesday << QDate(2025, 12, 31) << "Dez. 31, 2025";
    // The week rule comes before the year rule.
    const QDate newYear(2026, 1, 1); // a Thursday
    QTest::newRow("en last year, this week")
        << kEnglish << newYear << QDate(2025, 12, 29) << "Monday";
    QTest::newRow("en last year's Sunday, this week")
        << kEnglish << newYear << QDate(2025, 12, 28) << "Sunday";
    // With Monday-first weeks, Sunday 28 December belongs to the week before, so the year rule
    // applies and the German label carries the year.
    QTest::newRow("de last year's Sunday, last week")
        << kGerman << newYear << QDate(2025, 12, 28) << "Dez. 28, 2025";
    QTest::newRow("en last year, last week")
        << kEnglish << newYear << QDate(2025, 12, 27) << "Dec 27, 2025";
}

// The label depends only on the day, today and the locale; time zones are handled before this
// point.
void TestHistoryFormatting::dayLabels() {
    QFETCH(QLocale, locale);
    QFETCH(QDate, today);
    QFETCH(QDate, day);
    QFETCH(QString, label);
    QCOMPARE(formatDateForGrouping(day, today, locale), label);
}

// Sections run from the newest day to the oldest, and entries within a day run from latest to
// earliest. At 23:59 the late entry still falls on the 3rd, so its section is "Yesterday".
void TestHistoryFormatting::groupsAndOrder() {
    const QTimeZone zone("America/New_York");
    const QDateTime now(QDate(2026, 3, 4), QTime(18, 0), zone); // a Wednesday
    const auto at = [&](int y, int m, int d, int h, int min = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min), zone);
    };
    const QList<SessionHistoryEntry> entries{
        entryAt(at(2025, 6, 1, 9), "old"),         entryAt(at(2026, 3, 4, 8), "morning"),
        entryAt(at(2026, 2, 10, 9), "february"),   entryAt(at(2026, 3, 4, 17), "evening"),
        entryAt(at(2026, 3, 2, 9), "monday"),      entryAt(at(2026, 3, 3, 23, 59), "late"),
        entryAt(at(2026, 3, 4, 8), "same moment"),
    };
    const QList<HistoryDateSection> sections = groupedEntries(entries, now, zone, kEnglish);
    QStringList labels, counts, goals;
    for (const HistoryDateSection& section : sections) {
        labels.append(section.date);
        counts.append(entryCountText(section.entries.size()));
        for (const SessionHistoryEntry& entry : section.entries)
            goals.append(entry.goals.first().text);
    }
    QCOMPARE(labels, (QStringList{"Today", "Yesterday", "Monday", "Feb 10", "Jun 1, 2025"}));
    QCOMPARE(counts, (QStringList{"3 entries", "1 entry", "1 entry", "1 entry", "1 entry"}));
    // Latest first within a day; entries of the same moment keep their stored order.
    QCOMPARE(goals, (QStringList{"evening", "morning", "same moment", "late", "monday", "february",
                                 "old"}));
    // Zero takes the plural form, as in "0 entries". An empty entry list yields no sections at
    // all, not an empty one.
    QCOMPARE(entryCountText(0), QStringLiteral("0 entries"));
    QVERIFY(groupedEntries({}, now, zone, kEnglish).isEmpty());
}

// Kiritimati is UTC+14, so 09:30Z and 10:30Z become 23:30 on the 3rd and 00:30 on the 4th. "Now",
// 12:00Z, is 02:00 on the 4th, which gives Today and Yesterday. In UTC all three moments fall on
// the 3rd.
void TestHistoryFormatting::groupsFollowTheZone() {
    // 23:30 and 00:30 local on either side of midnight are two days in Kiritimati, one day
    // in UTC.
    const QDateTime first = QDateTime::fromString("2026-03-03T09:30:00Z", Qt::ISODate);
    const QDateTime second = first.addSecs(3600);
    const QDateTime now = QDateTime::fromString("2026-03-03T12:00:00Z", Qt::ISODate);
    const QList<SessionHistoryEntry> entries{entryAt(first), entryAt(second)};
    const auto kiritimati = groupedEntries(entries, now, QTimeZone("Pacific/Kiritimati"), kEnglish);
    QCOMPARE(kiritimati.size(), 2);
    QCOMPARE(kiritimati[0].date, QStringLiteral("Today"));
    QCOMPARE(kiritimati[1].date, QStringLiteral("Yesterday"));
    QCOMPARE(groupedEntries(entries, now, QTimeZone::utc(), kEnglish).size(), 1);
}

// formatTime first converts to the given zone, then applies the locale's short time format. 14:05
// in Berlin (UTC+1 in early March) is 13:05Z, which is 08:05 in New York (UTC-5).
void TestHistoryFormatting::cardTexts() {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 5), berlin);
    QCOMPARE(formatTime(date, berlin, kEnglish), QStringLiteral("2:05 PM"));
    QCOMPARE(formatTime(date, berlin, kGerman), QStringLiteral("14:05"));
    QCOMPARE(formatTime(date, QTimeZone("America/New_York"), kEnglish), QStringLiteral("8:05 AM"));
    // Locales whose short form carries seconds show hours and minutes only.
    QCOMPARE(formatTime(date, berlin, QLocale::c()), QStringLiteral("14:05"));
    QCOMPARE(formatTime(date, berlin, QLocale(QLocale::Finnish)), QStringLiteral("14.05"));
    // The editor date combines the locale's long date with the short time and its own hour and
    // minute rule.
    QCOMPARE(formatEditorDate(date, berlin, kEnglish),
             QStringLiteral("Thursday, March 5, 2026 2:05 PM"));
    QCOMPARE(formatEditorDate(date, berlin, kGerman),
             QStringLiteral("Donnerstag, 5. März 2026 14:05"));

    const QList<std::pair<std::optional<GoalStatus>, QStringList>> marks{
        {std::nullopt, {"circle", "gray"}},
        {GoalStatus::completed, {"checkmark.circle.fill", "green"}},
        {GoalStatus::partiallyCompleted, {"minus.circle.fill", "orange"}},
        {GoalStatus::notCompleted, {"xmark.circle.fill", "red"}},
    };
    for (const auto& [status, mark] : marks) {
        QCOMPARE(goalStatusSymbol(status), mark[0]);
        QCOMPARE(goalStatusTone(status), mark[1]);
    }

    // What a card shows: only the non-empty feedback sections, in their order.
    SessionHistoryEntry entry = entryAt(date);
    entry.suggestions = QStringLiteral("   "); // blanks are not empty
    entry.motivation = QStringLiteral("Keep going");
    // card() yields a map with the section list, time, duration, tally and goals. The tally counts
    // completed goals over all goals, so one unrated goal gives "0/1".
    const QVariantMap card = HistorySectionsModel::card(entry, berlin, kEnglish);
    const QVariantList sections = card.value("sections").toList();
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections[0].toMap().value("title").toString(), QStringLiteral("Suggestions"));
    QCOMPARE(sections[0].toMap().value("icon").toString(), QStringLiteral("lightbulb.fill"));
    QCOMPARE(sections[1].toMap().value("title").toString(), QStringLiteral("Motivation"));
    QCOMPARE(sections[1].toMap().value("icon").toString(), QStringLiteral("heart.fill"));
    QCOMPARE(card.value("timeText").toString(), QStringLiteral("2:05 PM"));
    QCOMPARE(card.value("durationText").toString(), QStringLiteral("25 min"));
    QCOMPARE(card.value("tallyText").toString(), QStringLiteral("0/1"));
    QCOMPARE(card.value("goals").toList().size(), 1);
}

// Seconds become whole minutes, truncated toward zero: 1799 s gives 29 and -59 s gives 0. A
// non-finite value, or a minute count outside a signed 64-bit integer, gives "—". For example,
// 6e20 s is 1e19 minutes, which is above about 9.22e18, while 9.2e18 minutes still fits.
void TestHistoryFormatting::durations_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    constexpr double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("1500 s") << 1500.0 << "25 min";
    QTest::newRow("1799 s") << 1799.0 << "29 min";
    QTest::newRow("59 s") << 59.0 << "0 min";
    QTest::newRow("0 s") << 0.0 << "0 min";
    QTest::newRow("-59 s") << -59.0 << "0 min";
    QTest::newRow("-120 s") << -120.0 << "-2 min";
    QTest::newRow("10800 s") << 10800.0 << "180 min";
    QTest::newRow("NaN") << std::nan("") << "—";
    QTest::newRow("infinity") << inf << "—";
    QTest::newRow("-infinity") << -inf << "—";
    QTest::newRow("minutes beyond 64 bits") << 6e20 << "—";
    QTest::newRow("largest that fits") << 9.2e18 * 60.0 << "9200000000000000000 min";
    QTest::newRow("negative beyond 64 bits") << -6e20 << "—";
}

void TestHistoryFormatting::durations() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(seconds), text);
}

// The text is completed over total, and partially completed goals do not count as completed. All
// completed gives green, none completed gives red, and anything in between gives orange. With no
// goals, all three fields are empty.
void TestHistoryFormatting::tallies_data() {
    QTest::addColumn<QList<std::optional<GoalStatus>>>("statuses");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("color");

    using S = std::optional<GoalStatus>;
    QTest::newRow("no goals") << QList<S>{} << ""
                              << ""
                              << "";
    QTest::newRow("three of three")
        << QList<S>{GoalStatus::completed, GoalStatus::completed, GoalStatus::completed} << "3/3"
        << "checkmark.circle.fill"
        << "green";
    QTest::newRow("two partial") << QList<S>{GoalStatus::partiallyCompleted,
                                             GoalStatus::partiallyCompleted}
                                 << "0/2"
                                 << "xmark.circle.fill"
                                 << "red";
    QTest::newRow("one of three") << QList<S>{GoalStatus::completed, GoalStatus::notCompleted,
                                              std::nullopt}
                                  << "1/3"
                                  << "minus.circle.fill"
                                  << "orange";
}

// Compares the whole GoalTally at once, so text, symbol and colour must all match.
void TestHistoryFormatting::tallies() {
    QFETCH(QList<std::optional<GoalStatus>>, statuses);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(QString, color);
    QCOMPARE(tally(goalsWith(statuses)), (GoalTally{text, symbol, color}));
}

// The samples are one per day going back from now, each at the same local wall time. The day after
// a daylight-saving change makes the 23-hour day visible, giving 47 hours instead of 48 back to
// the oldest sample. With en_US weeks starting on Sunday 8 March, Saturday the 7th falls in the
// previous week and so gets a date label.
void TestHistoryFormatting::historySamples() {
    const QTimeZone newYork("America/New_York");
    const QDateTime now(QDate(2026, 3, 9), QTime(9, 15), newYork); // the day after spring-forward
    const auto samples = HistoryModel::createSampleHistoryEntries(now, newYork);
    QCOMPARE(samples.size(), 3);
    const QList<double> durations{1500, 2700, 1800};
    const QList<int> goalCounts{2, 3, 1};
    for (int i = 0; i < 3; ++i) {
        const QDateTime local = samples[i].sessionDate.toTimeZone(newYork);
        QCOMPARE(local.date(), QDate(2026, 3, 9).addDays(-i));
        QCOMPARE(local.time(), QTime(9, 15));
        QCOMPARE(samples[i].duration, durations[i]);
        QCOMPARE(samples[i].goals.size(), goalCounts[i]);
        QVERIFY(!samples[i].reflection.isEmpty() && !samples[i].motivation.isEmpty());
    }
    QCOMPARE(samples[2].sessionDate.secsTo(now), 47 * 3600); // two days, one of 23 hours
    // Pins one specific sample goal and its status, so that changes to the sample data are caught.
    QCOMPARE(samples[1].goals[2].text, QStringLiteral("Update project timeline"));
    QCOMPARE(samples[1].goals[2].status, GoalStatus::notCompleted);
    const auto groups = groupedEntries(samples, now, newYork, kEnglish);
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].date, QStringLiteral("Today"));
    QCOMPARE(groups[1].date, QStringLiteral("Yesterday"));
    QCOMPARE(groups[2].date, QStringLiteral("Mar 7")); // Monday's week began on Sunday
}

QTEST_GUILESS_MAIN(TestHistoryFormatting)
#include "tst_historyformatting.moc"
