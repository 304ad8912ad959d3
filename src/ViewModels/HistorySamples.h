#pragma once

#include "Models/HistoryStore.h"

#include <QDateTime>
#include <QList>

// Sample entries that the History and Insights screens store into a history that never
// existed, so a first look shows what the screens do.
namespace HistorySamples {

// Stores each sample, in order, as a finished session through the history's session save:
// a session whose goal text is the goal texts joined by ", ", ending at the sample's date
// and lasting its duration, with the sample's five texts. Stops at the first save that is
// not written; true when every one was.
bool store(HistoryStore& history, const QList<SessionHistoryEntry>& samples, const QDateTime& now);

} // namespace HistorySamples
