/*
 * Publishes the shared countdown keys through Defaults::write, one call per state: the running
 * snapshot with a timestamp, or the idle reset of the same keys.
 */
#include "Models/SharedSessionKeys.h"

#include "Platform/Defaults.h"

namespace SharedSessionKeys {

bool publishActive(Defaults& store, const Snapshot& snapshot, const QDateTime& now) {
    return store.write({
        {sessionActive, 1},
        {sessionGoals, snapshot.goals},
        {sessionId, snapshot.sessionId},
        {timeRemaining, snapshot.timeRemaining},
        {sessionDuration, snapshot.duration},
        {sessionProgress, snapshot.progress},
        {lastUpdate, static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0},
    });
}

bool publishIdle(Defaults& store) {
    return store.write({
        {sessionActive, 0},
        {sessionGoals, QString()},
        {sessionId, QString()},
        {timeRemaining, 0.0},
        {sessionDuration, 0.0},
        {sessionProgress, 0.0},
    });
}

} // namespace SharedSessionKeys
