#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The orb's gentle pulse: while `pulsing`, the disc swells to 1.05 times its size and
// shrinks back, 2 s each way with an ease in and out, forever; when the pulse stops it
// settles back to 1 with an ease-out over `settleDuration`. Nothing moves while `running`
// is false (the orb cannot be seen); the pulse starts again when it can.
//
// The disc is drawn at whole-pixel sizes, so `scale` only ever changes by a whole pixel of
// `size`. Instead of working the curve out at every animation tick, the pulse works out
// when the drawn size next changes and wakes only then: a few times a second, each time
// with something new to draw.
class OrbPulse : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pulsing READ pulsing WRITE setPulsing NOTIFY pulsingChanged)
    Q_PROPERTY(
        int settleDuration READ settleDuration WRITE setSettleDuration NOTIFY settleDurationChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // Width of the disc at rest, in pixels.
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    // The scale to draw the disc at: 1 + a whole number of pixels / size.
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)

public:
    static constexpr double peak = 1.05;
    static constexpr int halfPeriod = 2000; // milliseconds each way

    // Milliseconds on a clock that only moves forward.
    using MonotonicClock = std::function<qint64()>;

    explicit OrbPulse(QObject* parent = nullptr);

    // Tests move time by hand; step() then does what the timer would.
    void setClock(MonotonicClock clock);

    bool pulsing() const { return m_pulsing; }
    void setPulsing(bool pulsing);
    int settleDuration() const { return m_settleDuration; }
    void setSettleDuration(int milliseconds);
    bool running() const { return m_running; }
    void setRunning(bool running);
    double size() const { return m_size; }
    void setSize(double size);
    double scale() const { return m_scale; }

    // The unrounded pulse (1 to 1.05) at the clock's time.
    double value() const { return valueAt(m_clock()); }
    // When the drawn size next changes, on the clock; -1 when nothing is due.
    qint64 nextStep() const { return m_nextStep; }
    // Draws the size due now and waits for the next change.
    void step();

Q_SIGNALS:
    void pulsingChanged();
    void settleDurationChanged();
    void runningChanged();
    void sizeChanged();
    void scaleChanged();

private:
    // One eased move of the pulse; a pulse's moves follow each other back and forth.
    struct Move {
        double from = 1.0;
        double to = 1.0;
        qint64 start = 0;
        int duration = 0;
        QEasingCurve::Type easing = QEasingCurve::Linear;
        bool repeats = false;
        qint64 end() const { return start + duration; }
    };

    void restart();
    // The move under way at `time` (a pulse's later moves follow on from `m_move`).
    Move moveAt(qint64 time) const;
    double valueAt(qint64 time) const;
    // Whole pixels the disc is grown by for a pulse value.
    qint64 pixels(double value) const;
    // The first time after `after` at which the drawn size differs from now's; -1 if never.
    qint64 nextChangeAfter(qint64 after) const;

    MonotonicClock m_clock;
    QTimer m_timer;
    Move m_move;
    bool m_moving = false;
    bool m_pulsing = false;
    int m_settleDuration = 500;
    bool m_running = false;
    double m_size = 0.0;
    double m_scale = 1.0;
    qint64 m_nextStep = -1;
};
