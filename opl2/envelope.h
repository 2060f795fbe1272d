// One operator's envelope generator, one sample at a time. Facts it relies on, each checked
// sample for sample against the golden renders:
// - An operator's output uses the envelope level from before this sample's envelope step,
//   so a key-on with an instant attack sounds one sample late.
// - An attack restarts when a key is on while the envelope is in release; the operator plays
//   that sample from its old phase and moves on from phase 0.
// - Rates 60-63 all run at the same speed (4 units a sample in decay) and attack at once;
//   the rate's low bits only matter below 60.
// - An envelope at kEnvSnap or above goes straight to silence instead of stepping there.
// The block path (block_path.cpp) steps the same envelope over many samples at once.
#pragma once

#include <cstdint>

#include "opl2/chip_state.h"
#include "opl2/tables.h"

namespace opl2 {

// Attenuation in 0.1875 dB units (9 bits): 0 is full level, kEnvSilent the quietest.
constexpr uint16_t kEnvSilent = 0x1ff;
// Decay and release stop stepping here and snap to kEnvSilent: near silence counts as silence.
constexpr uint16_t kEnvSnap = 0x1f8;
// Rates from here on attack at once (the envelope goes to 0 on the key-on).
constexpr uint8_t kInstantAttackRate = 60;
// Rates below this step by one unit (decay) or one attack step on the odd samples the
// envelope counter picks; from here on they step every sample by the table's shift.
constexpr uint8_t kFirstFastRate = 48;

// The attack's step: the envelope moves towards 0 by a part of the way left, ~env >> (4 - s)
// for the table's shift s (shift 1: ~env >> 3).
inline uint32_t attackStep(uint32_t env, uint32_t shift) {
  return static_cast<uint32_t>(env + (~int32_t(env) >> (4 - shift))) & kEnvSilent;
}

// One operator's envelope for one sample. `row` is this sample's step row (Tables::shift by
// the envelope clock), `trem` its tremolo attenuation. Gives the attenuation for this sample's
// output in `att` (taken before the step) and returns true when an attack restarts, which
// also restarts the phase.
inline bool envelopeStep(Operator& op, const uint8_t* row, uint32_t trem, uint32_t& att) {
  const uint32_t e = op.env;
  const uint32_t level = e + op.levelBase + (trem & op.amMask);
  att = level > kAttCap ? kAttCap : level;
  const uint8_t st = op.stage;
  if (st == kRelease) {
    if (op.key) {
      const uint8_t r = op.rate[kAttack];
      if (r >= kInstantAttackRate && r != kNoRate) op.env = 0;
      op.stage = kAttack;
      return true;
    }
    if (e >= kEnvSnap) {
      op.env = kEnvSilent;
    } else if (const uint8_t sh = row[op.rate[kRelease]]) {
      op.env = static_cast<uint16_t>(e + (1u << (sh - 1)));
    }
    return false;
  }
  if (st == kAttack) {
    if (e == 0) {
      op.stage = kDecay;
    } else if (op.key) {
      const uint8_t r = op.rate[kAttack];
      const uint8_t sh = row[r];
      if (sh && r < kInstantAttackRate) op.env = static_cast<uint16_t>(attackStep(e, sh));
    }
  } else if (st == kDecay && (e >> 4) == op.sl) {
    op.stage = kSustain;
    if (e >= kEnvSnap) op.env = kEnvSilent;
  } else if (e >= kEnvSnap) {
    op.env = kEnvSilent;
  } else if (const uint8_t sh = row[op.rate[st]]) {
    op.env = static_cast<uint16_t>(e + (1u << (sh - 1)));
  }
  if (!op.key) op.stage = kRelease;
  return false;
}

}  // namespace opl2
