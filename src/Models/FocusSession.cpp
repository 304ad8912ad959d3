/*
 * Converts goal statuses between their enum, stored text, display name, symbol and colour, and
 * reads and writes sessions and their goals as JSON and as QVariant maps for QML. Status text goes
 * through goalStatusRawValue both ways, so reading accepts only the three raw spellings. A session
 * keeps a free goal text and a list of goals; when the list is empty, display and rating fall back
 * to that text, split by parseGoals. FocusSession::fromJson rejects the whole session if any
 * required key or any goal is malformed.
 */
#include "Models/FocusSession.h"

#include <QCoreApplication>
#include <QJsonArray>

QList<GoalStatus> allGoalStatuses() {
    return {GoalStatus::completed, GoalStatus::partiallyCompleted, GoalStatus::notCompleted};
}

QString goalStatusRawValue(GoalStatus status) {
    switch (status) {
    case GoalStatus::completed:
        return QStringLiteral("completed");
    case GoalStatus::partiallyCompleted:
        return QStringLiteral("partially_completed");
    case GoalStatus::notCompleted:
        return QStringLiteral("not_completed");
    }
    // Reached only for a value outside the three enumerators, which a cast to the enum class can
    // produce.
    return {};
}

std::optional<GoalStatus> goalStatusFromRawValue(const QString& raw) {
    // Linear search with exact, case-sensitive comparison, so "Completed" or " completed" give
    // nothing.
    for (GoalStatus status : allGoalStatuses())
        if (goalStatusRawValue(status) == raw)
            return status;
    return std::nullopt;
}

QString goalStatusDisplayName(GoalStatus status) {
    switch (status) {
    case GoalStatus::completed:
        return QCoreApplication::translate("GoalStatus", "Completed");
    case GoalStatus::partiallyCompleted:
        return QCoreApplication::translate("GoalStatus", "Partially Completed");
    case GoalStatus::notCompleted:
        return QCoreApplication::translate("GoalStatus", "Not Completed");
    }
    return {};
}

QString goalStatusSymbol(std::optional<GoalStatus> status) {
    // No status means the goal is not rated yet, shown as an empty circle in gray (see
    // goalStatusTone).
    if (!status)
        return QStringLiteral("circle");
    switch (*status) {
    case GoalStatus::completed:
        return QStringLiteral("checkmark.circle.fill");
    case GoalStatus::partiallyCompleted:
        return QStringLiteral("minus.circle.fill");
    case GoalStatus::notCompleted:
        return QStringLiteral("xmark.circle.fill");
    }
    return QStringLiteral("circle");
}

QString goalStatusTone(std::optional<GoalStatus> status) {
    if (!status)
        return QStringLiteral("gray");
    switch (*status) {
    case GoalStatus::completed:
        return QStringLiteral("green");
    case GoalStatus::partiallyCompleted:
        return QStringLiteral("orange");
    case GoalStatus::notCompleted:
        return QStringLiteral("red");
    }
    return QStringLiteral("gray");
}

QJsonObject SessionGoal::toJson() const {
    QJsonObject object{{QStringLiteral("id"), JsonForm::uuidText(id)},
                       {QStringLiteral("text"), text}};
    // A missing status is left out rather than written as null; fromJson reads both forms as
    // unrated.
    if (status)
        object.insert(QStringLiteral("status"), goalStatusRawValue(*status));
    return object;
}

std::optional<SessionGoal> SessionGoal::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = JsonForm::uuidFromText(object.value(QStringLiteral("id")));
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!id || !text.isString())
        return std::nullopt;
    SessionGoal goal{*id, text.toString(), std::nullopt};
    const QJsonValue status = object.value(QStringLiteral("status"));
    // Missing or null leave the goal unrated; a number such as 2 or an unknown text such as "done"
    // rejects the whole goal.
    if (!status.isUndefined() && !status.isNull()) {
        if (!status.isString())
            return std::nullopt;
        goal.status = goalStatusFromRawValue(status.toString());
        if (!goal.status)
            return std::nullopt;
    }
    return goal;
}

QVariantMap SessionGoal::toVariantMap() const {
    return {{QStringLiteral("id"), JsonForm::uuidText(id)},
            {QStringLiteral("text"), text},
            {QStringLiteral("status"), status ? goalStatusRawValue(*status) : QString()}};
}

QString FocusSession::goalsDisplayString() const {
    // A session without a goal list shows its goal text unchanged, e.g. "read, write" stays as
    // typed.
    if (goals.isEmpty())
        return goal;
    QStringList texts;
    texts.reserve(goals.size());
    for (const SessionGoal& item : goals)
        texts.append(item.text);
    return texts.join(QStringLiteral(", "));
}

QList<SessionGoal> FocusSession::goalsOrParsed() const {
    // The fallback parses again at each call and so gives new ids every time; its ids cannot match
    // a goal across two calls.
    return goals.isEmpty() ? parseGoals(goal) : goals;
}

QList<SessionGoal> FocusSession::parseGoals(const QString& text) {
    QList<SessionGoal> result;
    // SkipEmptyParts only drops pieces between adjacent commas; whitespace-only pieces are dropped
    // after trimming, so " a,, b , " gives "a" and "b".
    const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // QChar::isSpace: the space separators, U+2028, U+2029, U+0009..U+000D and U+0085.
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            result.append(SessionGoal{QUuid::createUuid(), trimmed, std::nullopt});
    }
    return result;
}

QJsonObject FocusSession::toJson() const {
    QJsonArray goalArray;
    // Only the stored goals are written; goals parsed from the goal text are not saved.
    for (const SessionGoal& item : goals)
        goalArray.append(item.toJson());
    // Every required key is written, even an empty goals array, because fromJson rejects a session
    // missing any of them.
    QJsonObject object{
        {QStringLiteral("id"), JsonForm::uuidText(id)},
        {QStringLiteral("goal"), goal},
        {QStringLiteral("goals"), goalArray},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("startTime"), JsonForm::referenceSeconds(startTime)},
        {QStringLiteral("blockedApps"), QJsonArray::fromStringList(blockedApps)},
        {QStringLiteral("blockedWebsites"), QJsonArray::fromStringList(blockedWebsites)},
        {QStringLiteral("completed"), completed},
    };
    // Absent optionals are left out; fromJson treats a missing and a null key alike.
    if (endTime)
        object.insert(QStringLiteral("endTime"), JsonForm::referenceSeconds(*endTime));
    if (reflection)
        object.insert(QStringLiteral("reflection"), *reflection);
    return object;
}

std::optional<FocusSession> FocusSession::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    FocusSession session;
    const auto id = JsonForm::uuidFromText(object.value(QStringLiteral("id")));
    const QJsonValue goal = object.value(QStringLiteral("goal"));
    const QJsonValue goalArray = object.value(QStringLiteral("goals"));
    const QJsonValue duration = object.value(QStringLiteral("duration"));
    const auto startTime =
        JsonForm::dateFromReferenceSeconds(object.value(QStringLiteral("startTime")));
    const auto blockedApps = JsonForm::stringList(object.value(QStringLiteral("blockedApps")));
    const auto blockedWebsites =
        JsonForm::stringList(object.value(QStringLiteral("blockedWebsites")));
    const QJsonValue completed = object.value(QStringLiteral("completed"));
    // Each required key must be present with the right JSON type, or the whole session is
    // rejected; isDouble also holds for whole numbers such as 1500.
    if (!id || !goal.isString() || !goalArray.isArray() || !duration.isDouble() || !startTime ||
        !blockedApps || !blockedWebsites || !completed.isBool())
        return std::nullopt;
    session.id = *id;
    session.goal = goal.toString();
    // One unreadable goal rejects the session rather than being skipped; an empty array gives a
    // session with no goals.
    for (const QJsonValue& item : goalArray.toArray()) {
        auto parsed = SessionGoal::fromJson(item);
        if (!parsed)
            return std::nullopt;
        session.goals.append(*parsed);
    }
    session.duration = duration.toDouble();
    session.startTime = *startTime;
    session.blockedApps = *blockedApps;
    session.blockedWebsites = *blockedWebsites;
    session.completed = completed.toBool();

    const QJsonValue endTime = object.value(QStringLiteral("endTime"));
    if (!endTime.isUndefined() && !endTime.isNull()) {
        // A present endTime that does not read as a date rejects the session instead of leaving it
        // without an end.
        session.endTime = JsonForm::dateFromReferenceSeconds(endTime);
        if (!session.endTime)
            return std::nullopt;
    }
    const QJsonValue reflection = object.value(QStringLiteral("reflection"));
    if (!reflection.isUndefined() && !reflection.isNull()) {
        // A present reflection that is not a string, such as a number, rejects the session.
        if (!reflection.isString())
            return std::nullopt;
        session.reflection = reflection.toString();
    }
    return session;
}

QVariantList FocusSession::goalsVariantList() const {
    QVariantList result;
    // Only the stored goals, not the parsed fallback, so QML gets an empty list for a session that
    // has only goal text.
    result.reserve(goals.size());
    for (const SessionGoal& item : goals)
        result.append(item.toVariantMap());
    return result;
}
