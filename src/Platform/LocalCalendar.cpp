#include "Platform/LocalCalendar.h"

#include <algorithm>

namespace {

constexpr qint64 kDayMSecs = 86'400'000;
constexpr qint64 kHourMSecs = 3'600'000;
// Beyond this span around the instants asked for, the zone is asked directly.
constexpr qint64 kLookupYears = 200;

qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

} // namespace

LocalCalendar::LocalCalendar(const QTimeZone& zone) : m_zone(zone) {}

LocalCalendar::LocalCalendar(const QTimeZone& zone, const QDateTime& from, const QDateTime& to)
    : m_zone(zone) {
    if (!from.isValid() || !to.isValid() || !zone.isValid())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime first = std::max(from.toUTC(), now.addYears(-kLookupYears));
    QDateTime last = std::min(to.toUTC(), now.addYears(kLookupYears));
    if (first > last)
        return;
    // A day either side, so that whole days near the ends convert by lookup as well.
    first = first.addMSecs(-kDayMSecs);
    last = last.addMSecs(kDayMSecs);
    m_fromMSecs = first.toMSecsSinceEpoch();
    m_toMSecs = last.toMSecsSinceEpoch();
    m_firstOffset = zone.offsetFromUtc(first);
    if (zone.hasTransitions()) {
        for (const QTimeZone::OffsetData& change : zone.transitions(first, last)) {
            m_transitionMSecs.push_back(change.atUtc.toMSecsSinceEpoch());
            m_offsets.push_back(change.offsetFromUtc);
        }
    }
}

int LocalCalendar::offsetFromUtc(qint64 ms) const {
    if (ms < m_fromMSecs || ms > m_toMSecs)
        return m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    const auto next = std::upper_bound(m_transitionMSecs.begin(), m_transitionMSecs.end(), ms);
    if (next == m_transitionMSecs.begin())
        return m_firstOffset;
    return m_offsets[size_t(next - m_transitionMSecs.begin() - 1)];
}

int LocalCalendar::offsetFromUtc(const QDateTime& instant) const {
    return offsetFromUtc(instant.toMSecsSinceEpoch());
}

qint64 LocalCalendar::localMSecs(qint64 ms) const {
    return ms + qint64(offsetFromUtc(ms)) * 1000;
}

qint64 LocalCalendar::julianDay(qint64 ms) const {
    return kEpochJulianDay + floorDiv(localMSecs(ms), kDayMSecs);
}

int LocalCalendar::hour(qint64 ms) const {
    const qint64 local = localMSecs(ms);
    return int((local - floorDiv(local, kDayMSecs) * kDayMSecs) / kHourMSecs);
}

QDate LocalCalendar::date(const QDateTime& instant) const {
    return QDate::fromJulianDay(julianDay(instant.toMSecsSinceEpoch()));
}

int LocalCalendar::hour(const QDateTime& instant) const {
    return hour(instant.toMSecsSinceEpoch());
}

QDateTime LocalCalendar::at(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const qint64 asUtc = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const int offsetBefore =
        zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(asUtc - kDayMSecs, QTimeZone::utc()));
    // Read with the offset in force before a change of offset: that is the first occurrence
    // of a clock time the day holds twice (QDateTime alone takes the second), and puts a
    // skipped clock time the gap's length later.
    const QDateTime withOffsetBefore =
        QDateTime::fromMSecsSinceEpoch(asUtc - qint64(offsetBefore) * 1000, zone);
    if (withOffsetBefore.date() == date && withOffsetBefore.time() == time)
        return withOffsetBefore;
    const QDateTime result(date, time, zone);
    if (result.isValid() && result.date() == date && result.time() == time)
        return result;
    return withOffsetBefore; // a skipped clock time
}

QDateTime LocalCalendar::atSecondPass(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const qint64 asUtc = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const int offsetAfter =
        zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(asUtc + kDayMSecs, QTimeZone::utc()));
    // Read with the offset in force after a change of offset: the later occurrence of a clock
    // time the day holds twice.
    const QDateTime withOffsetAfter =
        QDateTime::fromMSecsSinceEpoch(asUtc - qint64(offsetAfter) * 1000, zone);
    if (withOffsetAfter.date() == date && withOffsetAfter.time() == time)
        return withOffsetAfter;
    return at(date, time, zone);
}

QDateTime LocalCalendar::addDays(const QDateTime& moment, qint64 days, const QTimeZone& zone) {
    const QDateTime local = moment.toTimeZone(zone);
    return at(local.date().addDays(days), local.time(), zone);
}

QDateTime LocalCalendar::startOfDay(const QDate& date, const QTimeZone& zone) {
    return date.startOfDay(zone);
}
