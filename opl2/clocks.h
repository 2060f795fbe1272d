// The chip's slow clocks, all driven by the sample count: the tremolo and vibrato LFOs and
// the envelope counter. Both rendering paths move them with these rules, the per-sample path
// one sample at a time, the block path a block at a time.
#pragma once

#include <cstdint>

namespace opl2 {

// The tremolo position moves after every 64th sample, round a triangle of 210 positions;
// its depth shift is 4 (shallow, up to 1 dB) or 2 (deep, 4.8 dB).
constexpr uint32_t kTremoloSamples = 64;
constexpr uint32_t kTremoloPositions = 210;
inline uint32_t nextTremoloPosition(uint32_t pos) {
  return pos + 1 == kTremoloPositions ? 0 : pos + 1;
}
inline uint32_t tremoloAt(uint32_t pos, uint32_t shift) {
  return (pos < kTremoloPositions / 2 ? pos : kTremoloPositions - pos) >> shift;
}

// The vibrato position (0..7) moves after every 1024th sample.
constexpr uint32_t kVibratoSamples = 1024;

// The envelope counter (36 bits) steps after every odd sample. What the rates read of it is
// the place of its lowest set bit among the low 13 (+ 1; 0 for none) and its low two bits,
// taken before the step.
constexpr uint64_t kEgCounterMask = (uint64_t(1) << 36) - 1;
inline uint32_t egLowestBitOf(uint64_t counter) {
  const uint32_t low13 = static_cast<uint32_t>(counter) & 0x1fff;
  return low13 ? static_cast<uint32_t>(__builtin_ctz(low13) + 1) : 0;
}

}  // namespace opl2
