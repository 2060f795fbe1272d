// Where a VGM recording of the song ends and loops. A VGM player that loops goes from the end
// of the stream back to the loop offset, so the join is seamless only where the chip's
// registers at the loop offset equal those at the end.
//
// A pass of the song ends where play comes back to an order position it has played in that
// pass (vpcrun/pass_tracker.h). The first pass begins on a freshly started player (every
// channel keyed off, every frequency zero), so its start never matches the end of a pass,
// where notes are held. Every later pass begins where the one before it ended, and ends in
// the state it began in. So a recording that has completed two passes or more ends where its
// last complete pass ended and loops that pass: the passes before it play once, the last one
// again and again. A recording that ends anywhere else (before two passes are complete, or
// cut at a length) has no loop.
#pragma once

#include <cstdint>
#include <optional>

#include "vpcrun/pass_tracker.h"

namespace exporters {

// Passes a recording plays before it can loop: the first, then the one that loops.
constexpr uint32_t kPassesToLoop = 2;

struct VgmSpan {
  uint64_t endNs = 0;                   // the stream ends here (virtual time)
  std::optional<uint64_t> loopStartNs;  // and loops back to here
};

// The stream of a recording made until `recordedToNs`: up to the start of the pass now
// playing, looping from the start of the one before, when it can loop; else all of it, with no
// loop.
VgmSpan loopSpan(const vpcrun::PassTracker& passes, uint64_t recordedToNs);

// The same for a recording that ends just before the tick due at `nextNs`, which begins a
// pass (PassTracker::nextTickBeginsPass): that pass joins the ones counted.
VgmSpan loopSpanBeforePass(const vpcrun::PassTracker& passes, uint64_t nextNs);

// A recording cut at a length of its own (not where a pass begins) never loops.
inline VgmSpan cutSpan(uint64_t endNs) { return {endNs, std::nullopt}; }

}  // namespace exporters
