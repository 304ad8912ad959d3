#include "Platform/BackgroundActivity.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QThread>
#include <QTimer>

BackgroundActivity::BackgroundActivity(const QString& identifier, QObject* parent)
    : QObject(parent), m_identifier(identifier), m_generation(std::make_shared<int>(0)) {}

BackgroundActivity::~BackgroundActivity() = default;

QString BackgroundActivity::identifier() const {
    return m_identifier;
}

void BackgroundActivity::setRepeats(bool repeats) {
    m_repeats = repeats;
}

bool BackgroundActivity::repeats() const {
    return m_repeats;
}

void BackgroundActivity::setQualityOfService(QualityOfService qos) {
    m_qos = qos;
}

BackgroundActivity::QualityOfService BackgroundActivity::qualityOfService() const {
    return m_qos;
}

void BackgroundActivity::schedule(std::function<void(std::function<void()> finished)> work) {
    const int round = ++*m_generation;
    m_finished = false;
    QPointer<BackgroundActivity> self(this);
    QTimer::singleShot(0, this, [this, self, round, work = std::move(work)] {
        if (*m_generation != round || !work)
            return;
        // The finish may be reported from any thread and at any later time; it counts only
        // while this round is still the current one.
        QThread* owner = thread();
        auto finish = [self, round, owner] {
            auto report = [self, round] {
                if (!self || *self->m_generation != round || self->m_finished)
                    return;
                self->m_finished = true;
                Q_EMIT self->finished();
            };
            // From another thread the report travels through the owner thread's event
            // dispatcher, which outlives the activity; the activity is looked at only there.
            if (QThread::currentThread() == owner)
                report();
            else if (auto* dispatcher = QAbstractEventDispatcher::instance(owner))
                QMetaObject::invokeMethod(dispatcher, report, Qt::QueuedConnection);
        };
        work(finish);
    });
}

void BackgroundActivity::invalidate() {
    ++*m_generation;
}

bool BackgroundActivity::isFinished() const {
    return m_finished;
}
