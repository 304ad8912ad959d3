/*
 * Turns each sample history entry into a finished-looking focus session and saves it with the
 * sample through the history store, in list order; it stops at the first refused save, returning
 * true only when every save succeeded.
 */
#include "ViewModels/HistorySamples.h"

#include <QStringList>

#include <cmath>

namespace HistorySamples {

bool store(HistoryStore& history, const QList<SessionHistoryEntry>& samples, const QDateTime& now) {
    for (const SessionHistoryEntry& sample : samples) {
        QStringList texts;
        for (const SessionGoal& goal : sample.goals)
            texts.append(goal.text);
        FocusSession session;
        session.id = QUuid::createUuid();
        session.goal = texts.join(QStringLiteral(", "));
        session.goals = sample.goals;
        session.duration = sample.duration;
        // The start is the end moved back by the duration in seconds: 90.5 s ending at
        // 12:00:00.000 starts at 11:58:29.500.
        session.startTime = sample.sessionDate.addMSecs(-qRound64(sample.duration * 1000.0));
        session.endTime = sample.sessionDate;
        session.completed = false;
        // A store that refused one refuses the rest.
        if (!history.saveSession(session, sample, now, HistoryStore::Keep::No))
            return false;
    }
    return true;
}

} // namespace HistorySamples
