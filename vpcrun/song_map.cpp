#include "vpcrun/song_map.h"

#include <algorithm>

#include "vpcrun/play_run.h"

namespace vpcrun {
namespace {

// A press this soon after a position began steps back past it.
constexpr uint64_t kBackGraceNs = 1'000'000'000;

class Mapper : public PlayHost {
 public:
  Mapper(SongMap& map, uint64_t longestNs) : map_(map), longestNs_(longestNs) {}
  Command idle(PlayRun& run) override {
    if (done_) return Command::kStop;
    if (run.nextTickNs() >= longestNs_) {
      map_.passNs = run.nextTickNs();
      return Command::kStop;
    }
    // The tick that begins the next pass is played too: its position is the loop point.
    if (run.nextTickBeginsPass()) map_.passNs = run.nextTickNs();
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onTick(const TickReport& r) override {
    if (!r.enteredPosition) return;
    if (map_.passNs && r.timeNs >= map_.passNs) {
      for (size_t i = 0; i < positions_.size(); ++i)
        if (positions_[i] == r.orderPosition) {
          map_.loopNs = map_.positionNs[i];
          break;
        }
      done_ = true;
      return;
    }
    map_.positionNs.push_back(r.timeNs);
    positions_.push_back(r.orderPosition);
  }

 private:
  SongMap& map_;
  uint64_t longestNs_;
  std::vector<uint8_t> positions_;
  bool done_ = false;
};

}  // namespace

SongMap mapSong(std::span<const uint8_t> module, uint64_t longestNs) {
  SongMap map;
  Mapper mapper(map, longestNs);
  PlayRun run(module, {.card = false});
  run.run(mapper);
  return map;
}

uint64_t SongMap::inPass(uint64_t t) const {
  if (t < passNs || loopLengthNs() == 0) return std::min(t, passNs);
  return loopNs + (t - passNs) % loopLengthNs();
}

uint64_t SongMap::nextPosition(uint64_t t) const {
  if (positionNs.empty() || loopLengthNs() == 0) return t;
  const uint64_t base = t - inPass(t);  // song time of this pass's place 0
  const uint64_t p = inPass(t);
  const auto it = std::upper_bound(positionNs.begin(), positionNs.end(), p);
  if (it != positionNs.end()) return base + *it;
  // Into the next pass: its first position after the loop point.
  return base + passNs;
}

uint64_t SongMap::previousPosition(uint64_t t) const {
  if (positionNs.empty()) return 0;
  const uint64_t p = inPass(t);
  const uint64_t base = t - p;
  const uint64_t target = p > kBackGraceNs ? p - kBackGraceNs : 0;
  auto it = std::upper_bound(positionNs.begin(), positionNs.end(), target);
  const uint64_t found = it == positionNs.begin() ? 0 : *(it - 1);
  // Before the loop point of a later pass lies the pass before it.
  if (base > 0 && found < loopNs) return base - loopLengthNs() + positionNs.back();
  return base + found;
}

}  // namespace vpcrun
