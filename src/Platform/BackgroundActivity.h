#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// A one-shot background activity on the main event loop.
class BackgroundActivity : public QObject {
    Q_OBJECT
public:
    enum class QualityOfService { UserInitiated, Utility, Background };

    explicit BackgroundActivity(const QString& identifier, QObject* parent = nullptr);
    ~BackgroundActivity() override;

    QString identifier() const;
    void setRepeats(bool repeats);
    bool repeats() const;
    void setQualityOfService(QualityOfService qos);
    QualityOfService qualityOfService() const;

    // Runs work soon (next event-loop turn, main thread); work receives a `finished` callable
    // to report completion.
    void schedule(std::function<void(std::function<void()> finished)> work);
    // Work not yet run never runs; a pending finish is dropped.
    void invalidate();
    bool isFinished() const;

Q_SIGNALS:
    void finished();

private:
    QString m_identifier;
    bool m_repeats = false;
    QualityOfService m_qos = QualityOfService::Background;
    bool m_finished = false;
    // Bumped by schedule() and invalidate(): a queued run or finish of an older round is void.
    std::shared_ptr<int> m_generation;
};
