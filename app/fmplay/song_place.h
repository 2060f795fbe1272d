// A place in a song by its order position and row, and where it lies in another version of
// the song: --watch plays on from the place that play has come to when the new version is
// ready. The new version is played once without the chip (a few milliseconds) through its first
// pass, and every place is then found in it at once.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "player/module.h"

namespace fmplay {

struct SongPlace {
  uint8_t position = 0;  // in the order list
  uint8_t row = 0;
};

struct PlaceFound {
  uint64_t ns = 0;  // song time at which that row is played
  SongPlace place;  // the place found: `wanted`, or where play goes in its stead
};

// Where each row of the first pass of a module (which passes the module checks) is played.
class SongPlaces {
 public:
  explicit SongPlaces(std::span<const uint8_t> module);

  // The first time the first pass plays `wanted`. Where it never plays that row (a break now
  // ends the pattern sooner), the start of the same position; where it plays that position
  // nowhere (the order list got shorter, or a jump now passes it by), the start of the last
  // position before it that it plays; the song's start when there is none.
  PlaceFound find(SongPlace wanted) const;

 private:
  static constexpr uint64_t kNever = ~uint64_t{0};
  // A position is entered once in a pass (entering one again begins the next), so its row 0
  // is its start.
  std::array<std::array<uint64_t, player::kPatternRows>, player::kOrderEntries> rowNs_;
};

}  // namespace fmplay
