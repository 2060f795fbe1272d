// The two timers, the status they set, and the CSM key pulse of timer 1. They count in chip
// samples; the render loop (chip.cpp) cuts its spans at their events.
#include "opl2/opl2.h"

namespace opl2 {
namespace {

constexpr uint8_t kFlag[2] = {0x40, 0x20};
constexpr uint64_t kSamplesPerStep[2] = {4, 16};

}  // namespace

void Chip::timerEvents() {
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    while (t.running && t.nextOverflow <= position_) {
      if (!t.masked) flags_ |= kFlag[i];
      if (i == 0 && csm_) {
        // Speech mode: the overflow keys every operator for one sample.
        for (Operator& op : ops_) op.key |= 4;
        csmRelease_ = position_ + 1;
      }
      t.nextOverflow += uint64_t(256 - t.preset) * kSamplesPerStep[i];
    }
  }
  if (csmRelease_ && csmRelease_ <= position_) {
    for (Operator& op : ops_) op.key &= ~4;
    csmRelease_ = 0;
  }
}

void Chip::startTimers(uint8_t control) {
  timerEvents();  // an overflow due at this very sample happens before the write
  if (control & 0x80) {
    flags_ = 0;
    return;
  }
  timers_[0].masked = (control & 0x40) != 0;
  timers_[1].masked = (control & 0x20) != 0;
  for (int i = 0; i < 2; ++i) {
    const bool start = (control >> i) & 1;
    Timer& t = timers_[i];
    if (start && !t.running)
      t.nextOverflow = position_ + uint64_t(256 - t.preset) * kSamplesPerStep[i];
    t.running = start;
  }
}

uint64_t Chip::nextEvent() const {
  uint64_t next = csmRelease_ ? csmRelease_ : UINT64_MAX;
  for (const Timer& t : timers_)
    if (t.running && t.nextOverflow < next) next = t.nextOverflow;
  return next;
}

uint8_t Chip::statusAt(uint64_t index) const {
  uint8_t f = flags_;
  for (int i = 0; i < 2; ++i) {
    const Timer& t = timers_[i];
    if (t.running && !t.masked && t.nextOverflow <= index) f |= kFlag[i];
  }
  return static_cast<uint8_t>((f ? 0x80 : 0) | f | 0x06);
}

void Chip::skip(uint64_t count) {
  const uint64_t end = position_ + count;
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    if (!t.running || t.nextOverflow >= end) continue;
    const uint64_t period = uint64_t(256 - t.preset) * kSamplesPerStep[i];
    if (!t.masked) flags_ |= kFlag[i];
    t.nextOverflow += ((end - 1 - t.nextOverflow) / period + 1) * period;
  }
  csmRelease_ = 0;
  for (Operator& op : ops_) op.key &= ~4;
  position_ = end;
}

}  // namespace opl2
