#pragma once

// What the benchmarks of the application's window share: its items found by name, the event
// loop served until something holds, this process's memory, and the longest the event loop
// stood still.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace BenchWindow {

namespace detail {

inline QObject* findOnce(QObject* object, const QString& name, QSet<QObject*>& searched) {
    if (!object || searched.contains(object))
        return nullptr;
    searched.insert(object);
    if (object->objectName() == name)
        return object;
    for (QObject* child : object->children())
        if (QObject* found = findOnce(child, name, searched))
            return found;
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findOnce(child, name, searched))
                return found;
    return nullptr;
}

} // namespace detail

// The first object named `name` under `root`, through object children and child items, each
// object looked at once.
inline QObject* findIn(QObject* root, const QString& name) {
    QSet<QObject*> searched;
    return detail::findOnce(root, name, searched);
}

// The first visible item named `name` under `root`, through visible child items.
inline QQuickItem* visibleItem(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = visibleItem(child, name))
            return found;
    return nullptr;
}

// Serves the event loop until `done` holds or `limitMs` have passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, qint64 limitMs = 60'000) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Resident memory of this process in MiB; -1 when it cannot be read.
inline double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// From its making: the longest gap between two turns of a timer due every `intervalMs`, less
// the interval, since the last take().
class PauseMeter {
public:
    explicit PauseMeter(int intervalMs) : m_intervalMs(intervalMs) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double take() {
        const double ms = std::max(0.0, double(m_longest) / 1e6 - m_intervalMs);
        m_longest = 0;
        return ms;
    }

private:
    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

} // namespace BenchWindow
