#pragma once

#include "Platform/JsonForm.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>

// A goal's outcome after the session. The enumerator values give the ranking
// notCompleted < partiallyCompleted < completed; the declaration order is the order in
// which screens offer the choices (see allGoalStatuses()).
enum class GoalStatus { completed = 2, partiallyCompleted = 1, notCompleted = 0 };

// completed, partiallyCompleted, notCompleted.
QList<GoalStatus> allGoalStatuses();
// "completed", "partially_completed", "not_completed".
QString goalStatusRawValue(GoalStatus status);
// The status whose raw text is exactly `raw`, or nothing.
std::optional<GoalStatus> goalStatusFromRawValue(const QString& raw);
// "Completed", "Partially Completed", "Not Completed".
QString goalStatusDisplayName(GoalStatus status);
// The symbol a goal's row shows for its status: a filled check, minus or cross mark, or an
// empty circle while it is not rated.
QString goalStatusSymbol(std::optional<GoalStatus> status);
// The colour name of that symbol: "green", "orange", "red", or "gray" while not rated.
QString goalStatusTone(std::optional<GoalStatus> status);

// One goal of a session with the user's verdict on it.
struct SessionGoal {
    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<GoalStatus> status;

    // {"id", "text", "status"}; "status" is left out when there is none.
    QJsonObject toJson() const;
    // "id" and "text" are required; "status" may be missing or null. Any other status
    // text makes the goal unreadable.
    static std::optional<SessionGoal> fromJson(const QJsonValue& value);
    // {id, text, status} for QML; status is the raw text or an empty string.
    QVariantMap toVariantMap() const;
};

// One focus session. Records are never changed in place: a change is a copy with the
// changed fields that keeps the id.
struct FocusSession {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString goal MEMBER goal CONSTANT)
    Q_PROPERTY(QVariantList goals READ goalsVariantList CONSTANT)
    Q_PROPERTY(double duration MEMBER duration CONSTANT)
    Q_PROPERTY(QDateTime startTime MEMBER startTime CONSTANT)
    Q_PROPERTY(QVariant endTime READ endTimeVariant CONSTANT)
    Q_PROPERTY(QVariant reflection READ reflectionVariant CONSTANT)
    Q_PROPERTY(QStringList blockedApps MEMBER blockedApps CONSTANT)
    Q_PROPERTY(QStringList blockedWebsites MEMBER blockedWebsites CONSTANT)
    Q_PROPERTY(bool completed MEMBER completed CONSTANT)
    Q_PROPERTY(QString goalsDisplayString READ goalsDisplayString CONSTANT)

public:
    QUuid id = QUuid::createUuid();
    QString goal;
    QList<SessionGoal> goals;
    double duration = 1500.0;
    QDateTime startTime = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> endTime;
    std::optional<QString> reflection;
    QStringList blockedApps;
    QStringList blockedWebsites;
    bool completed = false;

    // The goal texts joined by ", ", or the raw goal text when no goals were parsed.
    QString goalsDisplayString() const;
    // The goals to rate, show and share: the session's goals when it has any, else the
    // goals parsed from its goal text (fresh ids at every call).
    QList<SessionGoal> goalsOrParsed() const;

    // Splits at every "," (U+002C), trims whitespace and line breaks from each piece and
    // drops empty pieces; one goal with a fresh id and no status per piece, in order.
    static QList<SessionGoal> parseGoals(const QString& text);

    // All keys; "endTime" and "reflection" are left out when absent.
    QJsonObject toJson() const;
    static std::optional<FocusSession> fromJson(const QJsonValue& value);

    QString idText() const { return JsonForm::uuidText(id); }
    QVariantList goalsVariantList() const;
    QVariant endTimeVariant() const { return endTime ? QVariant(*endTime) : QVariant(); }
    QVariant reflectionVariant() const { return reflection ? QVariant(*reflection) : QVariant(); }
};

Q_DECLARE_METATYPE(FocusSession)
