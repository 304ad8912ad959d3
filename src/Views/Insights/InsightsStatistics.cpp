/*
 * Works out the Insights figures from the session history: the current and longest day streaks,
 * goal outcome shares and time-of-day shares over the last 30 days, a 52-week heatmap with its
 * month labels and total, and the colours of its squares. Each figure starts from an Instants,
 * which reads every entry's instant once and maps it to a local Julian day through a LocalCalendar
 * for the zone. The helpers in the anonymous namespace then work only on those arrays. compute()
 * builds one Instants and derives every figure from it, while the single-figure functions each
 * build their own.
 */
#include "Views/Insights/InsightsStatistics.h"

#include "Platform/LocalCalendar.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <vector>

namespace InsightsStatistics {

namespace {

// The grid is 52 columns of 7 days, 364 squares in all.
constexpr int kWeeks = 52;
// Daily counts above this share the darkest colour.
constexpr int kMaxIntensity = 4;

// The history read once: every entry's instant and local day, and a calendar for its span.
// Everything else works on these arrays, not on the entries.
struct Instants {
    std::vector<qint64> msecs;
    std::vector<qint64> days; // Julian day numbers in the zone
    LocalCalendar calendar;
    qint64 today = 0;

    Instants(const QList<SessionHistoryEntry>& history, const QDateTime& now, const QTimeZone& zone)
        : calendar(zone) {
        const qint64 nowMSecs = now.toMSecsSinceEpoch();
        msecs.reserve(size_t(history.size()));
        // The calendar span starts and ends at now and widens to take in every entry. Every
        // instant converted afterwards, today's included, therefore lies within it. With no
        // history, the span covers only now.
        qint64 first = nowMSecs, last = nowMSecs;
        for (const SessionHistoryEntry& entry : history) {
            const qint64 ms = entry.sessionDate.toMSecsSinceEpoch();
            msecs.push_back(ms);
            first = std::min(first, ms);
            last = std::max(last, ms);
        }
        calendar = LocalCalendar(zone, QDateTime::fromMSecsSinceEpoch(first, QTimeZone::utc()),
                                 QDateTime::fromMSecsSinceEpoch(last, QTimeZone::utc()));
        days.reserve(msecs.size());
        for (qint64 ms : msecs)
            days.push_back(calendar.julianDay(ms));
        today = calendar.julianDay(nowMSecs);
    }
};

// The distinct days with a session, ascending.
std::vector<qint64> distinctDays(std::vector<qint64> days) {
    // Sorting and deduplicating make several sessions on one day count once, so neighbouring days
    // differ by exactly 1.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

int currentStreakOf(const std::vector<qint64>& days, qint64 today) {
    int count = 0;
    // Counts back from today while each day has a session. With days {10, 11, 12}, today 12 gives
    // 3, but today 13 gives 0: a day without a session ends the streak before it starts.
    for (qint64 day = today; std::binary_search(days.begin(), days.end(), day); --day)
        ++count;
    return count;
}

int longestStreakOf(const std::vector<qint64>& days) {
    if (days.empty())
        return 0;
    // Scans for runs of consecutive days. {1, 2, 3, 5, 6} makes runs of 3 and 2, so the result is
    // 3. The final run is compared only after the loop.
    int best = 0, run = 1;
    for (size_t i = 1; i < days.size(); ++i) {
        if (days[i] - days[i - 1] == 1) {
            ++run;
        } else {
            best = std::max(best, run);
            run = 1;
        }
    }
    return std::max(best, run);
}

// Positions of the entries dated at or after `cutoff`, in stored order.
std::vector<qsizetype> windowOf(const std::vector<qint64>& msecs, const QDateTime& cutoff) {
    const qint64 from = cutoff.toMSecsSinceEpoch();
    std::vector<qsizetype> window;
    for (size_t i = 0; i < msecs.size(); ++i)
        if (msecs[i] >= from)
            window.push_back(qsizetype(i));
    return window;
}

// `window` holds positions into `history`, and each goal of those entries counts once.
GoalCompletionPercentages sharesOf(const QList<SessionHistoryEntry>& history,
                                   const std::vector<qsizetype>& window) {
    qint64 completed = 0, partially = 0, notCompleted = 0;
    for (qsizetype i : window) {
        for (const SessionGoal& goal : history[i].goals) {
            if (goal.status == GoalStatus::completed)
                ++completed;
            else if (goal.status == GoalStatus::partiallyCompleted)
                ++partially;
            else
                ++notCompleted; // not completed, or not rated
        }
    }
    const qint64 total = completed + partially + notCompleted;
    // With no goals in the window, an empty result comes back.
    if (total == 0)
        return {};
    // count / total * 100 rounded, halves up, in whole numbers.
    const auto rounded = [total](qint64 count) { return int((200 * count + total) / (2 * total)); };
    GoalCompletionPercentages result{rounded(completed), rounded(partially), rounded(notCompleted)};
    const int remainder =
        100 - (result.completed + result.partiallyCompleted + result.notCompleted);
    // Rounding can leave the sum off 100 in either direction, and the difference goes to the
    // largest count. Counts 1, 1, 1 round to 33 each, summing to 99, so completed becomes 34.
    // Counts 1, 1, 6 of 8 round to 13, 13, 75, summing to 101, so notCompleted drops to 74. Ties
    // favour completed, then partially over notCompleted.
    if (remainder != 0) {
        // The raw shares compare as their counts do.
        if (completed >= partially && completed >= notCompleted)
            result.completed += remainder;
        else if (notCompleted > partially)
            result.notCompleted += remainder;
        else
            result.partiallyCompleted += remainder;
    }
    return result;
}

QList<ProductivityTimeData> productivityTimesOf(const Instants& instants,
                                                const std::vector<qsizetype>& window) {
    // Hours 5-11, 12-16, 17-20, and 21-4.
    std::array<qint64, 4> counts{};
    for (qsizetype i : window) {
        // The hour is taken in the zone's local time, so the period follows the user's clock.
        const int hour = instants.calendar.hour(instants.msecs[size_t(i)]);
        // Hours 21 to 23 and 0 to 4 all fall through to Night.
        const int period = hour >= 5 && hour <= 11    ? 0
                           : hour >= 12 && hour <= 16 ? 1
                           : hour >= 17 && hour <= 20 ? 2
                                                      : 3;
        ++counts[size_t(period)];
    }
    const qint64 total = counts[0] + counts[1] + counts[2] + counts[3];
    // Shares truncate, so they may sum below 100: counts 1, 1, 1, 0 give 33, 33, 33, 0. With no
    // entries, every share is 0.
    const auto share = [total](qint64 count) { return total == 0 ? 0 : int(count * 100 / total); };
    QList<ProductivityTimeData> rows{
        {QStringLiteral("Morning"), QStringLiteral("\U0001F305"), share(counts[0])},
        {QStringLiteral("Afternoon"), QStringLiteral("\u2600\uFE0F"), share(counts[1])},
        {QStringLiteral("Evening"), QStringLiteral("\U0001F319"), share(counts[2])},
        {QStringLiteral("Night"), QStringLiteral("\U0001F303"), share(counts[3])},
    };
    // stable_sort keeps the Morning, Afternoon, Evening, Night order among equal shares.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProductivityTimeData& a, const ProductivityTimeData& b) {
                         return a.percentage > b.percentage;
                     });
    return rows;
}

QDate gridStart(const QDate& today) {
    // Goes 51 weeks back from today, then back to that date's Sunday. dayOfWeek runs from 1 for
    // Monday to 7 for Sunday, so % 7 maps Sunday to 0. Today is then 357 to 363 days after the
    // start, so it always lands in the last column.
    const QDate weeksAgo = today.addDays(-7 * (kWeeks - 1));
    return weeksAgo.addDays(-(weeksAgo.dayOfWeek() % 7)); // back to its Sunday
}

QList<WeekData> weeklyDataOf(const Instants& instants) {
    const QDate today = QDate::fromJulianDay(instants.today);
    const QDate start = gridStart(today);
    const qint64 first = start.toJulianDay();
    std::array<qint64, kWeeks * 7> counts{};
    // Days outside the 364-day grid are dropped, and several sessions on one day add up.
    for (qint64 day : instants.days) {
        const qint64 offset = day - first;
        if (offset >= 0 && offset < qint64(counts.size()))
            ++counts[size_t(offset)];
    }
    QList<WeekData> weeks;
    weeks.reserve(kWeeks);
    for (int week = 0; week < kWeeks; ++week) {
        WeekData column;
        column.weekIndex = week;
        column.days.reserve(7);
        for (int day = 0; day < 7; ++day) {
            HeatmapDayData square;
            square.date = start.addDays(week * 7 + day);
            // Days after today in the last column are marked future and get intensity 0.
            square.isFuture = square.date > today;
            square.intensity =
                square.isFuture ? 0
                                : std::min<qint64>(counts[size_t(week * 7 + day)], kMaxIntensity);
            column.days.append(square);
        }
        weeks.append(column);
    }
    return weeks;
}

// The sessions the grid's squares show: those of the days from its first Sunday to today.
// Later days are faint squares that show none.
qint64 totalOf(const Instants& instants) {
    // Counts sessions, not days, from the grid's first Sunday through today. Since that Sunday is
    // 357 to 363 days back, the span is a little under a year.
    const qint64 first = gridStart(QDate::fromJulianDay(instants.today)).toJulianDay();
    return std::count_if(instants.days.begin(), instants.days.end(),
                         [&](qint64 day) { return day >= first && day <= instants.today; });
}

} // namespace

QDateTime thirtyDayCutoff(const QDateTime& now, const QTimeZone& zone) {
    return LocalCalendar::addDays(now, -30, zone);
}

QList<SessionHistoryEntry> last30DaysHistory(const QList<SessionHistoryEntry>& history,
                                             const QDateTime& now, const QTimeZone& zone) {
    // Applies the same cutoff as compute's window, but to full entries, keeping the input's order.
    const qint64 from = thirtyDayCutoff(now, zone).toMSecsSinceEpoch();
    QList<SessionHistoryEntry> window;
    for (const SessionHistoryEntry& entry : history)
        if (entry.sessionDate.toMSecsSinceEpoch() >= from)
            window.append(entry);
    return window;
}

int currentStreak(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                  const QTimeZone& zone) {
    const Instants instants(history, now, zone);
    return currentStreakOf(distinctDays(instants.days), instants.today);
}

int longestStreak(const QList<SessionHistoryEntry>& history, const QTimeZone& zone) {
    // `now` only sets today and the calendar's span, and the longest streak does not depend on
    // either.
    const Instants instants(history, QDateTime::currentDateTimeUtc(), zone);
    return longestStreakOf(distinctDays(instants.days));
}

GoalCompletionPercentages goalCompletionPercentages(const QList<SessionHistoryEntry>& window) {
    // Every entry of `window` takes part, through the positions 0 to n-1.
    std::vector<qsizetype> all(size_t(window.size()));
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = qsizetype(i);
    return sharesOf(window, all);
}

QList<ProductivityTimeData> productivityTimes(const QList<SessionHistoryEntry>& window,
                                              const QTimeZone& zone) {
    // Only each instant's hour is used, so `now` does not affect the result.
    const Instants instants(window, QDateTime::currentDateTimeUtc(), zone);
    std::vector<qsizetype> all(size_t(window.size()));
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = qsizetype(i);
    return productivityTimesOf(instants, all);
}

QList<WeekData> weeklyData(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                           const QTimeZone& zone) {
    return weeklyDataOf(Instants(history, now, zone));
}

QStringList monthLabels(const QList<WeekData>& weeks, const QLocale& locale) {
    QStringList labels;
    // Labels the first day of columns 0, 13, 26 and 39, about a quarter year apart. A missing or
    // empty column gives no label, so fewer than four labels can come back.
    for (int index : {0, 13, 26, 39}) {
        if (index < weeks.size() && !weeks[index].days.isEmpty())
            labels.append(locale.toString(weeks[index].days.first().date, QStringLiteral("MMM")));
    }
    return labels;
}

QStringList dayLabels() {
    // The labels run Sunday first, matching the grid's rows, and only Monday, Wednesday and Friday
    // are named.
    return {QString(), QStringLiteral("Mon"), QString(), QStringLiteral("Wed"),
            QString(), QStringLiteral("Fri"), QString()};
}

qint64 totalSessionsThisYear(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                             const QTimeZone& zone) {
    return totalOf(Instants(history, now, zone));
}

QString totalSessionsText(qint64 total) {
    const QString number = QString::number(total);
    // Only exactly 1 takes the singular, so 0 reads as plural.
    return total == 1 ? QCoreApplication::translate("InsightsView", "%1 session in the last year")
                            .arg(number)
                      : QCoreApplication::translate("InsightsView", "%1 sessions in the last year")
                            .arg(number);
}

QList<HeatmapDayData> heatmapData(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                                  const QTimeZone& zone) {
    const Instants instants(history, now, zone);
    const QDate today = QDate::fromJulianDay(instants.today);
    // An entry counts when its day starts at or after the same clock time a year ago.
    const QDateTime cutoff =
        LocalCalendar::at(today.addYears(-1), now.toTimeZone(zone).time(), zone);
    // The 365 squares run from 364 days before today to today, so none of them lies after today.
    const QDate first = today.addDays(-364);
    std::array<qint64, 365> counts{};
    // Entries outside the 365 days are skipped, and so are entries whose local day begins before
    // the cutoff.
    for (qint64 julian : instants.days) {
        const QDate day = QDate::fromJulianDay(julian);
        const qint64 offset = first.daysTo(day);
        if (offset < 0 || offset >= 365)
            continue;
        if (LocalCalendar::startOfDay(day, zone) < cutoff)
            continue;
        ++counts[size_t(offset)];
    }
    QList<HeatmapDayData> days;
    days.reserve(365);
    for (int i = 0; i < 365; ++i) {
        HeatmapDayData square;
        square.date = first.addDays(i);
        square.isFuture = square.date > today;
        square.intensity = std::min<qint64>(counts[size_t(i)], kMaxIntensity);
        days.append(square);
    }
    return days;
}

QColor legendColor(qint64 level) {
    // Returns a copy of the colour with the given opacity, leaving the base colours unchanged.
    const auto with = [](QColor colour, double alpha) {
        colour.setAlphaF(float(alpha));
        return colour;
    };
    const QColor gray(QStringLiteral("#8E8E93"));
    const QColor green(QStringLiteral("#34C759"));
    // Levels 0 to 3 step up in opacity. Level 4, and any other value, gives opaque green.
    switch (level) {
    case 0:
        return with(gray, 0.2);
    case 1:
        return with(green, 0.4);
    case 2:
        return with(green, 0.6);
    case 3:
        return with(green, 0.8);
    default:
        return green;
    }
}

QColor heatmapColor(const HeatmapDayData& day) {
    // Future squares get a fainter gray than level 0.
    if (day.isFuture) {
        QColor gray(QStringLiteral("#8E8E93"));
        gray.setAlphaF(0.1f);
        return gray;
    }
    return legendColor(day.intensity);
}

Insights compute(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                 const QTimeZone& zone, const QLocale& locale) {
    const Instants instants(history, now, zone);
    Insights insights;
    // Computed once and shared by both streaks.
    const std::vector<qint64> days = distinctDays(instants.days);
    insights.currentStreak = currentStreakOf(days, instants.today);
    insights.longestStreak = longestStreakOf(days);
    // Window positions index both `history` and the Instants arrays, which are built in the same
    // order.
    const std::vector<qsizetype> window = windowOf(instants.msecs, thirtyDayCutoff(now, zone));
    insights.goalCompletion = sharesOf(history, window);
    insights.productivityTimes = productivityTimesOf(instants, window);
    insights.weeklyData = weeklyDataOf(instants);
    insights.monthLabels = monthLabels(insights.weeklyData, locale);
    insights.totalSessionsThisYear = totalOf(instants);
    return insights;
}

} // namespace InsightsStatistics
