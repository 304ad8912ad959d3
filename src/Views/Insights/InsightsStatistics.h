#pragma once

#include "Models/HistoryStore.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// One time-of-day row of the Insights screen.
struct ProductivityTimeData {
    QString period; // "Morning", "Afternoon", "Evening" or "Night"
    QString icon;
    int percentage = 0; // whole percent of the window's sessions, 0 to 100
};

// The shares of goal outcomes, whole percentages summing to 100, or all 0.
struct GoalCompletionPercentages {
    int completed = 0;
    int partiallyCompleted = 0;
    int notCompleted = 0;
    bool operator==(const GoalCompletionPercentages&) const = default;
};

// One square of the activity grid.
struct HeatmapDayData {
    QDate date;
    qint64 intensity = 0; // entries that day, capped at 4; 0 for a future day
    bool isFuture = false;
};

// One column of the activity grid: a week, Sunday first.
struct WeekData {
    qint64 weekIndex = 0; // 0 (oldest) to 51 (the current week)
    QList<HeatmapDayData> days;
};

// Everything the Insights screen shows, worked out from one snapshot of the history.
struct Insights {
    int currentStreak = 0;
    int longestStreak = 0;
    GoalCompletionPercentages goalCompletion;
    QList<ProductivityTimeData> productivityTimes;
    QList<WeekData> weeklyData;
    QStringList monthLabels;
    qint64 totalSessionsThisYear = 0;
};

// The statistics of the Insights screen as pure functions of the history, the current
// moment, the user's time zone and locale. Days are calendar days in that zone.
namespace InsightsStatistics {

// The same clock time 30 calendar days before `now`.
QDateTime thirtyDayCutoff(const QDateTime& now, const QTimeZone& zone);
// The entries dated at or after the cutoff (later than now included), in stored order.
QList<SessionHistoryEntry> last30DaysHistory(const QList<SessionHistoryEntry>& history,
                                             const QDateTime& now, const QTimeZone& zone);

// Days in a row with a session, ending today (0 when today has none).
int currentStreak(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                  const QTimeZone& zone);
// The longest run of consecutive days with a session.
int longestStreak(const QList<SessionHistoryEntry>& history, const QTimeZone& zone);

// Outcome shares of the goals of `window`: rounded halves up, the remainder of 100 given to
// the largest share (ties: completed, then partially completed).
GoalCompletionPercentages goalCompletionPercentages(const QList<SessionHistoryEntry>& window);
// Share of the window's sessions per period of the day, truncated, highest first; always
// four rows, equal shares in the order Morning, Afternoon, Evening, Night.
QList<ProductivityTimeData> productivityTimes(const QList<SessionHistoryEntry>& window,
                                              const QTimeZone& zone);

// The 52 weeks of the activity grid, the last one holding today.
QList<WeekData> weeklyData(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                           const QTimeZone& zone);
// The abbreviated month names of the first days of weeks 0, 13, 26 and 39.
QStringList monthLabels(const QList<WeekData>& weeks, const QLocale& locale);
// One label per grid row, Sunday to Saturday: "", "Mon", "", "Wed", "", "Fri", "".
QStringList dayLabels();
// The sessions the grid shows: entries dated from the grid's first Sunday to the end of
// today.
qint64 totalSessionsThisYear(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                             const QTimeZone& zone);
// "N sessions in the last year", "1 session in the last year" for one.
QString totalSessionsText(qint64 total);
// The last 365 days, oldest first, today last.
QList<HeatmapDayData> heatmapData(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                                  const QTimeZone& zone);

// The colour of a legend level (0 to 4) and of a grid square.
QColor legendColor(qint64 level);
QColor heatmapColor(const HeatmapDayData& day);

// All of the above from one snapshot.
Insights compute(const QList<SessionHistoryEntry>& history, const QDateTime& now,
                 const QTimeZone& zone, const QLocale& locale);

} // namespace InsightsStatistics
