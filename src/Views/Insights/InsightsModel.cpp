/*
 * Exposes the Insights figures to QML. rebuild() reads the store's date index and the entries
 * dated from the 30-day cutoff, hands both to InsightsStatistics::compute, stores the result in
 * m_insights and emits figuresChanged. The property getters only reshape m_insights into QVariant
 * lists and maps. The sample builder makes the entries of this tab's sample history.
 */
#include "Views/Insights/InsightsModel.h"

#include "Platform/Clock.h"
#include "Platform/LocalCalendar.h"

#include <QColor>

InsightsModel::InsightsModel(QObject* parent) : HistoryScreenModel(parent) {
    // Nothing to show until the first rebuild: every figure 0, the four periods in order.
    m_insights.productivityTimes = InsightsStatistics::productivityTimes({}, QTimeZone::utc());
}

QVariantList InsightsModel::productivityTimes() const {
    QVariantList rows;
    for (const ProductivityTimeData& row : m_insights.productivityTimes)
        rows.append(QVariantMap{{QStringLiteral("period"), row.period},
                                {QStringLiteral("icon"), row.icon},
                                {QStringLiteral("percentage"), row.percentage}});
    return rows;
}

QVariantList InsightsModel::weeks() const {
    QVariantList weeks;
    for (const WeekData& week : m_insights.weeklyData) {
        QVariantList squares;
        for (const HeatmapDayData& day : week.days)
            squares.append(InsightsStatistics::heatmapColor(day));
        // Each week is wrapped in a QVariant so it stays a nested list. Appending the QVariantList
        // itself would splice its squares into the outer list.
        weeks.append(QVariant(squares));
    }
    return weeks;
}

QVariantList InsightsModel::outcomes() const {
    QVariantList rows;
    // Built from the fixed list of goal statuses, not from the history, which is why the property
    // is CONSTANT.
    for (const GoalStatus status : allGoalStatuses())
        rows.append(QVariantMap{{QStringLiteral("symbol"), goalStatusSymbol(status)},
                                {QStringLiteral("tone"), goalStatusTone(status)},
                                {QStringLiteral("label"), goalStatusDisplayName(status)}});
    return rows;
}

QVariantList InsightsModel::legendColors() const {
    QVariantList colours;
    // Levels 0 to 4 cover every intensity a square can take, since InsightsStatistics caps counts
    // at 4.
    for (qint64 level = 0; level <= 4; ++level)
        colours.append(InsightsStatistics::legendColor(level));
    return colours;
}

QString InsightsModel::totalSessionsText() const {
    return InsightsStatistics::totalSessionsText(m_insights.totalSessionsThisYear);
}

void InsightsModel::rebuild(HistoryStore& store) {
    const QDateTime now = clock().now();
    const QTimeZone zone = timeZone();
    // The dates of every entry, and the entries of the 30-day window for their goals.
    const std::vector<HistoryIndexRow>& index = store.index();
    const QList<SessionHistoryEntry> window =
        store.entriesFrom(InsightsStatistics::thirtyDayCutoff(now, zone).toMSecsSinceEpoch());
    // The whole Insights value is replaced at once, and one signal then refreshes every NOTIFY
    // property together.
    m_insights = InsightsStatistics::compute(index, window, now, zone, locale());
    Q_EMIT figuresChanged();
}

QList<SessionHistoryEntry> InsightsModel::createSampleHistoryEntries(const QDateTime& now) const {
    return createSampleHistoryEntries(now, timeZone());
}

QList<SessionHistoryEntry> InsightsModel::createSampleHistoryEntries(const QDateTime& now,
                                                                     const QTimeZone& zone) {
    struct Sample {
        int daysAgo;
        const char* goal;
        GoalStatus status;
    };
    const Sample samples[] = {
        {1, "Complete project proposal", GoalStatus::completed},
        {3, "Research market trends", GoalStatus::completed},
        {7, "Code review", GoalStatus::partiallyCompleted},
        {10, "Write documentation", GoalStatus::completed},
        {14, "Team meeting prep", GoalStatus::completed},
        {21, "Design mockups", GoalStatus::partiallyCompleted},
    };
    QList<SessionHistoryEntry> entries;
    for (const Sample& sample : samples) {
        SessionHistoryEntry entry;
        // Each sample keeps now's clock time on an earlier local day. If that date is invalid, the
        // sample falls on now.
        const QDateTime date = LocalCalendar::addDays(now, -sample.daysAgo, zone);
        entry.sessionDate = date.isValid() ? date : now;
        // Each sample has one goal with a fresh uuid. The duration and the feedback texts are the
        // same for all six samples.
        entry.goals = {
            SessionGoal{QUuid::createUuid(), QString::fromUtf8(sample.goal), sample.status}};
        entry.duration = 1500;
        entry.overallAssessment = QStringLiteral("Good focus session");
        entry.patternsObserved = QStringLiteral("Consistent work patterns");
        entry.suggestions = QStringLiteral("Keep up the good work");
        entry.motivation = QStringLiteral("Building strong habits");
        entry.reflection = QStringLiteral("Productive session");
        entries.append(entry);
    }
    return entries;
}
