#pragma once

#include "ViewModels/HistoryScreenModel.h"
#include "Views/Insights/InsightsStatistics.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The figures of the Insights tab, worked out from the dates of every entry and the entries
// of the last 30 days when the tab is shown, when the history changes while it is shown,
// and when the local date changes (midnight, or a new time zone; HistoryScreenModel looks
// for both).
class InsightsModel : public HistoryScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentStreak READ currentStreak NOTIFY figuresChanged)
    Q_PROPERTY(int longestStreak READ longestStreak NOTIFY figuresChanged)
    Q_PROPERTY(int completedPercentage READ completedPercentage NOTIFY figuresChanged)
    Q_PROPERTY(
        int partiallyCompletedPercentage READ partiallyCompletedPercentage NOTIFY figuresChanged)
    Q_PROPERTY(int notCompletedPercentage READ notCompletedPercentage NOTIFY figuresChanged)
    // [{symbol, tone, label}] of each goal outcome, in the order the completion card lists
    // them.
    Q_PROPERTY(QVariantList outcomes READ outcomes CONSTANT)
    // [{period, icon, percentage}], highest share first.
    Q_PROPERTY(QVariantList productivityTimes READ productivityTimes NOTIFY figuresChanged)
    // 52 weeks, each a list of its squares' colours, Sunday first.
    Q_PROPERTY(QVariantList weeks READ weeks NOTIFY figuresChanged)
    Q_PROPERTY(QStringList monthLabels READ monthLabels NOTIFY figuresChanged)
    Q_PROPERTY(QStringList dayLabels READ dayLabels CONSTANT)
    Q_PROPERTY(QVariantList legendColors READ legendColors CONSTANT)
    Q_PROPERTY(qint64 totalSessionsThisYear READ totalSessionsThisYear NOTIFY figuresChanged)
    Q_PROPERTY(QString totalSessionsText READ totalSessionsText NOTIFY figuresChanged)

public:
    explicit InsightsModel(QObject* parent = nullptr);

    const Insights& insights() const { return m_insights; }
    int currentStreak() const { return m_insights.currentStreak; }
    int longestStreak() const { return m_insights.longestStreak; }
    int completedPercentage() const { return m_insights.goalCompletion.completed; }
    int partiallyCompletedPercentage() const {
        return m_insights.goalCompletion.partiallyCompleted;
    }
    int notCompletedPercentage() const { return m_insights.goalCompletion.notCompleted; }
    QVariantList outcomes() const;
    QVariantList productivityTimes() const;
    QVariantList weeks() const;
    QStringList monthLabels() const { return m_insights.monthLabels; }
    QStringList dayLabels() const { return InsightsStatistics::dayLabels(); }
    QVariantList legendColors() const;
    qint64 totalSessionsThisYear() const { return m_insights.totalSessionsThisYear; }
    QString totalSessionsText() const;

    // The six Insights samples: 1, 3, 7, 10, 14 and 21 days before `now` at its clock time.
    static QList<SessionHistoryEntry> createSampleHistoryEntries(const QDateTime& now,
                                                                 const QTimeZone& zone);

Q_SIGNALS:
    void figuresChanged();

protected:
    QList<SessionHistoryEntry> createSampleHistoryEntries(const QDateTime& now) const override;
    void rebuild(HistoryStore& store) override;

private:
    Insights m_insights;
};
