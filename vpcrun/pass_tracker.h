// Where a song's passes begin, from the player's state after each tick: the one place that
// knows that a row was played, that a position was entered, and that the next tick begins a
// pass. Every front end and exporter reads its count; none works it out again.
//
// A pass of the song ends where play comes back to an order position it has already played in
// that pass; the tick that plays row 0 of that position begins the next pass. The first pass
// begins with the song.
#pragma once

#include <cstdint>

#include "player/module.h"
#include "player/state.h"

namespace vpcrun {

class PassTracker {
 public:
  struct Tick {
    bool rowPlayed = false;
    uint8_t orderPosition = 0;     // of the row played, when one was
    uint8_t row = 0;               // the row played, when one was
    bool enteredPosition = false;  // the row played was row 0 of its position
    bool passBegan = false;        // and that position was played before in the pass
  };

  // After every tick, from the player's state at the end of the tick's work; `dueNs` is the
  // virtual time at which the tick fell due. Ticks before the song starts and after it stops
  // change nothing.
  Tick afterTick(const player::PlayerState& s, uint64_t dueNs);

  // Whether the next tick will play row 0 of a position played in this pass: it begins one.
  bool nextTickBeginsPass(const player::PlayerState& s) const;
  // Whether the next tick will play a row, and the row it will play.
  static bool nextTickPlaysRow(const player::PlayerState& s);
  uint8_t nextPosition() const { return pendingPosition_; }
  uint8_t nextRow() const { return pendingRow_; }

  // Passes completed: how often play has come back to a position of its pass.
  uint32_t passes() const { return passes_; }
  // When the pass now playing began, and the one before it (the due time of the tick that
  // began it; 0 for the song's first pass).
  uint64_t passBeganNs() const { return passBeganNs_; }
  uint64_t previousPassBeganNs() const { return previousPassBeganNs_; }

 private:
  // The next row to play: the song starts at row 0 of position 0.
  uint8_t pendingPosition_ = 0;
  uint8_t pendingRow_ = 0;
  bool visited_[player::kOrderEntries] = {};
  uint32_t passes_ = 0;
  uint64_t passBeganNs_ = 0, previousPassBeganNs_ = 0;
};

}  // namespace vpcrun
