// The working state of the chip's slots and channels: the register fields decoded into the
// values the sample loops read. For the chip's own files; hosts use opl2.h.
#pragma once

#include <cstdint>

namespace opl2 {

// Envelope stages, in the order an operator goes through them after a key-on.
constexpr uint8_t kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3;
// The effective rate of a rate register of 0: the envelope does not move.
constexpr uint8_t kNoRate = 64;

// One operator (slot). Fields the sample loop reads come first.
struct Operator {
  uint32_t phase;        // phase accumulator; bits 9-18 are the wave phase
  uint32_t step;         // phase increment per sample without vibrato
  const uint16_t* wave;  // wave table in use (sine while waveform select is off)
  int16_t out;           // last output
  int16_t prevOut;       // the output before it (feedback)
  uint16_t env;          // envelope attenuation, 0..511
  uint16_t levelBase;    // 4 * TL + KSL attenuation
  uint8_t amMask;        // 0xff with tremolo on, else 0
  uint8_t stage;         // kAttack .. kRelease
  uint8_t key;           // key sources: 1 note (B0), 2 rhythm (BD), 4 CSM
  uint8_t sl;            // sustain level compared with env >> 4 (15 reads as 31)
  uint8_t rate[4];       // effective rate per stage, 0..63, or kNoRate
  bool vib;
  // Register fields kept to recompute the above.
  uint8_t ar, dr, rr, mult2, ksl, tl, waveSel;
  bool egt, ksr;
};

struct Channel {
  uint16_t fnum;
  uint8_t block;
  uint8_t ksn;      // key-scale number 0..15
  uint8_t fbShift;  // feedback: (prev + out) >> fbShift, 0 when feedback is off
  bool additive;
};

// The chip's slots run in offset order: slots 0-5 are channels 0-2 (modulators, then
// carriers), 6-11 channels 3-5, 12-17 channels 6-8. A channel's carrier is its modulator + 3.
constexpr int kModSlot[9] = {0, 1, 2, 6, 7, 8, 12, 13, 14};
inline int channelOfSlot(int slot) { return (slot / 6) * 3 + (slot % 6) % 3; }
// Slot (0..17) of each operator offset of the register map, or -1.
inline int slotOfOffset(int off) {
  const int group = off >> 3, idx = off & 7;
  if (group > 2 || idx > 5) return -1;
  return group * 6 + idx;
}

}  // namespace opl2
