#include "vpcrun/live_steps.h"

#include <cmath>

namespace vpcrun {

namespace {
uint64_t nanoseconds(double s) { return static_cast<uint64_t>(std::llround(s * 1e9)); }
}  // namespace

LiveLimits LiveLimits::forFiles(size_t files) const {
  LiveLimits l = *this;
  if (files > 1 && !passes && !seconds) {
    l.passes = 1;
    if (!fadeSeconds) l.fadeSeconds = kPlaylistFadeSeconds;
  }
  return l;
}

LiveSteps::LiveSteps(const LiveLimits& limits) : limits_(limits) {
  if (limits.seconds) endNs_ = nanoseconds(*limits.seconds);
}

void LiveSteps::makeAudio(PlayRun& run) {
  if (handedOver_) return;
  // A run that begins at a snapshot has made nothing before it.
  if (run.nowNs() > renderedNs_) renderedNs_ = run.nowNs();
  const uint64_t next = run.nextTickNs();
  uint64_t target = renderedNs_ + kSliceNs;
  if (endNs_ && target >= *endNs_) {
    target = *endNs_;
    limitReached(target);
  } else if (limits_.passes && !limitPassed_ && next <= target && run.nextTickBeginsPass() &&
             run.passes().passes() + 1 >= *limits_.passes) {
    // The next tick would begin the pass after the last: play ends just before it.
    target = next;
    passesAtLimit_ = run.passes().passes() + 1;
    limitReached(target);
  } else if (handOver_ && next <= target && run.nextTickPlaysRow()) {
    // The other version plays this row: its audio begins with the row's tick.
    target = next;
    handedOver_ = SongRow{run.passes().nextPosition(), run.passes().nextRow()};
  } else if (next <= target && !ending_) {
    run.advanceToNextTick();
    if (run.nowNs() > renderedNs_) renderedNs_ = run.nowNs();
  }
  run.renderAudioTo(target);
  if (target > renderedNs_) renderedNs_ = target;
}

void LiveSteps::indexAhead(PlayRun& run) {
  if (!indexed_) indexed_ = run.extendIndex(kIndexAheadNs);
}

bool LiveSteps::quietUntil(uint64_t ns, uint32_t passes) const {
  return (!limits_.seconds || ns < nanoseconds(*limits_.seconds)) &&
         (!limits_.passes || passes < *limits_.passes);
}

void LiveSteps::limitReached(uint64_t ns) {
  if (limits_.fadeSeconds && !limitPassed_) {
    limitPassed_ = true;
    fadeAtLimit_ = true;
    endNs_ = ns + nanoseconds(*limits_.fadeSeconds);
    return;
  }
  ending_ = true;
}

bool LiveSteps::takeFade(bool keyAsked) {
  if (!(keyAsked || fadeAtLimit_) || fading_) return false;
  endWhenFaded_ = !fadeAtLimit_;
  fadeAtLimit_ = false;
  fading_ = true;
  return true;
}

void LiveSteps::onTick(const TickReport& r) {
  ticks_.push_back(r);
  // Faded out by the key: play what is queued, then stop.
  if (r.fadeLevel >= player::kFullFade && endWhenFaded_) ending_ = true;
}

const TickReport& LiveSteps::heard(uint64_t lagNs) {
  const uint64_t at = heardNs(lagNs);
  while (!ticks_.empty() && ticks_.front().timeNs <= at) {
    heard_ = ticks_.front();
    ticks_.pop_front();
  }
  if (passesAtLimit_ > heard_.passes) heard_.passes = passesAtLimit_;
  return heard_;
}

}  // namespace vpcrun
