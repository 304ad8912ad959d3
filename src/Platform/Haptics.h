#pragma once

#include <optional>

// Haptic cues. There is no haptic device here: a cue is only recorded, so tests can see it.
namespace Haptics {

enum class Pattern { LevelChange };

void perform(Pattern pattern = Pattern::LevelChange);
int performedCount(); // since start or reset()
std::optional<Pattern> lastCue();
void reset();

} // namespace Haptics
