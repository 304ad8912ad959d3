/*
 * Holds the reflection sheet's state: the outcome picked per goal identifier, the reflection text,
 * and whether the feedback sheet shows. It mirrors the goals and picks into a list model for the
 * rows. Goals are read from the engine's current session on each call, and every pick or change of
 * that session pushes goals and picks into the model through refreshRows(). present() reseeds
 * picks and text from the session, and complete() hands them to the engine only when canComplete()
 * holds. close() and feedbackCompleted() both just emit finished().
 */
#include "Views/Timer/SessionReflectionController.h"

#include "ViewModels/SessionViewModel.h"

// ---- GoalEvaluationModel ----

GoalEvaluationModel::GoalEvaluationModel(QObject* parent) : QAbstractListModel(parent) {}

int GoalEvaluationModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_goals.size());
}

QVariant GoalEvaluationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_goals.size())
        return {};
    const SessionGoal& goal = m_goals.at(index.row());
    switch (role) {
    case GoalIdRole:
        return JsonForm::uuidText(goal.id);
    case TextRole:
        return goal.text;
    case StatusRole: {
        // A goal with no pick gives an empty status string, so its row shows nothing chosen.
        const auto found = m_chosen.constFind(goal.id);
        return found == m_chosen.constEnd() ? QString() : goalStatusRawValue(*found);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> GoalEvaluationModel::roleNames() const {
    return {{GoalIdRole, "goalId"}, {TextRole, "text"}, {StatusRole, "status"}};
}

void GoalEvaluationModel::setGoals(const QList<SessionGoal>& goals,
                                   const QHash<QUuid, GoalStatus>& chosen) {
    // Compares identifiers in order only, so the same identifiers with new texts count as the same
    // goals.
    bool sameGoals = goals.size() == m_goals.size();
    for (qsizetype i = 0; sameGoals && i < goals.size(); ++i)
        sameGoals = goals.at(i).id == m_goals.at(i).id;
    if (sameGoals) {
        // Same rows: refresh them in place, so a row keeps its keyboard focus.
        m_goals = goals;
        m_chosen = chosen;
        if (!m_goals.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_goals.size()) - 1));
        return;
    }
    // A different list, including a new order or length, resets the whole model and only then
    // reports the new count.
    beginResetModel();
    m_goals = goals;
    m_chosen = chosen;
    endResetModel();
    Q_EMIT countChanged();
}

// ---- SessionReflectionController ----

SessionReflectionController::SessionReflectionController(SessionViewModel* engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_rows(new GoalEvaluationModel(this)) {
    if (m_engine)
        connect(m_engine, &SessionViewModel::currentSessionChanged, this,
                &SessionReflectionController::refreshRows);
    // Fills the rows at construction, so the model holds the session's goals even before
    // present().
    refreshRows();
}

QList<SessionGoal> SessionReflectionController::parsedGoals() const {
    if (!m_engine || !m_engine->currentSession())
        return {};
    return m_engine->currentSession()->goalsOrParsed();
}

void SessionReflectionController::setReflection(const QString& reflection) {
    m_reflection = reflection;
    Q_EMIT reflectionChanged();
    Q_EMIT canCompleteChanged();
}

bool SessionReflectionController::canComplete() const {
    const QList<SessionGoal> goals = parsedGoals();
    // Example: with no goals, a reflection of only spaces and line breaks cannot complete; with
    // two goals and one pick, it cannot either.
    if (goals.isEmpty())
        return !m_reflection.trimmed().isEmpty();
    for (const SessionGoal& goal : goals)
        if (!m_goalStatuses.contains(goal.id))
            return false;
    return true;
}

void SessionReflectionController::setShowingFeedback(bool showing) {
    m_showingFeedback = showing;
    Q_EMIT showingFeedbackChanged();
}

QVariantList SessionReflectionController::statusOptions() const {
    QVariantList options;
    for (GoalStatus status : allGoalStatuses())
        options.append(QVariantMap{{QStringLiteral("status"), goalStatusRawValue(status)},
                                   {QStringLiteral("displayName"), goalStatusDisplayName(status)}});
    return options;
}

void SessionReflectionController::refreshRows() {
    m_rows->setGoals(parsedGoals(), m_goalStatuses);
    Q_EMIT goalsChanged();
    Q_EMIT canCompleteChanged();
}

void SessionReflectionController::present() {
    // Picks left from an earlier presentation are dropped before the session's stored outcomes are
    // copied in.
    m_goalStatuses.clear();
    setShowingFeedback(false);
    for (const SessionGoal& goal : parsedGoals())
        if (goal.status)
            m_goalStatuses.insert(goal.id, *goal.status);
    // A session that already carries a reflection starts with it, so completing again
    // never replaces it with an empty text.
    const auto session = m_engine ? m_engine->currentSession() : std::nullopt;
    setReflection(session && session->reflection ? *session->reflection : QString());
    refreshRows();
}

void SessionReflectionController::chooseStatus(const QString& goalId, const QString& status) {
    const auto id = JsonForm::uuidFromText(goalId);
    const auto chosen = goalStatusFromRawValue(status);
    // An unreadable identifier or an unknown status text is ignored; a later pick for the same
    // goal replaces the earlier one.
    if (!id || !chosen)
        return;
    m_goalStatuses.insert(*id, *chosen);
    refreshRows();
}

void SessionReflectionController::complete() {
    if (!canComplete())
        return; // the button is disabled
    if (m_engine) {
        // Outcomes go to the engine before the reflection; the sheet stays open and switches to
        // feedback rather than finishing.
        m_engine->updateGoalStatuses(m_goalStatuses);
        m_engine->saveReflection(m_reflection);
    }
    setShowingFeedback(true);
}

void SessionReflectionController::close() {
    Q_EMIT finished();
}

void SessionReflectionController::feedbackCompleted() {
    Q_EMIT finished();
}
