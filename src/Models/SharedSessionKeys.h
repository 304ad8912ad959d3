#pragma once

#include "Platform/StoreFormat.h"

#include <QDateTime>
#include <QString>

class Defaults;

// Publishing the snapshot of the running countdown under the key names that both deliverables
// share (Platform/StoreFormat.h).
namespace SharedSessionKeys {

struct Snapshot {
    QString goals;
    QString sessionId;
    double timeRemaining = 0.0;
    double duration = 0.0;
    double progress = 0.0;
};

// Writes the running form (SessionActive 1, the snapshot and LastUpdate = now) as one
// transaction.
bool publishActive(Defaults& store, const Snapshot& snapshot, const QDateTime& now);

// Writes the idle form (SessionActive 0, empty texts, zeros) as one transaction;
// LastUpdate is left as it is.
bool publishIdle(Defaults& store);

} // namespace SharedSessionKeys
