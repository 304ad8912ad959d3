/*
 * Records cues instead of playing them: each perform() adds one to a count and keeps the last
 * pattern, and one mutex guards both so that calls may come from any thread.
 */
#include "Platform/Haptics.h"

#include <mutex>

namespace {
std::mutex s_mutex;
int s_count = 0;
std::optional<Haptics::Pattern> s_last;
} // namespace

namespace Haptics {

void perform(Pattern pattern) {
    std::lock_guard lock(s_mutex);
    ++s_count;
    s_last = pattern;
}

int performedCount() {
    std::lock_guard lock(s_mutex);
    return s_count;
}

std::optional<Pattern> lastCue() {
    std::lock_guard lock(s_mutex);
    return s_last;
}

void reset() {
    std::lock_guard lock(s_mutex);
    s_count = 0;
    s_last.reset();
}

} // namespace Haptics
