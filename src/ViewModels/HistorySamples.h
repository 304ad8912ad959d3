#pragma once

#include "Models/HistoryStore.h"

#include <QList>

class SessionViewModel;

// Sample entries that the History and Insights screens store into a history that never
// existed, so a first look shows what the screens do.
namespace HistorySamples {

// Stores each sample, in order, through the engine's history save: a session whose goal
// text is the goal texts joined by ", ", dated at the sample's date and lasting its
// duration, with the sample's five texts. Stops at the first save that is not written;
// true when every one was.
bool store(SessionViewModel& engine, const QList<SessionHistoryEntry>& samples);

} // namespace HistorySamples
