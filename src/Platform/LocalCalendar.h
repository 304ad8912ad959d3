#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <vector>

// Calendar days and clock times in one time zone. Days are QDates: a day step is a
// calendar step, never 24 hours of elapsed time, so days around a daylight-saving change or
// in a far-offset zone stay whole.
//
// Converting many instants to local dates one by one through QTimeZone is slow (about a
// microsecond each); a LocalCalendar reads the zone's offset changes once for the span it
// is made for and converts by lookup.
class LocalCalendar {
public:
    // Instants between `from` and `to` convert by lookup; others ask the zone.
    LocalCalendar(const QTimeZone& zone, const QDateTime& from, const QDateTime& to);
    explicit LocalCalendar(const QTimeZone& zone);

    const QTimeZone& zone() const { return m_zone; }

    // The offset from UTC in seconds at `instant`.
    int offsetFromUtc(const QDateTime& instant) const;
    // The calendar day and the hour (0 to 23) that hold `instant` in the zone.
    QDate date(const QDateTime& instant) const;
    int hour(const QDateTime& instant) const;
    // The same for an instant given as milliseconds since 1970 UTC; the day as a Julian day.
    qint64 julianDay(qint64 utcMSecs) const;
    int hour(qint64 utcMSecs) const;

    // `moment` moved by `days` calendar days, keeping its clock time. A clock time that the
    // day skips (a daylight-saving gap) moves forward by the gap; a clock time the day holds
    // twice takes its first occurrence.
    static QDateTime addDays(const QDateTime& moment, qint64 days, const QTimeZone& zone);
    // The date and clock time in `zone`, with the same rule for skipped and doubled times.
    static QDateTime at(const QDate& date, const QTime& time, const QTimeZone& zone);
    // The same, except that a clock time the day holds twice takes its second occurrence.
    static QDateTime atSecondPass(const QDate& date, const QTime& time, const QTimeZone& zone);
    // The first instant of `date` in `zone`.
    static QDateTime startOfDay(const QDate& date, const QTimeZone& zone);

private:
    int offsetFromUtc(qint64 utcMSecs) const;
    qint64 localMSecs(qint64 utcMSecs) const;

    QTimeZone m_zone;
    qint64 m_fromMSecs = 0;
    qint64 m_toMSecs = -1;
    int m_firstOffset = 0;
    std::vector<qint64> m_transitionMSecs; // UTC instants where the offset changes
    std::vector<int> m_offsets;            // the offset from each of them on
};
