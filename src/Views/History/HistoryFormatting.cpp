/*
 * Builds the History screen's day groups and card texts. dayGroups does the core work: it maps
 * each timestamp to a calendar day in the given zone, sorts the rows, and records each run of one
 * day as a group over a flat positions array. groupedEntries builds that index from the entries'
 * list order, then labels each group with formatDateForGrouping and copies the entries in sorted
 * order. The remaining functions format single values: a time without seconds, truncated minutes,
 * the goal tally and the editor's date line.
 */
#include "Views/History/HistoryFormatting.h"

#include "Platform/LocalCalendar.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace HistoryFormatting {

namespace {

// The locale's short time format without seconds (some locales, C among them, show them).
QString shortTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString result;
    bool quoted = false;
    // Walks the format, tracking quoted literal text so that an 's' inside quotes is kept. For
    // example, "h:mm:ss a" becomes "h:mm a": at the first 's' the ":" is chopped, the second 's'
    // is skipped, and " a" is copied.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A quote toggles literal mode, and the quote itself is still copied, so the literal stays
        // quoted.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('s')) {
            // Drop the seconds and the separator before them.
            if (!result.isEmpty() &&
                (result.endsWith(QLatin1Char(':')) || result.endsWith(QLatin1Char('.'))))
                result.chop(1);
            while (i + 1 < format.size() && format[i + 1] == QLatin1Char('s'))
                ++i;
            continue;
        }
        result.append(c);
    }
    // Trims spaces left at either end once the seconds are gone.
    return result.trimmed();
}

QDate weekStart(const QDate& day, Qt::DayOfWeek firstDay) {
    // Counts the days back to the week's first day; the +7 keeps the left operand non-negative.
    // With Monday first, a Wednesday goes 2 days back and a Sunday 6. With Sunday first, a Monday
    // gives (1-7+7)%7 = 1 day back.
    return day.addDays(-((day.dayOfWeek() - int(firstDay) + 7) % 7));
}

} // namespace

QString formatDateForGrouping(const QDate& day, const QDate& today, const QLocale& locale) {
    if (day == today)
        return QCoreApplication::translate("HistoryView", "Today");
    if (day == today.addDays(-1))
        return QCoreApplication::translate("HistoryView", "Yesterday");
    // Equal week starts mean the same calendar week; Today and Yesterday are checked first, so
    // they take precedence over the weekday.
    if (weekStart(day, locale.firstDayOfWeek()) == weekStart(today, locale.firstDayOfWeek()))
        return locale.toString(day, QStringLiteral("dddd"));
    if (day.year() == today.year())
        return locale.toString(day, QStringLiteral("MMM d"));
    return locale.toString(day, QStringLiteral("MMM d, yyyy"));
}

QList<HistoryDateSection> groupedEntries(const QList<SessionHistoryEntry>& entries,
                                         const QDateTime& now, const QTimeZone& zone,
                                         const QLocale& locale) {
    // Each entry's place in the list stands for its position.
    std::vector<HistoryIndexRow> index;
    // Positions are list indices, so the positions dayGroups returns index straight into entries.
    index.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        index.push_back({i, entries[i].sessionDate.toMSecsSinceEpoch()});
    const HistoryDays days = dayGroups(index, now, zone);
    QList<HistoryDateSection> sections;
    sections.reserve(qsizetype(days.groups.size()));
    for (const HistoryDayGroup& group : days.groups) {
        HistoryDateSection section;
        section.day = group.day;
        section.date = formatDateForGrouping(group.day, days.today, locale);
        for (qsizetype i = group.first; i < group.first + group.count; ++i)
            section.entries.append(entries[qsizetype(days.positions[size_t(i)])]);
        sections.append(section);
    }
    return sections;
}

HistoryDays dayGroups(const std::vector<HistoryIndexRow>& index, const QDateTime& now,
                      const QTimeZone& zone) {
    // The range starts at now, so today lies in the calendar's span even when there are no
    // entries.
    qint64 first = now.toMSecsSinceEpoch(), last = first;
    for (const HistoryIndexRow& row : index) {
        first = std::min(first, row.msecs);
        last = std::max(last, row.msecs);
    }
    const LocalCalendar calendar(zone, QDateTime::fromMSecsSinceEpoch(first, QTimeZone::utc()),
                                 QDateTime::fromMSecsSinceEpoch(last, QTimeZone::utc()));
    HistoryDays days;
    // Today is now's day in the given zone, computed by the same calendar as the entries' days.
    days.today = QDate::fromJulianDay(calendar.julianDay(now.toMSecsSinceEpoch()));

    // Latest day first, then latest moment first, then stored order.
    struct Key {
        qint64 day;
        qint64 msecs;
        qint64 position;
    };
    std::vector<Key> keys;
    keys.reserve(index.size());
    for (const HistoryIndexRow& row : index)
        keys.push_back({calendar.julianDay(row.msecs), row.msecs, row.position});
    // Ties on day and moment are broken by ascending position. For example, two entries at the
    // same millisecond with positions 4 and 2 come out as 2, then 4.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.day != b.day)
            return a.day > b.day;
        if (a.msecs != b.msecs)
            return a.msecs > b.msecs;
        return a.position < b.position;
    });

    days.positions.reserve(keys.size());
    days.msecs.reserve(keys.size());
    for (const Key& key : keys) {
        // Sorting by day makes each day one contiguous run; a new group starts whenever the day
        // changes, with first set to the current size of positions. For example, days [D2, D2, D1]
        // give the groups {D2, 0, 2} and {D1, 2, 1}.
        if (days.groups.empty() || days.groups.back().day.toJulianDay() != key.day)
            days.groups.push_back(
                {QDate::fromJulianDay(key.day), qsizetype(days.positions.size()), 0});
        ++days.groups.back().count;
        days.positions.push_back(key.position);
        days.msecs.push_back(key.msecs);
    }
    return days;
}

QString entryCountText(qsizetype count) {
    return QString::number(count) + QLatin1Char(' ') +
           (count == 1 ? QCoreApplication::translate("HistoryView", "entry")
                       : QCoreApplication::translate("HistoryView", "entries"));
}

QString formatTime(const QDateTime& date, const QTimeZone& zone, const QLocale& locale) {
    return locale.toString(date.toTimeZone(zone).time(), shortTimeFormat(locale));
}

QString formatDuration(double duration) {
    // Truncates toward zero: 1530 s is 25.5, which gives "25 min"; -90 s gives -1.
    const double minutes = std::trunc(duration / 60.0);
    // Whole minutes that a signed 64-bit integer holds; anything else has no sensible text.
    if (!std::isfinite(minutes) || minutes >= 9.2233720368547758e18 ||
        minutes < -9.2233720368547758e18)
        return QStringLiteral("—");
    return QCoreApplication::translate("HistoryView", "%1 min").arg(qint64(minutes));
}

GoalTally tally(const QList<SessionGoal>& goals) {
    // Without goals the tally is all empty strings.
    if (goals.isEmpty())
        return {};
    const auto done = std::count_if(goals.begin(), goals.end(), [](const SessionGoal& goal) {
        return goal.status == GoalStatus::completed;
    });
    GoalTally result;
    result.text = QStringLiteral("%1/%2").arg(done).arg(goals.size());
    // All completed gives green, none gives red, and anything between gives orange; for example,
    // 2/3 is orange.
    if (done == goals.size()) {
        result.symbol = QStringLiteral("checkmark.circle.fill");
        result.color = QStringLiteral("green");
    } else if (done == 0) {
        result.symbol = QStringLiteral("xmark.circle.fill");
        result.color = QStringLiteral("red");
    } else {
        result.symbol = QStringLiteral("minus.circle.fill");
        result.color = QStringLiteral("orange");
    }
    return result;
}

QString formatEditorDate(const QDateTime& date, const QTimeZone& zone, const QLocale& locale) {
    // The conversion happens once, so the date and the time describe the same local moment.
    const QDateTime local = date.toTimeZone(zone);
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(" ") +
           locale.toString(local.time(), shortTimeFormat(locale));
}

} // namespace HistoryFormatting
