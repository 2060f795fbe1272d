// The pace of every live run (the show in the window and in the page, fmplay's live play, the
// web player): the run goes ahead of what is heard up to a high mark, then sleeps until it is
// back down to a low one. The sound device is the clock; with no sound, the wall clock. How a
// front end sleeps, and what else it does while it waits, is its own business.
#pragma once

#include <cstdint>

#include "platform/vpc/timing.h"

namespace vpcrun {

using WallNs = int64_t;  // a steady wall clock, in nanoseconds

// A sound device as a live run's clock: what it still has to play. Samples are counted at the
// device's rate.
class SoundClock {
 public:
  virtual ~SoundClock() = default;
  virtual int rate() const = 0;
  // Samples still to be heard at wall time `now`: the queue and what the device holds.
  virtual double unheard(WallNs now) const = 0;
};

class Pace {
 public:
  Pace(WallNs low, WallNs high) : low_(low), high_(high) {}
  void setMarks(WallNs low, WallNs high) { low_ = low, high_ = high; }
  WallNs low() const { return low_; }
  WallNs high() const { return high_; }

  // How far a run at virtual time `virtualNow` is ahead of what is heard at `wallNow`: the
  // sound still to be played, or (`sound` null) virtual time against the wall clock since
  // the last restart.
  WallNs ahead(const SoundClock* sound, vpc::Nanos virtualNow, WallNs wallNow) const;
  // The silent clock counts from here: at the start, and when the sound is lost.
  void restart(vpc::Nanos virtualNow, WallNs wallNow);
  // Silent, after a stall (a suspended process, a dragged window, a hidden page): the run takes
  // up from here rather than race to catch up.
  void forgiveStall(const SoundClock* sound, vpc::Nanos virtualNow, WallNs wallNow);

  // The run has gone far enough ahead: it is to sleep.
  bool full(WallNs ahead) const { return ahead >= high_; }
  // It has come back down: it may run on.
  bool drained(WallNs ahead) const { return ahead <= low_; }
  // How long it sleeps from `ahead` to come back down.
  WallNs untilDrained(WallNs ahead) const { return ahead - low_; }

 private:
  WallNs low_, high_;
  WallNs wallBase_ = 0;
  vpc::Nanos virtualBase_ = 0;
};

}  // namespace vpcrun
