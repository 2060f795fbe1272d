// A song's length and where its order positions begin, known before play: the song played in
// virtual time without the chip (a few milliseconds), up to the end of its first pass. A pass
// ends where play comes back to a position it has played (vpcrun/pass_tracker.h); every later
// pass plays again from that position's place in the first, the loop point, so the times of
// the whole endless play follow from the first pass alone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vpcrun {

struct SongMap {
  uint64_t passNs = 0;               // the first pass's length: the song's length
  uint64_t loopNs = 0;               // where the later passes begin within it
  std::vector<uint64_t> positionNs;  // when each position of the first pass was entered, in order

  uint64_t loopLengthNs() const { return passNs - loopNs; }
  // Song time `t` as a place in a pass (0 to passNs): the same place of the first pass.
  uint64_t inPass(uint64_t t) const;
  // The position entered next after `t` and the one entered last before it (a little
  // before: a press just after a position began goes to the one before), in song time.
  uint64_t nextPosition(uint64_t t) const;
  uint64_t previousPosition(uint64_t t) const;
};

// `module` must pass the module checks (songmodule/check.h). A song whose first pass would last
// longer than `longestNs` is mapped up to there, as one pass.
SongMap mapSong(std::span<const uint8_t> module, uint64_t longestNs = 4ull * 3600 * 1'000'000'000);

}  // namespace vpcrun
