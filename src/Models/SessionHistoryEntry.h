#pragma once

#include "Models/FocusSession.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One finished session as the history keeps it.
struct SessionHistoryEntry {
    QUuid id = QUuid::createUuid();
    // Every field has an initialiser, so that a save may name only the fields it gives
    // ({.sessionDate = ..., .goals = ...}).
    QDateTime sessionDate{};
    QList<SessionGoal> goals{};
    double duration = 0.0;
    QString overallAssessment{};
    QString patternsObserved{};
    QString suggestions{};
    QString motivation{};
    QString reflection{};

    // All keys; "sessionDate" in seconds since 1 January 2001.
    QJsonObject toJson() const;
    // The nine keys of the first stored form are required; a key added since gives its
    // default when it is missing.
    static std::optional<SessionHistoryEntry> fromJson(const QJsonValue& value);

    // This entry after a later save of its session: the id and date stay, the goals and the
    // duration are the later save's, and so is each of its texts that is not empty.
    SessionHistoryEntry mergedWith(const SessionHistoryEntry& later) const;
};
