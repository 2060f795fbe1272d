// A place in a song by its order position and row, and where it lies in another version of
// the song: --watch plays on from the place that was heard when the file was saved. The new
// version is played without the chip (a few milliseconds) through its first pass.
#pragma once

#include <cstdint>
#include <span>

namespace fmplay {

struct SongPlace {
  uint8_t position = 0;  // in the order list
  uint8_t row = 0;
};

struct PlaceFound {
  uint64_t ns = 0;  // song time at which that row is played
  SongPlace place;  // the place found: `wanted`, or where play goes in its stead
};

// The first time the first pass of `module` (which passes the module checks) plays `wanted`.
// Where it never plays that row (a break now ends the pattern sooner), the start of the same
// position; where it plays that position nowhere (the order list got shorter, or a jump now
// passes it by), the start of the last position before it that it plays; the song's start
// when there is none.
PlaceFound findPlace(std::span<const uint8_t> module, SongPlace wanted);

}  // namespace fmplay
