/*
 * Turns the history store's date index into the flat row list the History tab shows, and keeps
 * that list current with as few row changes as it can. HistoryModel::rebuild groups the index by
 * local day and passes it to HistorySectionsModel, which either resets every row or merges the new
 * rows into the old ones through update(). Between rebuilds, the store's write and replace signals
 * record which positions were rewritten and whether the old grouping can still be merged into.
 * Cards are built only when data() is asked for one, by reading that single entry from the store.
 * Day labels are cached per Julian day until the local date moves.
 */
#include "Views/History/HistoryModel.h"

#include "Models/CoachingFeedback.h"
#include "Platform/Clock.h"
#include "Platform/LocalCalendar.h"

// ---- HistorySectionsModel ----

int HistorySectionsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows, so any valid parent reports 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistorySectionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case KindRole:
        return row.isDay() ? QStringLiteral("day") : QStringLiteral("card");
    case DateRole:
        // The label comes from the cache in label() and depends on m_today, so update() clears the
        // cache and re-sends DateRole for every row when the date moves.
        return row.isDay() ? label(index.row()) : QString();
    case CountTextRole:
        return row.isDay() ? HistoryFormatting::entryCountText(row.value) : QString();
    case EntryRole: {
        if (row.isDay())
            return QVariantMap();
        // The entry is read from the store by its stored position at the moment the view asks.
        // m_store is a QPointer, so once the store is destroyed it reads as null, the list is
        // empty, and a blank card is made.
        const QList<SessionHistoryEntry> entry =
            m_store ? m_store->entriesAt({row.position}) : QList<SessionHistoryEntry>();
        // An entry found unreadable now is left out of the next grouping, which follows.
        return entry.isEmpty() ? card({}, m_zone, m_locale) : card(entry.first(), m_zone, m_locale);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> HistorySectionsModel::roleNames() const {
    return {
        {KindRole, "kind"}, {DateRole, "date"}, {CountTextRole, "countText"}, {EntryRole, "entry"}};
}

// Flattens the day groups into rows in display order. Each group gives its day row (position -1,
// value its count), followed by its entries, taken from the parallel positions and msecs arrays
// starting at group.first. Groups with counts 2 and 1 give 5 rows: day, entry, entry, day, entry.
std::vector<HistorySectionsModel::Row> HistorySectionsModel::rowsOf(const HistoryDays& days) {
    std::vector<Row> rows;
    rows.reserve(days.groups.size() + days.positions.size());
    for (const HistoryDayGroup& group : days.groups) {
        rows.push_back({group.day, -1, group.count});
        for (qsizetype i = group.first; i < group.first + group.count; ++i)
            rows.push_back({group.day, days.positions[size_t(i)], days.msecs[size_t(i)]});
    }
    return rows;
}

// The list's order: the latest day first, each day's row above its entries, then the latest
// entry first, then stored order.
bool HistorySectionsModel::above(const Row& a, const Row& b) {
    if (a.day != b.day)
        return a.day > b.day;
    // Within one day, the day row sorts above every entry row, and two day rows of the same day
    // compare equal.
    if (a.isDay() || b.isDay())
        return a.isDay() && !b.isDay();
    // Entries of one day: the later instant comes first, and equal instants fall back to store
    // position.
    if (a.value != b.value)
        return a.value > b.value;
    return a.position < b.position;
}

// Rows are equal when neither sorts above the other. For day rows that means the same day; for
// entry rows, the same day, instant and position. An entry whose date changed therefore counts as
// a different row and is removed and reinserted.
bool HistorySectionsModel::sameRow(const Row& a, const Row& b) {
    return !above(a, b) && !above(b, a);
}

// Replaces every row, the store, zone and locale, and drops all cached labels inside one model
// reset, so views rebuild from scratch.
void HistorySectionsModel::reset(const HistoryDays& days, HistoryStore* store,
                                 const QTimeZone& zone, const QLocale& locale) {
    beginResetModel();
    m_rows = rowsOf(days);
    m_today = days.today;
    m_store = store;
    m_zone = zone;
    m_locale = locale;
    m_labels.clear();
    endResetModel();
}

void HistorySectionsModel::update(const HistoryDays& days, const QSet<qint64>& rewritten) {
    // Cached labels are made against today's date, so a new local date makes every one of them
    // stale.
    const bool relabel = days.today != m_today;
    m_today = days.today;
    if (relabel)
        m_labels.clear();
    const std::vector<Row> next = rowsOf(days);
    // Both lists stand in the list's order: walk them together, keeping the rows they share,
    // removing the runs of rows only the old one has and inserting those only the new one has.
    size_t at = 0, from = 0;
    while (at < m_rows.size() || from < next.size()) {
        // Both lists hold this row, so it is kept in place and the new values are copied over it.
        if (at < m_rows.size() && from < next.size() && sameRow(m_rows[at], next[from])) {
            Row& kept = m_rows[at];
            // A day row changed when its entry count did. An entry row's instant and position
            // already match, so it changed only when its position was written since the last
            // grouping.
            const bool changed =
                kept.isDay() ? kept.value != next[from].value : rewritten.contains(kept.position);
            kept = next[from];
            if (changed)
                Q_EMIT dataChanged(index(int(at)), index(int(at)),
                                   {kept.isDay() ? CountTextRole : EntryRole});
            ++at;
            ++from;
        } else if (from == next.size() || (at < m_rows.size() && above(m_rows[at], next[from]))) {
            size_t end = at + 1;
            while (end < m_rows.size() && (from == next.size() || above(m_rows[end], next[from])))
                ++end;
            beginRemoveRows({}, int(at), int(end - 1));
            m_rows.erase(m_rows.begin() + qsizetype(at), m_rows.begin() + qsizetype(end));
            endRemoveRows();
        } else {
            // Otherwise the new row sorts above the old one, so it and the following new rows that
            // also sort above m_rows[at] are inserted. Example: old [day(2), e5, e3], new [day(3),
            // e7, e5, e3] with e7 the latest. The day row is kept with a CountTextRole change, e7
            // is inserted at row 1, and e5 and e3 are kept.
            size_t end = from + 1;
            while (end < next.size() && (at == m_rows.size() || above(next[end], m_rows[at])))
                ++end;
            beginInsertRows({}, int(at), int(at + (end - from) - 1));
            m_rows.insert(m_rows.begin() + qsizetype(at), next.begin() + qsizetype(from),
                          next.begin() + qsizetype(end));
            endInsertRows();
            // Steps past the inserted rows, which already match the new list.
            at += end - from;
            from = end;
        }
    }
    // Relabelling is sent once, after the merge, so its indices refer to the final list.
    if (relabel && !m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {DateRole});
}

bool HistorySectionsModel::groupedFrom(const HistoryStore& store, const QTimeZone& zone,
                                       const QLocale& locale) const {
    // Zones are compared by their id only.
    return m_store == &store && m_zone.id() == zone.id() && m_locale == locale;
}

QString HistorySectionsModel::label(int row) const {
    if (row < 0 || size_t(row) >= m_rows.size())
        return {};
    const QDate day = m_rows[size_t(row)].day;
    // On a miss, the mutable cache is filled from this const method. reset() clears the cache, and
    // so does update() when today changes.
    auto found = m_labels.constFind(day.toJulianDay());
    if (found == m_labels.cend())
        found = m_labels.insert(day.toJulianDay(),
                                HistoryFormatting::formatDateForGrouping(day, m_today, m_locale));
    return *found;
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
    // The four feedback texts are gathered into a ParsedFeedback so that each coaching section
    // picks its own text through the member pointer it holds.
    const ParsedFeedback feedback{entry.overallAssessment, entry.patternsObserved,
                                  entry.suggestions, entry.motivation};
    for (const CoachingSection& section : CoachingSections::all()) {
        const QString& text = feedback.*section.text;
        // Sections with no text are left out, so a card can have no sections at all.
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
    // Each time the store changes, the new store's write and replace signals are subscribed to.
    connect(this, &HistoryScreenModel::historyStoreChanged, this, &HistoryModel::followWrites);
}

void HistoryModel::followWrites() {
    if (HistoryStore* store = historyStore()) {
        // UniqueConnection stops a second connection, and with it a doubled slot call, when the
        // same store is set again.
        connect(store, &HistoryStore::written, this, &HistoryModel::noteWritten,
                Qt::UniqueConnection);
        connect(store, &HistoryStore::replaced, this, &HistoryModel::noteReplaced,
                Qt::UniqueConnection);
    }
}

// Every write reaches a list that is shown, not only the saves that post
// sessionHistoryUpdated: an edited reflection too.
void HistoryModel::noteWritten(qint64 position) {
    // Positions are recorded only when there is a grouping to merge into. Without one, the next
    // rebuild resets every row anyway.
    if (m_groupedRevision)
        m_rewritten.insert(position);
    historySaved();
}

// A fresh store numbers its rows anew: nothing shown can be kept.
void HistoryModel::noteReplaced() {
    // Without a revision, the next rebuild takes the full reset path.
    m_groupedRevision.reset();
    m_rewritten.clear();
}

void HistoryModel::rebuild(HistoryStore& store) {
    const std::vector<HistoryIndexRow>& index = store.index();
    const QTimeZone zone = timeZone();
    const QLocale locale = this->locale();
    const QDateTime now = clock().now();
    // A full reset happens when there is no grouping yet, the store was replaced, or the store,
    // zone or locale differ from those the rows were grouped with.
    if (!m_groupedRevision || !m_sections.groupedFrom(store, zone, locale))
        m_sections.reset(HistoryFormatting::dayGroups(index, now, zone), &store, zone, locale);
    else if (*m_groupedRevision != store.revision() || m_groupedDate != now.toTimeZone(zone).date())
        m_sections.update(HistoryFormatting::dayGroups(index, now, zone), m_rewritten);
    // These are recorded after either path, and the rewritten positions are cleared because the
    // rows now reflect them.
    m_groupedDate = now.toTimeZone(zone).date();
    m_groupedRevision = store.revision();
    m_rewritten.clear();
    // The count covers every indexed entry and feeds isEmpty and showsLoadMore.
    m_entryCount = int(index.size());
    Q_EMIT entriesChanged();
}

QList<SessionHistoryEntry> HistoryModel::createSampleHistoryEntries(const QDateTime& now) const {
    return createSampleHistoryEntries(now, timeZone());
}

QList<SessionHistoryEntry> HistoryModel::createSampleHistoryEntries(const QDateTime& now,
                                                                    const QTimeZone& zone) {
    // Each sample goal gets a fresh uuid, so every call yields distinct ids.
    const auto goal = [](const char* text, GoalStatus status) {
        return SessionGoal{QUuid::createUuid(), QString::fromUtf8(text), status};
    };
    // Steps back whole local days in `zone`, keeping the clock time. An invalid result falls back
    // to `now`, which puts that sample on today.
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
