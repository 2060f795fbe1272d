// What both fuzz targets do with a module: play it on the virtual PC without synthesis until
// the song comes back to a position it has played in this pass (from there on it repeats the
// paths it has taken) or for at most kFuzzTicks timer ticks, with a fade-out early on when
// asked, so that its paths are reached within the run.
#pragma once

#include <cstdint>
#include <span>

namespace fuzzing {

// 55 s of song: dozens of rows even at the slowest speed. The mutations that matter (order
// lists, jumps, events) reach the paths early; a longer run mostly repeats the pause reads of
// register writes already made.
constexpr uint64_t kFuzzTicks = 1000;
constexpr uint64_t kFadeTick = 64;

void playModule(std::span<const uint8_t> module, bool fade);

}  // namespace fuzzing
