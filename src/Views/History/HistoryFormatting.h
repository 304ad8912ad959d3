#pragma once

#include "Models/HistoryStore.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

// One day of the History screen: its label and its entries, the latest first.
struct HistoryDateSection {
    QDate day;
    QString date; // the label
    QList<SessionHistoryEntry> entries;
};

// The days of the History screen as the history's date index gives them: every entry's
// position in display order with its date (milliseconds since 1970 UTC), and where each
// day's entries stand among them.
struct HistoryDayGroup {
    QDate day;
    qsizetype first = 0; // the day's first position in HistoryDays::positions
    qsizetype count = 0;
};
struct HistoryDays {
    QDate today;
    std::vector<qint64> positions;
    std::vector<qint64> msecs;
    std::vector<HistoryDayGroup> groups;
};

// The goal tally of a card: "done/total" with its symbol and colour; empty without goals.
struct GoalTally {
    QString text;
    QString symbol;
    QString color; // "green", "orange" or "red"
    bool operator==(const GoalTally&) const = default;
};

// Day groups, labels and the card's texts of the History screen, as pure functions of the
// entries, the current moment, the user's time zone and locale.
namespace HistoryFormatting {

// "Today", "Yesterday", the weekday name within the current calendar week (by the
// locale's first day of the week), "MMM d" within the current year, else "MMM d, yyyy".
QString formatDateForGrouping(const QDate& day, const QDate& today, const QLocale& locale);
// The entries grouped by calendar day, the latest day first; within a day the latest entry
// first (entries of the same moment keep their stored order).
QList<HistoryDateSection> groupedEntries(const QList<SessionHistoryEntry>& entries,
                                         const QDateTime& now, const QTimeZone& zone,
                                         const QLocale& locale);
// The same grouping from the date index alone (stored order is the order of positions),
// without labels: each day's label is made when it is shown.
HistoryDays dayGroups(const std::vector<HistoryIndexRow>& index, const QDateTime& now,
                      const QTimeZone& zone);
// "1 entry", "3 entries".
QString entryCountText(qsizetype count);

// The card's time of day in the locale's short form.
QString formatTime(const QDateTime& date, const QTimeZone& zone, const QLocale& locale);
// Whole minutes, truncated: "25 min"; a duration that is not finite or does not fit shows
// "—".
QString formatDuration(double duration);
GoalTally tally(const QList<SessionGoal>& goals);

// The reflection editor's date line: the full date and the short time.
QString formatEditorDate(const QDateTime& date, const QTimeZone& zone, const QLocale& locale);

} // namespace HistoryFormatting
