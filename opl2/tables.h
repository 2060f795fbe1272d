// The chip's ROM tables as the sample loops use them, built once on first use: the log-sine
// waves, the exponent table folded into one output table, and the envelope's step for every
// rate and state of the envelope clock.
#pragma once

#include <cstdint>

#include "opl2/chip_state.h"

namespace opl2 {

// From attenuation kAttCap on (72 dB) an operator's magnitude is 0 at every phase (the
// level reaches 12 << 8, where even the largest exponent value, 4084, shifts out), so the
// attenuation is capped there; the output table stays small enough to share the L1 cache.
constexpr uint32_t kAttCap = 384;
constexpr uint32_t kSilentLevel = 12 << 8;                         // a wave's silent parts
constexpr uint32_t kNegative = kSilentLevel + 8 * kAttCap + 1;     // added for the negative half
constexpr uint32_t kOutSize = kNegative + 2137 + 8 * kAttCap + 2;  // + 2: AVX2 reads 32 bits

struct Tables {
  // Per waveform and 10-bit phase: the log-sine attenuation (8 fractional bits;
  // kSilentLevel for the silent parts), plus kNegative where the output is negative.
  uint16_t wave[4][1024];
  // Operator output by wave entry + 8 * attenuation (attenuation capped at kAttCap, so the
  // positive levels stay below kNegative): the exponent step and the one's complement sign.
  int16_t out[kOutSize];
  // 2 * (1024 + (2^(i/256) - 1) * 1024) for level fraction i, reversed: the magnitude at
  // level l is exp2[l & 255] >> (l >> 8).
  uint16_t exp2[256];
  // The envelope's step for this sample, by effective rate (kNoRate: 0), for each state of
  // the envelope clock: odd/even sample, counter's lowest set bit + 1, counter low bits.
  // A value s > 0 means: decay adds 1 << (s - 1); attack moves by ~env >> (4 - s).
  uint8_t shift[2][14][4][kNoRate + 1];
};
static_assert(sizeof(Tables) < 64 * 1024, "tables should stay cache sized");

// The waves as the block path's feedback chains read them: each wave unrolled over five
// periods so that a modulator's phase plus its feedback offset (at most 2043 either way)
// never needs wrapping, the chain one operation shorter. Entry kChainWaveZero + p of wave w
// is Tables::wave[w][p & 1023] for p from -2048 on.
constexpr uint32_t kChainWaveZero = 2048;
constexpr uint32_t kChainWaveSize = 5 * 1024;
struct ChainWaves {
  uint16_t wave[4][kChainWaveSize];
};

// Works the tables out (tables.cpp); the sample loops go through tables().
Tables buildTables();
inline const Tables& tables() {
  static const Tables t = buildTables();
  return t;
}
ChainWaves buildChainWaves(const Tables& t);
inline const ChainWaves& chainWaves() {
  static const ChainWaves w = buildChainWaves(tables());
  return w;
}

}  // namespace opl2
