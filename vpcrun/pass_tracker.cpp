#include "vpcrun/pass_tracker.h"

namespace vpcrun {

PassTracker::Tick PassTracker::afterTick(const player::PlayerState& s, uint64_t dueNs) {
  Tick t;
  if (!s.playing) return t;
  // A row was played in this tick exactly when the countdown was reloaded: it then equals the
  // speed (a speed command sets both), and between rows it is below it.
  t.rowPlayed = s.tickCountdown == s.speed;
  if (t.rowPlayed) {
    t.orderPosition = pendingPosition_;
    t.row = pendingRow_;
    if (pendingRow_ == 0) {
      t.enteredPosition = true;
      if (visited_[pendingPosition_]) {
        t.passBegan = true;
        ++passes_;
        previousPassBeganNs_ = passBeganNs_;
        passBeganNs_ = dueNs;
        for (bool& v : visited_) v = false;
      }
      visited_[pendingPosition_] = true;
    }
  }
  pendingPosition_ = s.orderPosition;
  pendingRow_ = s.row;
  return t;
}

bool PassTracker::nextTickPlaysRow(const player::PlayerState& s) {
  return s.playing && s.tickCountdown == 1;
}

bool PassTracker::nextTickBeginsPass(const player::PlayerState& s) const {
  return nextTickPlaysRow(s) && pendingRow_ == 0 && visited_[pendingPosition_];
}

}  // namespace vpcrun
