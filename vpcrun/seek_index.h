// Snapshots of a song's play, so that a run can begin anywhere in the song at once and still
// sound, sample for sample, as a run from the start sounds there.
//
// A run of the player is deterministic up to its host's first command (a fade, a stop): the
// player's state, the machine's clock and timer, the card's chip and the passes seen go the
// same way in every run of the module, whatever the host's pace. So a run's whole state at a
// tick boundary, taken once, serves every later run of the same module that begins there
// (vpcrun/play_run.h: PlayOptions::index, PlayRun::extendIndex). The chip has to synthesise
// all the way for its envelopes to move, which costs about 1.3 ms a second of song; with a
// snapshot every second, a seek renders at most that second before the place sought.
//
// An index is filled by the runs that use it: each adds the snapshots it passes (every
// spacing of song time, before any fade), and a run can index ahead of its own place while it
// waits. It belongs to one module; a run of another module empties it first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"
#include "player/state.h"
#include "vpcrun/pass_tracker.h"
#include "vpcrun/play_run.h"

namespace vpcrun {

// A run's whole state between two ticks, as far as the rest of its play depends on it.
struct RunSnapshot {
  player::PlayerState player;
  vpc::Machine::Clock clock;
  vpc::Opl2Card::State card;
  PassTracker passes;
  TickReport last;  // the tick before
  uint64_t timeNs() const { return clock.now(); }
};

class SeekIndex {
 public:
  // A snapshot at the first tick boundary of each second of song time (and one at the start).
  static constexpr uint64_t kSpacingNs = 1'000'000'000;
  // Play is indexed ahead (extendIndex) through the song's first pass, or up to this much of a
  // song whose pass is longer; later snapshots still come from the runs that pass them, up to
  // the same length (about 1.6 kB a snapshot).
  static constexpr uint64_t kLongestNs = 3600ull * 1'000'000'000;

  // Takes up `module`: an index of another module is emptied first.
  void adopt(std::span<const uint8_t> module);

  // The snapshots at or before the moment `ns`, in time order.
  std::span<const RunSnapshot> upTo(uint64_t ns) const;
  // The latest of all (the index's end); nullptr while it is empty.
  const RunSnapshot* last() const { return snapshots_.empty() ? nullptr : &snapshots_.back(); }
  // Whether the play is indexed through the song's first pass (or kLongestNs).
  bool complete() const { return complete_; }
  size_t size() const { return snapshots_.size(); }

 private:
  friend class PlayRun;
  // Taken after a tick (or at the start, when the index is empty): kept when it is the first
  // of its spacing not yet in the index.
  void offer(const RunSnapshot& s);

  std::vector<uint8_t> module_;
  std::vector<RunSnapshot> snapshots_;  // [0] the start, [k] the first tick after k spacings
  bool complete_ = false;
};

}  // namespace vpcrun
