#pragma once

#include <QDateTime>
#include <QTimeZone>

// The wall clock. The session engine reads the time only through a Clock, so tests
// can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;

    // The process-wide system clock.
    static Clock& system();
};

// A clock that stands still until it is set or advanced.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'767'225'600, QTimeZone::utc()))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& time) { m_now = time; }
    void advance(double seconds) { m_now = m_now.addMSecs(qRound64(seconds * 1000.0)); }

private:
    QDateTime m_now;
};
