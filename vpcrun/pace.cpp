#include "vpcrun/pace.h"

namespace vpcrun {
namespace {
// Behind the wall clock by more than this, a silent run has stalled.
constexpr WallNs kStallNs = 250'000'000;
}  // namespace

WallNs Pace::ahead(const SoundClock* sound, vpc::Nanos virtualNow, WallNs wallNow) const {
  if (sound) return static_cast<WallNs>(sound->unheard(wallNow) * 1e9 / sound->rate());
  return static_cast<WallNs>(virtualNow - virtualBase_) - (wallNow - wallBase_);
}

void Pace::restart(vpc::Nanos virtualNow, WallNs wallNow) {
  virtualBase_ = virtualNow;
  wallBase_ = wallNow;
}

void Pace::forgiveStall(const SoundClock* sound, vpc::Nanos virtualNow, WallNs wallNow) {
  if (!sound && ahead(sound, virtualNow, wallNow) < -kStallNs) restart(virtualNow, wallNow);
}

}  // namespace vpcrun
