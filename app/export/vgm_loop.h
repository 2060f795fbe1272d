// Where a VGM recording of the song ends and loops. A VGM player that loops goes from the end
// of the stream back to the loop offset, so the join is seamless only where the chip's
// registers at the loop offset equal those at the end.
//
// A pass of the song ends where play comes back to an order position it has played in that
// pass: a return. The first pass begins on a freshly started player (every channel keyed off,
// every frequency zero), so its start never matches the end of a pass, where notes are held.
// Every later pass begins where the one before it ended, and a pass from one return to the next
// ends in the state it began in. So a recording that has reached its second return or a later
// one ends at its last return and loops the pass before it: the passes before that play once,
// the last one again and again. A recording that ends anywhere else (before its second return,
// or cut at a length) has no loop.
#pragma once

#include <cstdint>
#include <optional>

namespace exporters {

// Passes a recording plays before it can loop: the first, then the one that loops.
constexpr uint32_t kPassesToLoop = 2;

struct VgmSpan {
  uint64_t endNs = 0;                   // the stream ends here (virtual time)
  std::optional<uint64_t> loopStartNs;  // and loops back to here
};

// The returns of one recording, in the order they come.
class SongPasses {
 public:
  // The tick due at `timeNs` begins a new pass.
  void passBegins(uint64_t timeNs);
  uint32_t returns() const { return returns_; }
  bool canLoop() const { return returns_ >= kPassesToLoop; }

  // The stream of a recording made until `recordedToNs`: up to its last return, looping from
  // the return before, when it can loop; else all of it, with no loop.
  VgmSpan span(uint64_t recordedToNs) const;

 private:
  uint32_t returns_ = 0;
  uint64_t last_ = 0, beforeLast_ = 0;
};

// A recording cut at a length of its own (not at a return) never loops.
inline VgmSpan cutSpan(uint64_t endNs) { return {endNs, std::nullopt}; }

}  // namespace exporters
