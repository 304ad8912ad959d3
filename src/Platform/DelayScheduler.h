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

// One delayed step that can be called off, for a step that stops making sense when the
// screen moves on: scheduling it again replaces the step still waiting, and cancel() (or
// the end of this object) keeps a waiting step from running.
class CancellableStep {
public:
    explicit CancellableStep(DelayScheduler& scheduler) : m_scheduler(scheduler) {}
    ~CancellableStep() { cancel(); }
    CancellableStep(const CancellableStep&) = delete;
    CancellableStep& operator=(const CancellableStep&) = delete;

    void schedule(double seconds, std::function<void()> step);
    void cancel();
    bool isPending() const { return m_token != nullptr; }

private:
    DelayScheduler& m_scheduler;
    // The waiting step's context: deleting it calls the step off.
    QObject* m_token = nullptr;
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
    // The delays of the steps that can still run (their context is there), oldest first.
    QList<double> pendingDelays() const {
        QList<double> delays;
        for (const auto& p : m_pending)
            if (p.context)
                delays.append(p.seconds);
        return delays;
    }
    int pendingCount() const { return int(pendingDelays().size()); }
    // Fires the oldest step that can still run; false when none was waiting.
    bool fireNext() {
        while (!m_pending.isEmpty()) {
            Pending next = m_pending.takeFirst();
            if (next.context) {
                next.step();
                return true;
            }
        }
        return false;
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
