/*
 * Drives the orb's pulse as a chain of eased moves held in m_move, and turns it into a scale that
 * only changes by whole pixels of size. Setters that alter pulsing or running go through
 * restart(), which begins a new move from the current value. step() advances m_move to the move
 * under way, publishes the rounded scale and arms the single-shot timer for the next instant the
 * rounded size differs. A pulse's later moves are worked out arithmetically from m_move in
 * moveAt(), so the timer can sleep across whole periods.
 */
#include "Views/Timer/OrbPulse.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

qint64 monotonicMilliseconds() {
    // Starts on first call, so every value is milliseconds since this clock was first read.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

} // namespace

OrbPulse::OrbPulse(QObject* parent) : QObject(parent), m_clock(monotonicMilliseconds) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OrbPulse::step);
}

void OrbPulse::setClock(MonotonicClock clock) {
    m_clock = std::move(clock);
    m_move = Move{};
    restart();
}

void OrbPulse::setPulsing(bool pulsing) {
    if (pulsing == m_pulsing)
        return;
    m_pulsing = pulsing;
    restart();
    Q_EMIT pulsingChanged();
}

void OrbPulse::setSettleDuration(int milliseconds) {
    if (milliseconds == m_settleDuration)
        return;
    m_settleDuration = milliseconds;
    // A stop that changes the pulse and its settling time at once settles over the new time,
    // whichever of the two arrives first.
    if (m_running && !m_pulsing && !m_move.repeats && m_move.end() > m_clock()) {
        m_move.duration = std::max(0, milliseconds);
        step();
    }
    Q_EMIT settleDurationChanged();
}

void OrbPulse::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    restart();
    Q_EMIT runningChanged();
}

void OrbPulse::setSize(double size) {
    if (size == m_size)
        return;
    m_size = size;
    step();
    Q_EMIT sizeChanged();
}

void OrbPulse::restart() {
    const qint64 now = m_clock();
    const double current = valueAt(now);
    // Each branch starts from the current unrounded value, so a change of state never makes the
    // disc jump.
    if (!m_running)
        m_move = {current, current, now, 0, QEasingCurve::Linear, false};
    else if (m_pulsing)
        m_move = {current, peak, now, halfPeriod, QEasingCurve::InOutQuad, true};
    else
        m_move = {current, 1.0, now, std::max(0, m_settleDuration), QEasingCurve::OutQuad, false};
    step();
}

OrbPulse::Move OrbPulse::moveAt(qint64 time) const {
    Move move = m_move;
    if (!move.repeats || time < move.end())
        return move;
    // After the first move the pulse goes back and forth between 1 and the peak.
    constexpr qint64 period = 2 * halfPeriod;
    // Example: a pulse from 1 to 1.05 starting at 0, asked at 9500: end 2000, periods
    // (9500-2000)/4000 = 1, next runs 1.05 to 1 from 6000 to 8000; 9500 is past that, so the move
    // is 1 to 1.05 from 8000 to 10000.
    const qint64 periods = (time - move.end()) / period;
    const double there = move.to;
    const double back = there == peak ? 1.0 : peak;
    Move next{there, back, move.end() + periods * period, halfPeriod, QEasingCurve::InOutQuad,
              true};
    if (time >= next.end())
        next = {back, there, next.end(), halfPeriod, QEasingCurve::InOutQuad, true};
    return next;
}

double OrbPulse::valueAt(qint64 time) const {
    const Move move = moveAt(time);
    if (move.duration <= 0 || time >= move.end())
        return move.to;
    const double progress = std::clamp(double(time - move.start) / double(move.duration), 0.0, 1.0);
    return move.from + (move.to - move.from) * QEasingCurve(move.easing).valueForProgress(progress);
}

qint64 OrbPulse::pixels(double value) const {
    // Rounds to the nearest pixel: size 200 and value 1.0374 give 7.48, so 7 pixels; a negative
    // size counts as 0.
    return qint64(std::floor((value - 1.0) * std::max(0.0, m_size) + 0.5));
}

qint64 OrbPulse::nextChangeAfter(qint64 after) const {
    const qint64 drawn = pixels(valueAt(after));
    qint64 from = after;
    // The rest of this move, then at most one whole back-and-forth of the pulse: a change
    // that does not come in that time never comes.
    for (int moves = 0; moves < 3; ++moves) {
        const Move move = moveAt(from);
        qint64 to = move.end();
        if (to > from && pixels(valueAt(to)) != drawn) {
            // Within one move the drawn size only grows or only shrinks.
            while (to - from > 1) {
                const qint64 middle = from + (to - from) / 2;
                if (pixels(valueAt(middle)) != drawn)
                    to = middle;
                else
                    from = middle;
            }
            return to;
        }
        if (!move.repeats)
            return -1;
        from = std::max(from, to);
    }
    return -1;
}

void OrbPulse::step() {
    const qint64 now = m_clock();
    m_move = moveAt(now);
    // Back to a scale: 7 pixels on size 200 gives 1.035; a size below 1 divides by 1 instead.
    const double scale = 1.0 + double(pixels(valueAt(now))) / std::max(1.0, m_size);
    m_nextStep = m_running ? nextChangeAfter(now) : -1;
    if (m_nextStep > now)
        m_timer.start(int(m_nextStep - now));
    else
        m_timer.stop();
    if (scale != m_scale) {
        m_scale = scale;
        Q_EMIT scaleChanged();
    }
}
