#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// Runs a step on the main thread after a delay, the way the screens sequence their sheets
// ("0.3 s after the duration sheet closes"). The step never runs once `context` is gone.
// Screens take one so that tests can fire the delays by hand.
class DelayScheduler {
public:
    virtual ~DelayScheduler() = default;
    virtual void schedule(double seconds, QObject* context, std::function<void()> step) = 0;

    // The process-wide scheduler over QTimer::singleShot.
    static DelayScheduler& system();
};

// Holds every step until the test fires it.
class ManualDelayScheduler : public DelayScheduler {
public:
    struct Pending {
        double seconds;
        QPointer<QObject> context;
        std::function<void()> step;
    };

    void schedule(double seconds, QObject* context, std::function<void()> step) override {
        m_pending.push_back({seconds, context, std::move(step)});
    }
    // The delays of the steps not yet fired, oldest first.
    QList<double> pendingDelays() const {
        QList<double> delays;
        for (const auto& p : m_pending)
            delays.append(p.seconds);
        return delays;
    }
    int pendingCount() const { return int(m_pending.size()); }
    // Fires the oldest step (if its context is still there); false when none was waiting.
    bool fireNext() {
        if (m_pending.isEmpty())
            return false;
        Pending next = m_pending.takeFirst();
        if (next.context)
            next.step();
        return true;
    }
    // Fires every step waiting now, oldest first; steps they schedule wait for the next call.
    int fireAll() {
        int fired = 0;
        for (qsizetype n = m_pending.size(); n > 0 && fireNext(); --n)
            ++fired;
        return fired;
    }

private:
    QList<Pending> m_pending;
};
