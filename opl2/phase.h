// One operator's phase and output for one sample, and the noise generator the drums read.
#pragma once

#include <cstdint>

#include "opl2/chip_state.h"

namespace opl2 {

// Phase increment of an operator with vibrato at LFO position vibPos (0..7): the F-number
// moves by up to a 1/128th of itself (deep vibrato; half of that shallow), in eight steps
// of a triangle.
inline uint32_t vibratoStep(const Operator& op, const Channel& ch, uint32_t vibPos,
                            uint32_t vibShift) {
  int range = (ch.fnum >> 7) & 7;
  if (!(vibPos & 3)) range = 0;
  else if (vibPos & 1) range >>= 1;
  range >>= vibShift;
  if (vibPos & 4) range = -range;
  const uint32_t f = static_cast<uint16_t>(ch.fnum + range);
  return (((f << ch.block) >> 1) * op.mult2) >> 1;
}

// Phase increment of an operator at the vibrato position (which stands still within a block).
inline uint32_t phaseIncrement(const Operator& op, const Channel& ch, uint32_t vibPos,
                               uint32_t vibShift) {
  return op.vib ? vibratoStep(op, ch, vibPos, vibShift) : op.step;
}

// This sample's wave phase (10 bits), then the accumulator moves on (from 0 on a restart).
inline uint32_t phaseStep(Operator& op, const Channel& ch, bool restart, uint32_t vibPos,
                          uint32_t vibShift) {
  const uint32_t step = phaseIncrement(op, ch, vibPos, vibShift);
  const uint32_t ph = op.phase >> 9;
  if (restart) op.phase = 0;
  op.phase += step;
  return ph;
}

// Operator output: 13 bits with sign, one's complement in the negative half.
inline int16_t operatorOut(const uint16_t* wave, const int16_t* outTable, uint32_t phase,
                           uint32_t att) {
  return outTable[wave[phase & 0x3ff] + (att << 3)];
}

// The 23-bit noise LFSR moved on k <= 9 steps at once: each step shifts right and feeds
// bit 0 ^ bit 14 into bit 22, so k new bits come from bits 0..k-1 and 14..13+k.
inline uint32_t noiseAdvance(uint32_t n, unsigned k) {
  const uint32_t fresh = (n ^ (n >> 14)) & ((1u << k) - 1);
  return (n >> k) | (fresh << (23 - k));
}

// The noise generator is clocked once per slot of the OPL3-style core, 36 times a sample.
inline uint32_t noiseAfterSample(uint32_t n) {
  return noiseAdvance(noiseAdvance(noiseAdvance(noiseAdvance(n, 9), 9), 9), 9);
}

}  // namespace opl2
