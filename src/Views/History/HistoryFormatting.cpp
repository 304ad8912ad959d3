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
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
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
    return result.trimmed();
}

QDate weekStart(const QDate& day, Qt::DayOfWeek firstDay) {
    return day.addDays(-((day.dayOfWeek() - int(firstDay) + 7) % 7));
}

} // namespace

QString formatDateForGrouping(const QDate& day, const QDate& today, const QLocale& locale) {
    if (day == today)
        return QCoreApplication::translate("HistoryView", "Today");
    if (day == today.addDays(-1))
        return QCoreApplication::translate("HistoryView", "Yesterday");
    if (weekStart(day, locale.firstDayOfWeek()) == weekStart(today, locale.firstDayOfWeek()))
        return locale.toString(day, QStringLiteral("dddd"));
    if (day.year() == today.year())
        return locale.toString(day, QStringLiteral("MMM d"));
    return locale.toString(day, QStringLiteral("MMM d, yyyy"));
}

QList<HistoryDateSection> groupedEntries(const QList<SessionHistoryEntry>& entries,
                                         const QDateTime& now, const QTimeZone& zone,
                                         const QLocale& locale) {
    // Each entry's instant, read once.
    std::vector<qint64> msecs;
    msecs.reserve(size_t(entries.size()));
    qint64 first = now.toMSecsSinceEpoch(), last = first;
    for (const SessionHistoryEntry& entry : entries) {
        const qint64 ms = entry.sessionDate.toMSecsSinceEpoch();
        msecs.push_back(ms);
        first = std::min(first, ms);
        last = std::max(last, ms);
    }
    const LocalCalendar calendar(zone, QDateTime::fromMSecsSinceEpoch(first, QTimeZone::utc()),
                                 QDateTime::fromMSecsSinceEpoch(last, QTimeZone::utc()));
    const QDate today = QDate::fromJulianDay(calendar.julianDay(now.toMSecsSinceEpoch()));

    // Latest day first, then latest moment first, then stored order.
    struct Key {
        qint64 day;
        qint64 msecs;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(msecs.size());
    for (size_t i = 0; i < msecs.size(); ++i)
        keys.push_back({calendar.julianDay(msecs[i]), msecs[i], qsizetype(i)});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.day != b.day)
            return a.day > b.day;
        if (a.msecs != b.msecs)
            return a.msecs > b.msecs;
        return a.index < b.index;
    });

    QList<HistoryDateSection> sections;
    for (const Key& key : keys) {
        if (sections.isEmpty() || sections.last().day.toJulianDay() != key.day) {
            HistoryDateSection section;
            section.day = QDate::fromJulianDay(key.day);
            section.date = formatDateForGrouping(section.day, today, locale);
            sections.append(section);
        }
        sections.last().entries.append(entries[key.index]);
    }
    return sections;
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
    const double minutes = std::trunc(duration / 60.0);
    // Whole minutes that a signed 64-bit integer holds; anything else has no sensible text.
    if (!std::isfinite(minutes) || minutes >= 9.2233720368547758e18 ||
        minutes < -9.2233720368547758e18)
        return QStringLiteral("—");
    return QCoreApplication::translate("HistoryView", "%1 min").arg(qint64(minutes));
}

GoalTally tally(const QList<SessionGoal>& goals) {
    if (goals.isEmpty())
        return {};
    const auto done = std::count_if(goals.begin(), goals.end(), [](const SessionGoal& goal) {
        return goal.status == GoalStatus::completed;
    });
    GoalTally result;
    result.text = QStringLiteral("%1/%2").arg(done).arg(goals.size());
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
    const QDateTime local = date.toTimeZone(zone);
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(" ") +
           locale.toString(local.time(), shortTimeFormat(locale));
}

} // namespace HistoryFormatting
