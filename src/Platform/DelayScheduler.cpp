/*
 * Delays run as QTimer single shots tied to a context object, and a CancellableStep makes one heap
 * QObject per waiting step to be that context, so deleting the object calls the step off.
 */
#include "Platform/DelayScheduler.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

class TimerDelayScheduler : public DelayScheduler {
public:
    void schedule(double seconds, QObject* context, std::function<void()> step) override {
        // NaN and infinities become 0 and the rest is clamped to 0..2e9 ms, so 0.3 s waits 300 ms.
        const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 0.0;
        QTimer::singleShot(std::chrono::milliseconds(qRound64(ms)), Qt::PreciseTimer, context,
                           std::move(step));
    }
};

} // namespace

DelayScheduler& DelayScheduler::system() {
    static TimerDelayScheduler scheduler;
    return scheduler;
}

void CancellableStep::schedule(double seconds, std::function<void()> step) {
    cancel();
    auto* token = new QObject;
    m_token = token;
    m_scheduler.schedule(seconds, token, [this, token, step = std::move(step)] {
        if (m_token != token)
            return;
        m_token = nullptr;
        token->deleteLater();
        step();
    });
}

void CancellableStep::cancel() {
    delete m_token;
    m_token = nullptr;
}
