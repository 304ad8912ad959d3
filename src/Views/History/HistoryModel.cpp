#include "Views/History/HistoryModel.h"

#include "Models/CoachingFeedback.h"
#include "Platform/Clock.h"
#include "Platform/LocalCalendar.h"

// ---- HistorySectionsModel ----

int HistorySectionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistorySectionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    switch (role) {
    case DateRole:
        return label(index.row());
    case CountTextRole:
        return HistoryFormatting::entryCountText(m_rows[size_t(index.row())].count);
    case EntriesRole: {
        QVariantList cards;
        for (const SessionHistoryEntry& entry : entries(index.row()))
            cards.append(card(entry, m_zone, m_locale));
        return cards;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> HistorySectionsModel::roleNames() const {
    return {{DateRole, "date"}, {CountTextRole, "countText"}, {EntriesRole, "entries"}};
}

std::vector<HistorySectionsModel::Row> HistorySectionsModel::rowsOf(HistoryDays& days) {
    const auto positions = std::make_shared<const std::vector<qint64>>(std::move(days.positions));
    std::vector<Row> rows;
    rows.reserve(days.groups.size());
    for (const HistoryDayGroup& group : days.groups)
        rows.push_back({group.day, positions, group.first, group.count, std::nullopt});
    return rows;
}

void HistorySectionsModel::reset(HistoryDays days, HistoryStore* store, const QTimeZone& zone,
                                 const QLocale& locale) {
    beginResetModel();
    m_rows = rowsOf(days);
    m_today = days.today;
    m_store = store;
    m_zone = zone;
    m_locale = locale;
    endResetModel();
}

void HistorySectionsModel::update(HistoryDays days, const QSet<qint64>& rewritten) {
    std::vector<Row> next = rowsOf(days);
    const bool sameDays = days.today == m_today &&
                          std::equal(m_rows.begin(), m_rows.end(), next.begin(), next.end(),
                                     [](const Row& a, const Row& b) { return a.day == b.day; });
    if (!sameDays) {
        beginResetModel();
        m_rows = std::move(next);
        m_today = days.today;
        endResetModel();
        return;
    }
    for (size_t row = 0; row < m_rows.size(); ++row) {
        Row& kept = m_rows[row];
        const std::span<const qint64> before = kept.slice(), after = next[row].slice();
        const bool same = std::equal(before.begin(), before.end(), after.begin(), after.end()) &&
                          std::none_of(after.begin(), after.end(), [&](qint64 position) {
                              return rewritten.contains(position);
                          });
        kept.positions = next[row].positions;
        kept.first = next[row].first;
        kept.count = next[row].count;
        if (!same)
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {CountTextRole, EntriesRole});
    }
}

bool HistorySectionsModel::groupedFrom(const HistoryStore& store, const QTimeZone& zone,
                                       const QLocale& locale, const QDate& today) const {
    return m_store == &store && m_zone.id() == zone.id() && m_locale == locale && m_today == today;
}

QString HistorySectionsModel::label(int row) const {
    if (row < 0 || size_t(row) >= m_rows.size())
        return {};
    std::optional<QString>& label = m_rows[size_t(row)].label;
    if (!label)
        label =
            HistoryFormatting::formatDateForGrouping(m_rows[size_t(row)].day, m_today, m_locale);
    return *label;
}

QList<SessionHistoryEntry> HistorySectionsModel::entries(int row) const {
    if (row < 0 || size_t(row) >= m_rows.size() || !m_store)
        return {};
    const std::span<const qint64> positions = m_rows[size_t(row)].slice();
    return m_store->entriesAt(std::vector<qint64>(positions.begin(), positions.end()));
}

QVariantMap HistorySectionsModel::card(const SessionHistoryEntry& entry, const QTimeZone& zone,
                                       const QLocale& locale) {
    QVariantList goals;
    for (const SessionGoal& goal : entry.goals)
        goals.append(QVariantMap{{QStringLiteral("id"), JsonForm::uuidText(goal.id)},
                                 {QStringLiteral("text"), goal.text},
                                 {QStringLiteral("symbol"), goalStatusSymbol(goal.status)},
                                 {QStringLiteral("color"), goalStatusTone(goal.status)}});
    QVariantList sections;
    const ParsedFeedback feedback{entry.overallAssessment, entry.patternsObserved,
                                  entry.suggestions, entry.motivation};
    for (const CoachingSection& section : CoachingSections::all()) {
        const QString& text = feedback.*section.text;
        if (text.isEmpty())
            continue;
        sections.append(QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(section.icon)},
                                    {QStringLiteral("title"), section.title()},
                                    {QStringLiteral("content"), text}});
    }
    const GoalTally tally = HistoryFormatting::tally(entry.goals);
    return {
        {QStringLiteral("id"), JsonForm::uuidText(entry.id)},
        {QStringLiteral("timeText"),
         HistoryFormatting::formatTime(entry.sessionDate, zone, locale)},
        {QStringLiteral("tallyText"), tally.text},
        {QStringLiteral("tallySymbol"), tally.symbol},
        {QStringLiteral("tallyColor"), tally.color},
        {QStringLiteral("goals"), goals},
        {QStringLiteral("sections"), sections},
        {QStringLiteral("reflection"), entry.reflection},
        {QStringLiteral("durationText"), HistoryFormatting::formatDuration(entry.duration)},
    };
}

// ---- HistoryModel ----

HistoryModel::HistoryModel(QObject* parent) : HistoryScreenModel(parent) {
    connect(this, &HistoryScreenModel::historyStoreChanged, this, &HistoryModel::followWrites);
}

void HistoryModel::followWrites() {
    if (HistoryStore* store = historyStore()) {
        connect(store, &HistoryStore::written, this, &HistoryModel::noteWritten,
                Qt::UniqueConnection);
        connect(store, &HistoryStore::replaced, this, &HistoryModel::noteReplaced,
                Qt::UniqueConnection);
    }
}

void HistoryModel::noteWritten(qint64 position) {
    if (m_groupedRevision)
        m_rewritten.insert(position);
}

// A fresh store numbers its rows anew: nothing shown can be kept.
void HistoryModel::noteReplaced() {
    m_groupedRevision.reset();
    m_rewritten.clear();
}

void HistoryModel::rebuild(HistoryStore& store) {
    const std::vector<HistoryIndexRow>& index = store.index();
    const QTimeZone zone = timeZone();
    const QLocale locale = this->locale();
    const QDateTime now = clock().now();
    if (!m_groupedRevision ||
        !m_sections.groupedFrom(store, zone, locale, now.toTimeZone(zone).date()))
        m_sections.reset(HistoryFormatting::dayGroups(index, now, zone), &store, zone, locale);
    else if (*m_groupedRevision != store.revision())
        m_sections.update(HistoryFormatting::dayGroups(index, now, zone), m_rewritten);
    m_groupedRevision = store.revision();
    m_rewritten.clear();
    m_entryCount = int(index.size());
    Q_EMIT entriesChanged();
}

QList<SessionHistoryEntry> HistoryModel::createSampleHistoryEntries(const QDateTime& now) const {
    return createSampleHistoryEntries(now, timeZone());
}

QList<SessionHistoryEntry> HistoryModel::createSampleHistoryEntries(const QDateTime& now,
                                                                    const QTimeZone& zone) {
    const auto goal = [](const char* text, GoalStatus status) {
        return SessionGoal{QUuid::createUuid(), QString::fromUtf8(text), status};
    };
    const auto daysAgo = [&](int days) {
        const QDateTime date = LocalCalendar::addDays(now, -days, zone);
        return date.isValid() ? date : now;
    };

    SessionHistoryEntry first;
    first.sessionDate = now;
    first.goals = {goal("Complete project proposal", GoalStatus::completed),
                   goal("Review client feedback", GoalStatus::partiallyCompleted)};
    first.duration = 1500;
    first.overallAssessment =
        QStringLiteral("Strong focus session with good task completion rate. You maintained "
                       "concentration well throughout most of the session.");
    first.patternsObserved =
        QStringLiteral("You tend to work more efficiently in the first half of sessions. "
                       "Consider breaking larger tasks into smaller chunks.");
    first.suggestions =
        QStringLiteral("Try the Pomodoro technique with shorter 15-minute intervals for complex "
                       "tasks. Take brief breaks to maintain peak performance.");
    first.motivation =
        QStringLiteral("Your consistency in completing sessions is building valuable orvane "
                       "skills. Each session strengthens your ability to focus.");
    first.reflection = QStringLiteral(
        "Felt really productive today. The morning session worked well for creative work.");

    SessionHistoryEntry second;
    second.sessionDate = daysAgo(1);
    second.goals = {goal("Research market trends", GoalStatus::completed),
                    goal("Draft presentation outline", GoalStatus::completed),
                    goal("Update project timeline", GoalStatus::notCompleted)};
    second.duration = 2700;
    second.overallAssessment =
        QStringLiteral("Excellent session with high completion rate. You demonstrated strong "
                       "focus and task prioritization.");
    second.patternsObserved =
        QStringLiteral("You work exceptionally well on research and analytical tasks. "
                       "Administrative tasks seem to be less engaging.");
    second.suggestions =
        QStringLiteral("Consider batching administrative tasks together in dedicated sessions. "
                       "Use your peak energy for creative and analytical work.");
    second.motivation =
        QStringLiteral("Your ability to maintain focus for extended periods is impressive. This "
                       "skill will compound over time.");
    second.reflection = QStringLiteral(
        "Long session but very rewarding. Need to tackle admin tasks earlier in the day.");

    SessionHistoryEntry third;
    third.sessionDate = daysAgo(2);
    third.goals = {goal("Code review for new feature", GoalStatus::partiallyCompleted)};
    third.duration = 1800;
    third.overallAssessment =
        QStringLiteral("Good effort despite some distractions. You made meaningful progress on "
                       "a complex task.");
    third.patternsObserved =
        QStringLiteral("Technical tasks require more sustained attention. You benefit from "
                       "eliminating all potential interruptions.");
    third.suggestions =
        QStringLiteral("For coding sessions, try using website blockers and turning off "
                       "notifications completely. Consider noise-canceling headphones.");
    third.motivation =
        QStringLiteral("Even partially completed orvane sessions are valuable. You're building "
                       "the habit of sustained focus.");
    third.reflection = QStringLiteral(
        "Had some interruptions but still made good progress. Need better environment setup.");

    return {first, second, third};
}
