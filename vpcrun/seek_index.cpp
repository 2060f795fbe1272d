#include "vpcrun/seek_index.h"

#include <algorithm>

namespace vpcrun {

void SeekIndex::adopt(std::span<const uint8_t> module) {
  if (std::equal(module.begin(), module.end(), module_.begin(), module_.end())) return;
  module_.assign(module.begin(), module.end());
  snapshots_.clear();
  complete_ = false;
}

std::span<const RunSnapshot> SeekIndex::upTo(uint64_t ns) const {
  const auto after =
      std::upper_bound(snapshots_.begin(), snapshots_.end(), ns,
                       [](uint64_t t, const RunSnapshot& s) { return t < s.timeNs(); });
  return {snapshots_.data(), static_cast<size_t>(after - snapshots_.begin())};
}

void SeekIndex::offer(const RunSnapshot& s) {
  // Ticks come far less than a spacing apart, so the snapshots of a run from the start, or
  // from one of them, are the whole row of spacings up to where it has come.
  const uint64_t t = s.timeNs();
  if (s.passes.passes() >= 1 || t >= kLongestNs) complete_ = true;
  if (t >= kLongestNs || t / kSpacingNs != snapshots_.size()) return;
  snapshots_.push_back(s);
}

}  // namespace vpcrun
