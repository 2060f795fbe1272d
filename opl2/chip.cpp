// The YM3812 core. Facts this code relies on beyond the register map, each checked
// sample for sample against the golden renders:
// - Per sample the 18 slots run in offset order (modulators of a group of three channels,
//   then their carriers). An operator's output uses the envelope level from before this
//   sample's envelope step, so a key-on with an instant attack sounds one sample late.
// - An attack restart happens when a key is on while the envelope is in release; the
//   operator plays that sample from its old phase and moves on from phase 0.
// - The mix is taken after slot 14: the carriers of channels 6-8 enter it one sample late.
// - Envelope rates 60-63 all run at the same speed (4 units a sample in decay); the rate's
//   low bits only matter below 60.
// - The noise generator is clocked once per slot of the OPL3-style core, 36 times a sample;
//   the hi-hat, snare and cymbal read it at their own slots.
// - Tremolo and the envelope clock advance at the end of a sample; a depth change written
//   before sample n first shows in sample n + 1. Vibrato depth acts at once.
// - Waveform select (0x01 bit 5) is honoured as on the YM3812: with it clear every operator
//   is a sine, whatever its 0xE0 register says; the register keeps its value.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "opl2/opl2.h"

namespace opl2 {
namespace {

constexpr uint8_t kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3;
constexpr uint8_t kNoRate = 64;  // a rate register of 0: the envelope does not move

// Doubled multipliers: MULT 0 is one half.
constexpr uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key-scale attenuation by the F-number's top four bits, in 0.75 dB units, offset by 8 so
// that block 7 loses 8 (the table of the facts sheet); other blocks lose 8 more per block.
constexpr uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// KSL register value -> right shift of the 6 dB/octave attenuation (0 -> none at all).
constexpr uint8_t kKslShift[4] = {8, 1, 2, 0};
// Extra envelope steps of the fast rates (48-59), by rate low bits and the counter's low bits.
constexpr uint8_t kFastStep[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

// From attenuation kAttCap on (72 dB) an operator's magnitude is 0 at every phase (the
// level reaches 12 << 8, where even the largest exponent value, 4084, shifts out), so the
// attenuation is capped there; the output table stays small enough to share the L1 cache.
constexpr uint32_t kAttCap = 384;
constexpr uint32_t kSilentLevel = 12 << 8;                 // a wave's silent parts
constexpr uint32_t kNegative = kSilentLevel + 8 * kAttCap + 1;  // added for the negative half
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

const Tables& tables() {
  static const Tables t = [] {
    Tables r{};
    uint16_t logSin[256];
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin((i + 0.5) * M_PI / 512.0);
      logSin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
      const int e = static_cast<int>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
      r.exp2[i ^ 0xff] = static_cast<uint16_t>((e + 1024) << 1);
    }
    for (int p = 0; p < 1024; ++p) {
      const uint16_t mirrored = logSin[(p & 0x100) ? ((p & 0xff) ^ 0xff) : (p & 0xff)];
      const bool second = p & 0x200;
      r.wave[0][p] = static_cast<uint16_t>(mirrored + (second ? kNegative : 0));
      r.wave[1][p] = second ? kSilentLevel : mirrored;
      r.wave[2][p] = mirrored;
      r.wave[3][p] = (p & 0x100) ? kSilentLevel : logSin[p & 0xff];
    }
    for (uint32_t v = 0; v < kOutSize; ++v) {
      const uint32_t level = v >= kNegative ? v - kNegative : v;
      const int mag = r.exp2[level & 0xff] >> (level >> 8);
      r.out[v] = static_cast<int16_t>(v >= kNegative ? ~mag : mag);
    }
    for (int odd = 0; odd < 2; ++odd)
      for (int add = 0; add < 14; ++add)
        for (int low = 0; low < 4; ++low)
          for (int rate = 0; rate < kNoRate; ++rate) {
            int hi = rate >> 2, lo = rate & 3;
            if (hi >= 15) lo = 0;  // rates 60-63 all run at the same, fastest speed
            int sh = 0;
            if (hi < 12) {
              if (odd) {
                if (hi + add == 12) sh = 1;
                else if (hi + add == 13) sh = (lo >> 1) & 1;
                else if (hi + add == 14) sh = lo & 1;
              }
            } else {
              sh = (hi & 3) + kFastStep[lo][low];
              if (sh & 4) sh = 4;
              if (!sh) sh = odd;
            }
            r.shift[odd][add][low][rate] = static_cast<uint8_t>(sh);
          }
    return r;
  }();
  return t;
}

// Slot (0..17, the chip's processing order) of each operator offset, or -1.
int slotOfOffset(int off) {
  const int group = off >> 3, idx = off & 7;
  if (group > 2 || idx > 5) return -1;
  return group * 6 + idx;
}
int channelOfSlot(int slot) { return (slot / 6) * 3 + (slot % 6) % 3; }
int modulatorSlot(int ch) { return (ch / 3) * 6 + ch % 3; }

// The 23-bit noise LFSR moved on k <= 9 steps at once: each step shifts right and feeds
// bit 0 ^ bit 14 into bit 22, so k new bits come from bits 0..k-1 and 14..13+k.
inline uint32_t noiseAdvance(uint32_t n, unsigned k) {
  const uint32_t fresh = (n ^ (n >> 14)) & ((1u << k) - 1);
  return (n >> k) | (fresh << (23 - k));
}

inline int16_t dacOf(int32_t v) {
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  const uint32_t m = static_cast<uint32_t>(v ^ (v >> 31));  // magnitude for the exponent
  const int bits = 32 - __builtin_clz(m | 1);
  const int e = bits > 9 ? bits - 9 : 0;
  return static_cast<int16_t>((v >> e) * (1 << e));
}

// The same as dacOf, written without branches so that a loop of it vectorises: the exponent
// e is the bit length of the magnitude >> 9, and (v >> e) << e is v with its low e bits clear.
inline int16_t dacOfMix(int32_t v) {
  v = v > 32767 ? 32767 : v;
  v = v < -32768 ? -32768 : v;
  int32_t low = (v ^ (v >> 31)) >> 9;  // 0..63
  low |= low >> 1;
  low |= low >> 2;
  low |= low >> 3;
  return static_cast<int16_t>(v & ~low);
}

// One operator's envelope for one sample. Gives the attenuation for this sample's output
// (taken before the step, which is why a key-on sounds one sample late) and returns true
// when an attack restarts, which also restarts the phase.
template <class Op>
inline bool envelopeStep(Op& op, const uint8_t* row, uint32_t trem, uint32_t& att) {
  const uint32_t e = op.env;
  const uint32_t level = e + op.levelBase + (trem & op.amMask);
  att = level > kAttCap ? kAttCap : level;
  const uint8_t st = op.stage;
  if (st == kRelease) {
    if (op.key) {
      const uint8_t r = op.rate[kAttack];
      if (r >= 60 && r != kNoRate) op.env = 0;  // the fastest rates attack at once
      op.stage = kAttack;
      return true;
    }
    if (e >= 0x1f8) {
      op.env = 0x1ff;  // near silence counts as silence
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
      if (sh && r < 60) op.env = static_cast<uint16_t>((e + (~int32_t(e) >> (4 - sh))) & 0x1ff);
    }
  } else if (st == kDecay && (e >> 4) == op.sl) {
    op.stage = kSustain;
    if (e >= 0x1f8) op.env = 0x1ff;
  } else if (e >= 0x1f8) {
    op.env = 0x1ff;
  } else if (const uint8_t sh = row[op.rate[st]]) {
    op.env = static_cast<uint16_t>(e + (1u << (sh - 1)));
  }
  if (!op.key) op.stage = kRelease;
  return false;
}

// Phase increment of an operator with vibrato at LFO position vibPos.
template <class Op, class Ch>
inline uint32_t vibratoStep(const Op& op, const Ch& ch, uint32_t vibPos, uint32_t vibShift) {
  int range = (ch.fnum >> 7) & 7;
  if (!(vibPos & 3)) range = 0;
  else if (vibPos & 1) range >>= 1;
  range >>= vibShift;
  if (vibPos & 4) range = -range;
  const uint32_t f = static_cast<uint16_t>(ch.fnum + range);
  return (((f << ch.block) >> 1) * op.mult2) >> 1;
}

// This sample's wave phase (10 bits), then the accumulator moves on (from 0 on a restart).
template <class Op, class Ch>
inline uint32_t phaseStep(Op& op, const Ch& ch, bool restart, uint32_t vibPos, uint32_t vibShift) {
  const uint32_t step = op.vib ? vibratoStep(op, ch, vibPos, vibShift) : op.step;
  const uint32_t ph = op.phase >> 9;
  if (restart) op.phase = 0;
  op.phase += step;
  return ph;
}

// Operator output: 13 bits with sign, one's complement in the negative half.
inline int16_t operatorOut(const uint16_t* wave, const int16_t* outTable, uint32_t phase, uint32_t att) {
  return outTable[wave[phase & 0x3ff] + (att << 3)];
}

}  // namespace

void Chip::reset() {
  const Tables& t = tables();
  std::memset(ops_, 0, sizeof ops_);
  std::memset(chans_, 0, sizeof chans_);
  std::memset(regs_, 0, sizeof regs_);
  position_ = 0;
  lfoTimer_ = 0;
  tremPos_ = 0;
  tremolo_ = 0;
  vibPos_ = 0;
  tremShift_ = 4;
  vibShift_ = 1;
  egCounter_ = 0;
  egOdd_ = false;
  egAdd_ = 0;
  egLow_ = 0;
  noise_ = 1;
  noiseLag_ = 0;
  tcBit3_ = tcBit5_ = false;
  rhythm_ = false;
  waveEnable_ = false;
  nts_ = false;
  csm_ = false;
  timers_[0] = timers_[1] = Timer{};
  flags_ = 0;
  csmRelease_ = 0;
  for (int s = 0; s < 18; ++s) {
    Operator& op = ops_[s];
    op.env = 0x1ff;
    op.stage = kRelease;
    op.mult2 = kMult2[0];
    op.wave = t.wave[0];
    updateOperatorRates(s);
  }
}

void Chip::write(uint8_t r, uint8_t v) {
  regs_[r] = v;
  switch (r & 0xe0) {
    case 0x00:
      switch (r) {
        case 0x01:
          waveEnable_ = (v & 0x20) != 0;
          for (int s = 0; s < 18; ++s) updateOperatorWave(s);
          break;
        case 0x02: timers_[0].preset = v; break;
        case 0x03: timers_[1].preset = v; break;
        case 0x04:
          timerEvents();  // an overflow due at this very sample happens before the write
          if (v & 0x80) {
            flags_ = 0;
          } else {
            timers_[0].masked = (v & 0x40) != 0;
            timers_[1].masked = (v & 0x20) != 0;
            for (int i = 0; i < 2; ++i) {
              const bool start = (v >> i) & 1;
              Timer& t = timers_[i];
              if (start && !t.running)
                t.nextOverflow = position_ + uint64_t(256 - t.preset) * (i == 0 ? 4 : 16);
              t.running = start;
            }
          }
          break;
        case 0x08:
          csm_ = (v & 0x80) != 0;
          nts_ = (v & 0x40) != 0;  // takes effect at the next frequency write, as on the chip
          break;
        default: break;
      }
      break;
    case 0x20: case 0x40: case 0x60: case 0x80: case 0xe0: {
      const int slot = slotOfOffset(r & 0x1f);
      if (slot >= 0) writeOperator(slot, r & 0xe0, v);
      break;
    }
    case 0xa0: case 0xc0:
      if (r == 0xbd) {
        writeRhythm(v);
      } else if ((r & 0x0f) < 9) {
        writeChannel(r & 0x0f, r & 0xf0, v);
      }
      break;
    default: break;
  }
}

void Chip::writeOperator(int slot, uint8_t base, uint8_t v) {
  Operator& op = ops_[slot];
  switch (base) {
    case 0x20:
      op.amMask = (v & 0x80) ? 0xff : 0;
      op.vib = (v & 0x40) != 0;
      op.egt = (v & 0x20) != 0;
      op.ksr = (v & 0x10) != 0;
      op.mult2 = kMult2[v & 0x0f];
      updateOperatorStep(slot);
      updateOperatorRates(slot);
      break;
    case 0x40:
      op.ksl = v >> 6;
      op.tl = v & 0x3f;
      updateOperatorLevel(slot);
      break;
    case 0x60:
      op.ar = v >> 4;
      op.dr = v & 0x0f;
      updateOperatorRates(slot);
      break;
    case 0x80:
      op.sl = v >> 4;
      if (op.sl == 0x0f) op.sl = 0x1f;
      op.rr = v & 0x0f;
      updateOperatorRates(slot);
      break;
    case 0xe0:
      op.waveSel = v & 3;
      updateOperatorWave(slot);
      break;
  }
}

void Chip::writeChannel(int ch, uint8_t base, uint8_t v) {
  Channel& c = chans_[ch];
  const int mod = modulatorSlot(ch), car = mod + 3;
  switch (base) {
    case 0xa0:
      c.fnum = (c.fnum & 0x300) | v;
      updateChannelFrequency(ch);
      break;
    case 0xb0:
      c.fnum = static_cast<uint16_t>((c.fnum & 0xff) | ((v & 3) << 8));
      c.block = (v >> 2) & 7;
      updateChannelFrequency(ch);
      if (v & 0x20) {
        ops_[mod].key |= 1;
        ops_[car].key |= 1;
      } else {
        ops_[mod].key &= ~1;
        ops_[car].key &= ~1;
      }
      break;
    case 0xc0: {
      const int fb = (v >> 1) & 7;
      c.fbShift = static_cast<uint8_t>(fb ? 9 - fb : 0);
      c.additive = (v & 1) != 0;
      break;
    }
  }
}

void Chip::writeRhythm(uint8_t v) {
  tremShift_ = (v & 0x80) ? 2 : 4;
  vibShift_ = (v & 0x40) ? 0 : 1;
  rhythm_ = (v & 0x20) != 0;
  // Drum slots: bass drum ch 6 (both), hi-hat ch 7 mod, snare ch 7 car, tom ch 8 mod,
  // cymbal ch 8 car. Leaving rhythm mode releases them all.
  struct Drum { uint8_t bit; int slot; };
  static constexpr Drum kDrums[] = {{0x10, 12}, {0x10, 15}, {0x01, 13}, {0x08, 16},
                                    {0x04, 14}, {0x02, 17}};
  for (const Drum& d : kDrums) {
    if (rhythm_ && (v & d.bit)) ops_[d.slot].key |= 2;
    else ops_[d.slot].key &= ~2;
  }
}

void Chip::updateChannelFrequency(int ch) {
  Channel& c = chans_[ch];
  c.ksn = static_cast<uint8_t>((c.block << 1) | ((c.fnum >> (nts_ ? 8 : 9)) & 1));
  const int mod = modulatorSlot(ch);
  for (int s : {mod, mod + 3}) {
    updateOperatorStep(s);
    updateOperatorLevel(s);
    updateOperatorRates(s);
  }
}

void Chip::updateOperatorStep(int slot) {
  Operator& op = ops_[slot];
  const Channel& c = chans_[channelOfSlot(slot)];
  const uint32_t base = (uint32_t(c.fnum) << c.block) >> 1;
  op.step = (base * op.mult2) >> 1;
}

void Chip::updateOperatorLevel(int slot) {
  Operator& op = ops_[slot];
  const Channel& c = chans_[channelOfSlot(slot)];
  int ksl = kKslRom[c.fnum >> 6] * 4 - (8 - c.block) * 32;
  if (ksl < 0) ksl = 0;
  op.levelBase = static_cast<uint16_t>(op.tl * 4 + (ksl >> kKslShift[op.ksl]));
}

void Chip::updateOperatorRates(int slot) {
  Operator& op = ops_[slot];
  const uint8_t ks = chans_[channelOfSlot(slot)].ksn >> (op.ksr ? 0 : 2);
  auto eff = [ks](uint8_t r) -> uint8_t {
    if (!r) return kNoRate;
    const int e = ks + 4 * r;
    return static_cast<uint8_t>(e > 63 ? 63 : e);
  };
  op.rate[kAttack] = eff(op.ar);
  op.rate[kDecay] = eff(op.dr);
  op.rate[kSustain] = op.egt ? kNoRate : eff(op.rr);
  op.rate[kRelease] = eff(op.rr);
}

void Chip::updateOperatorWave(int slot) {
  Operator& op = ops_[slot];
  op.wave = tables().wave[waveEnable_ ? op.waveSel : 0];
}

// Channels 6-8 in rhythm mode, slot by slot in the chip's order (12 to 17): the hi-hat,
// snare and cymbal take their phases from each other and from the noise generator as it
// stands at their own slot.
void Chip::rhythmChannels(int32_t& mix, const uint8_t* row, uint32_t noise, uint32_t trem,
                          uint32_t vp) {
  const Tables& t = tables();
  const uint32_t vs = vibShift_;
  Operator& bdM = ops_[12];
  Operator& hh = ops_[13];
  Operator& tt = ops_[14];
  Operator& bdC = ops_[15];
  Operator& sd = ops_[16];
  Operator& tc = ops_[17];
  const Channel& c6 = chans_[6];
  const Channel& c7 = chans_[7];
  const Channel& c8 = chans_[8];
  uint32_t att;
  const uint32_t n13 = noiseAdvance(noiseAdvance(noise, 9), 4);
  const uint32_t n16 = noiseAdvance(n13, 3);

  // Slot 12: bass drum modulator, with feedback.
  const int32_t fb = c6.fbShift ? (bdM.prevOut + bdM.out) >> c6.fbShift : 0;
  bdM.prevOut = bdM.out;
  bool rs = envelopeStep(bdM, row, trem, att);
  uint32_t ph = phaseStep(bdM, c6, rs, vp, vs);
  bdM.out = operatorOut(bdM.wave, t.out, ph + static_cast<uint32_t>(fb), att);

  // Slot 13: hi-hat, from its own phase bits, the cymbal's of the last sample, and noise.
  hh.prevOut = hh.out;
  rs = envelopeStep(hh, row, trem, att);
  ph = phaseStep(hh, c7, rs, vp, vs);
  const bool h2 = (ph >> 2) & 1, h3 = (ph >> 3) & 1, h7 = (ph >> 7) & 1, h8 = (ph >> 8) & 1;
  bool x = (h2 ^ h7) | (h3 ^ tcBit5_) | (tcBit3_ ^ tcBit5_);
  hh.out = operatorOut(hh.wave, t.out, (x << 9) | ((x ^ (n13 & 1)) ? 0xd0 : 0x34), att);

  // Slot 14: tom, a plain unmodulated operator.
  tt.prevOut = tt.out;
  rs = envelopeStep(tt, row, trem, att);
  ph = phaseStep(tt, c8, rs, vp, vs);
  tt.out = operatorOut(tt.wave, t.out, ph, att);

  // The mix is taken here, before the last three slots of this sample; every drum sounds
  // at double level.
  mix += 2 * bdC.out + 2 * (hh.out + sd.out) + 2 * (tt.out + tc.out);

  // Slot 15: bass drum carrier.
  rs = envelopeStep(bdC, row, trem, att);
  ph = phaseStep(bdC, c6, rs, vp, vs);
  bdC.out = operatorOut(bdC.wave, t.out, ph + (c6.additive ? 0u : static_cast<uint32_t>(bdM.out)), att);

  // Slot 16: snare, from the hi-hat's phase bit 8 and noise.
  rs = envelopeStep(sd, row, trem, att);
  phaseStep(sd, c7, rs, vp, vs);
  sd.out = operatorOut(sd.wave, t.out, (uint32_t(h8) << 9) | (uint32_t(h8 ^ (n16 & 1)) << 8), att);

  // Slot 17: cymbal, from its own phase bits and the hi-hat's.
  rs = envelopeStep(tc, row, trem, att);
  ph = phaseStep(tc, c8, rs, vp, vs);
  tcBit3_ = (ph >> 3) & 1;
  tcBit5_ = (ph >> 5) & 1;
  x = (h2 ^ h7) | (h3 ^ tcBit5_) | (tcBit3_ ^ tcBit5_);
  tc.out = operatorOut(tc.wave, t.out, (uint32_t(x) << 9) | 0x80, att);
}

namespace {

// The per-sample clocks of one block, worked out before the channels run.
struct BlockClocks {
  static constexpr size_t kMax = 256;
  static constexpr size_t kWords = kMax / 64;
  const uint8_t* row[kMax];  // envelope step row
  uint8_t trem[kMax];
  uint32_t noise[kMax];       // noise generator at the start of the sample
  // The slow rates (below 48) step only on odd samples, where the envelope counter's lowest
  // set bit is at a place given by the rate: bit i of ev[a] is set when sample i is such a
  // sample with the counter's lowest set bit + 1 equal to a. ev[14] stays empty.
  uint64_t ev[15][kWords];
};

// Attenuation (times 8, ready to add to a wave entry) for samples a..b-1 at level c, plus
// the tremolo where the operator has it.
inline void fillLevel(uint16_t* att8, const uint8_t* trem, uint32_t c, uint32_t amMask, size_t a,
                      size_t b) {
  if (!amMask) {
    const uint16_t v = static_cast<uint16_t>((c > kAttCap ? kAttCap : c) << 3);
    for (size_t q = a; q < b; ++q) att8[q] = v;
  } else {
    for (size_t q = a; q < b; ++q) {
      const uint32_t l = c + trem[q];
      att8[q] = static_cast<uint16_t>((l > kAttCap ? kAttCap : l) << 3);
    }
  }
}

// The first sample at or after i, below n, whose bit is set in any of the three masks.
inline size_t nextEvent(const uint64_t* m0, const uint64_t* m1, const uint64_t* m2, size_t i, size_t n) {
  for (size_t w = i >> 6; w * 64 < n; ++w) {
    uint64_t bits = m0[w] | m1[w] | m2[w];
    if (w == (i >> 6)) bits &= ~uint64_t(0) << (i & 63);
    if (bits) {
      const size_t j = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      return j < n ? j : n;
    }
  }
  return n;
}

// One operator's envelope over a block: the attenuation of each sample (times 8) into att8[];
// returns true when an attack restarts, which also restarts the phase. That can only happen
// at sample 0: the envelope leaves the release only for a key that is on, and keys change
// only between blocks (a write or a CSM pulse ends a block).
//
// Most of the time the level is steady or moves at a slow rate whose steps fall on the few
// samples the envelope counter picks; those spans are filled without stepping sample by
// sample. Changes of stage, the fast rates and the near-silent snap go one sample at a time.
template <class Op>
inline bool envelopeBlock(Op& op, const BlockClocks& clk, uint16_t* att8, size_t n) {
  static constexpr uint64_t kNone[BlockClocks::kWords] = {};
  bool restart = false;
  size_t i = 0;
  while (i < n) {
    const uint8_t st = op.stage;
    const uint32_t e = op.env;
    if ((op.key != 0) == (st != kRelease)) {  // no stage change is due from the key
      const uint8_t r = op.rate[st];
      bool steady = false, stepping = false;
      if (st == kAttack) {
        if (e != 0) {
          steady = r == kNoRate || r >= 60;  // no rate, or an attack frozen by a late change
          stepping = !steady && r < 48;
        }
      } else if (!(st == kDecay && (e >> 4) == op.sl)) {
        if (e >= 0x1f8) steady = e == 0x1ff;  // silent, or snapping to it this sample
        else {
          steady = r == kNoRate;
          stepping = !steady && r < 48;
        }
      }
      if (steady) {
        fillLevel(att8, clk.trem, e + op.levelBase, op.amMask, i, n);
        break;
      }
      if (stepping) {
        const unsigned rh = r >> 2, lo = r & 3;
        const uint64_t* m0 = clk.ev[12 - rh];
        const uint64_t* m1 = (lo & 2) ? clk.ev[13 - rh] : kNone;
        const uint64_t* m2 = (lo & 1) ? clk.ev[14 - rh] : kNone;
        const uint32_t base = op.levelBase, am = op.amMask, sl = op.sl;
        const bool attack = st == kAttack, decay = st == kDecay;
        uint32_t env = e;
        while (i < n) {
          const size_t j = nextEvent(m0, m1, m2, i, n);
          // Samples i..j (j is the step's own sample) play the level from before the step.
          const size_t end = j < n ? j + 1 : n;
          fillLevel(att8, clk.trem, env + base, am, i, end);
          i = end;
          if (j >= n) break;
          if (attack) {
            env = static_cast<uint32_t>(env + (~int32_t(env) >> 3)) & 0x1ff;
            if (env == 0) break;
          } else {
            ++env;
            if (env >= 0x1f8 || (decay && (env >> 4) == sl)) break;
          }
        }
        op.env = static_cast<uint16_t>(env);
        continue;
      }
    }
    uint32_t a;
    if (envelopeStep(op, clk.row[i], clk.trem[i], a)) restart = true;
    att8[i] = static_cast<uint16_t>(a << 3);
    ++i;
  }
  return restart;
}

// Phase increment of an operator for a block (the vibrato stands still in a block).
template <class Op, class Ch>
inline uint32_t blockStep(const Op& op, const Ch& ch, uint32_t vibPos, uint32_t vibShift) {
  return op.vib ? vibratoStep(op, ch, vibPos, vibShift) : op.step;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OPL2_AVX2 1
// OPL2_NO_AVX2 set in the environment keeps to the plain paths (their tests run that way too).
bool haveAvx2() {
  static const bool yes = !std::getenv("OPL2_NO_AVX2") && __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// The wave phases (10 bits) of an operator over a block, from phase `ph` moving by `step`;
// a restart plays sample 0 from the old phase and moves on from 0. Returns the end phase.
inline uint32_t phaseRunFrom(uint16_t* idx, uint32_t ph, uint32_t step, uint32_t bias, size_t i,
                             size_t n) {
  for (; i < n; ++i) {
    idx[i] = static_cast<uint16_t>(((ph >> 9) - bias) & 0x3ff);
    ph += step;
  }
  return ph;
}

#ifdef OPL2_AVX2
__attribute__((target("avx2"))) uint32_t phaseRunAvx2(uint16_t* idx, uint32_t ph, uint32_t step,
                                                      uint32_t bias, size_t i, size_t n) {
  const __m256i biasv = _mm256_set1_epi32(static_cast<int>(bias));
  const __m256i lanes = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(step)),
                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int>(step * 8));
  const __m256i mask10 = _mm256_set1_epi32(0x3ff);
  __m256i phv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(ph)), lanes);
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_and_si256(_mm256_sub_epi32(_mm256_srli_epi32(phv, 9), biasv), mask10);
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + i), packed);
    phv = _mm256_add_epi32(phv, step8);
  }
  ph = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(phv)));
  return phaseRunFrom(idx, ph, step, bias, i, n);
}
#endif

// `bias` is taken off every phase (the feedback's offset, see modulatorPass).
inline uint32_t phaseRun(uint16_t* idx, uint32_t ph, uint32_t step, bool restart, uint32_t bias,
                         size_t n) {
  size_t i = 0;
  if (restart && n) {
    idx[0] = static_cast<uint16_t>(((ph >> 9) - bias) & 0x3ff);
    ph = step;
    i = 1;
  }
#ifdef OPL2_AVX2
  if (haveAvx2()) return phaseRunAvx2(idx, ph, step, bias, i, n);
#endif
  return phaseRunFrom(idx, ph, step, bias, i, n);
}

constexpr int kModSlot[9] = {0, 1, 2, 6, 7, 8, 12, 13, 14};

// The modulators of the first L channels over samples 0..n-1: each one's output into mod[].
// With feedback each modulator waits on its own last output, so all of them run in one loop
// to let those chains overlap. A restarting modulator plays sample 0 from its old phase and
// moves on from phase 0.
template <int F, int L, class Op, class Ch>
inline void modulatorPass(Op* ops, const Ch* chans, const uint16_t (*att)[BlockClocks::kMax],
                          const bool* restart, uint32_t vibPos, uint32_t vibShift,
                          const int16_t* outTable, int16_t (*mod)[BlockClocks::kMax], size_t n) {
  alignas(64) uint16_t phase[L][BlockClocks::kMax];
  int32_t o[L], p[L];
  uint32_t sh[L];
  const uint16_t* w[L];
#pragma GCC unroll 9
  for (int j = 0; j < L; ++j) {
    Op& op = ops[kModSlot[F + j]];
    // The feedback (a + b) >> (9 - FB) as (a + b + 2^14) >> (9 - FB) less 2^14 >> (9 - FB):
    // the sum is never negative, so with feedback off a shift by 31 gives the 0 it needs, and
    // the constant comes off the phases beforehand, away from the loop's chain.
    sh[j] = chans[F + j].fbShift ? chans[F + j].fbShift : 31;
    op.phase = phaseRun(phase[j], op.phase, blockStep(op, chans[F + j], vibPos, vibShift),
                        restart[kModSlot[F + j]], (1u << 14) >> sh[j], n);
    o[j] = op.out;
    p[j] = op.prevOut;
    w[j] = op.wave;
  }
#pragma GCC unroll 2
  for (size_t i = 0; i < n; ++i) {
#pragma GCC unroll 9
    for (int j = 0; j < L; ++j) {
      const uint32_t fb = static_cast<uint32_t>(p[j] + o[j] + (1 << 14)) >> sh[j];
      p[j] = o[j];
      const uint32_t idx = (uint32_t(phase[j][i]) + fb) & 0x3ff;
      o[j] = outTable[uint32_t(w[j][idx]) + uint32_t(att[kModSlot[F + j]][i])];
      mod[F + j][i] = static_cast<int16_t>(o[j]);
    }
  }
#pragma GCC unroll 9
  for (int j = 0; j < L; ++j) {
    Op& op = ops[kModSlot[F + j]];
    op.out = static_cast<int16_t>(o[j]);
    op.prevOut = static_cast<int16_t>(p[j]);
  }
}

// One channel's carrier over samples i..n-1, into the mix with the modulator (additive) or
// modulated by it (FM). Late: the mix takes the carrier's output from the sample before, as
// for channels 6-8. A restart (at sample 0 only) plays sample 0 from the old phase.
template <bool kLate, bool kAdditive>
inline void carrierSamples(uint32_t& ph, int32_t& last, const uint16_t* wave, const int16_t* mod,
                           const uint16_t* att, bool restart, uint32_t step, const int16_t* outTable,
                           int32_t* mix, size_t i, size_t n) {
  for (; i < n; ++i) {
    const int32_t m = mod[i];
    const uint32_t idx = ((ph >> 9) + (kAdditive ? 0u : static_cast<uint32_t>(m))) & 0x3ff;
    ph = (i == 0 && restart) ? step : ph + step;
    const int32_t c = outTable[uint32_t(wave[idx]) + uint32_t(att[i])];
    mix[i] += (kAdditive ? m : 0) + (kLate ? last : c);
    last = c;
  }
}

#ifdef OPL2_AVX2
// The same eight samples at a time, for processors with AVX2: a carrier has no chain from
// sample to sample but its phase, so its table look-ups can be gathered. The gathers read
// 32 bits where the tables hold 16: the two bytes past a table's last entry still lie in
// Tables, and are masked off.
template <bool kLate, bool kAdditive>
__attribute__((target("avx2"))) void carrierSamplesAvx2(uint32_t& ph, int32_t& last,
                                                        const uint16_t* wave, const int16_t* mod,
                                                        const uint16_t* att, bool restart,
                                                        uint32_t step, const int16_t* outTable,
                                                        int32_t* mix, size_t n) {
  size_t i = 0;
  if (restart && n) {
    carrierSamples<kLate, kAdditive>(ph, last, wave, mod, att, true, step, outTable, mix, 0, 1);
    i = 1;
  }
  const __m256i lanes = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(step)),
                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int>(step * 8));
  const __m256i mask10 = _mm256_set1_epi32(0x3ff), mask16 = _mm256_set1_epi32(0xffff);
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const int* waveBase = reinterpret_cast<const int*>(wave);
  const int* outBase = reinterpret_cast<const int*>(outTable);
  __m256i phv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(ph)), lanes);
  __m256i carried = _mm256_set1_epi32(last);  // lane 0: the output before this group
  for (; i + 8 <= n; i += 8) {
    const __m256i m = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mod + i)));
    __m256i idx = _mm256_srli_epi32(phv, 9);
    if (!kAdditive) idx = _mm256_add_epi32(idx, m);
    idx = _mm256_and_si256(idx, mask10);
    const __m256i w = _mm256_and_si256(_mm256_i32gather_epi32(waveBase, idx, 2), mask16);
    const __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(att + i)));
    const __m256i raw = _mm256_i32gather_epi32(outBase, _mm256_add_epi32(w, a), 2);
    const __m256i c = _mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 16);
    __m256i sum = c;
    if (kLate) {
      const __m256i rotated = _mm256_permutevar8x32_epi32(c, rotate);
      sum = _mm256_blend_epi32(rotated, carried, 0x01);
      carried = rotated;
    }
    if (kAdditive) sum = _mm256_add_epi32(sum, m);
    __m256i* mx = reinterpret_cast<__m256i*>(mix + i);
    _mm256_storeu_si256(mx, _mm256_add_epi32(_mm256_loadu_si256(mx), sum));
    phv = _mm256_add_epi32(phv, step8);
    last = static_cast<int16_t>(_mm256_extract_epi32(c, 7));
  }
  ph = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(phv)));
  carrierSamples<kLate, kAdditive>(ph, last, wave, mod, att, false, step, outTable, mix, i, n);
}

#endif

template <bool kLate, bool kAdditive, class Op>
inline void carrierRun(Op& car, const int16_t* mod, const uint16_t* att, bool restart, uint32_t step,
                       const int16_t* outTable, int32_t* mix, size_t n) {
  uint32_t ph = car.phase;
  int32_t last = car.out;
#ifdef OPL2_AVX2
  if (haveAvx2())
    carrierSamplesAvx2<kLate, kAdditive>(ph, last, car.wave, mod, att, restart, step, outTable, mix, n);
  else
#endif
    carrierSamples<kLate, kAdditive>(ph, last, car.wave, mod, att, restart, step, outTable, mix, 0, n);
  car.phase = ph;
  car.out = static_cast<int16_t>(last);
}

// Spans this short (the host's write bursts cut them) go sample by sample: the block
// machinery costs more to set up than they take.
constexpr size_t kShortSpan = 4;

// One sample of the first `channels` melodic channels, slot by slot, into the mix.
template <class Op, class Ch>
inline int32_t melodicSample(Op* ops, const Ch* chans, const uint8_t* row, uint32_t trem,
                             uint32_t vibPos, uint32_t vibShift, const int16_t* outTable,
                             int channels) {
  int32_t mix = 0;
  for (int ch = 0; ch < channels; ++ch) {
    Op& m = ops[kModSlot[ch]];
    Op& k = ops[kModSlot[ch] + 3];
    const Ch& c = chans[ch];
    const int32_t fb = c.fbShift ? (m.prevOut + m.out) >> c.fbShift : 0;
    m.prevOut = m.out;
    uint32_t att;
    bool rs = envelopeStep(m, row, trem, att);
    uint32_t ph = phaseStep(m, c, rs, vibPos, vibShift);
    m.out = operatorOut(m.wave, outTable, ph + static_cast<uint32_t>(fb), att);
    const int32_t before = k.out;
    rs = envelopeStep(k, row, trem, att);
    ph = phaseStep(k, c, rs, vibPos, vibShift);
    k.out = operatorOut(k.wave, outTable, ph + (c.additive ? 0u : static_cast<uint32_t>(m.out)), att);
    // The carriers of channels 6-8 enter the mix a sample late.
    mix += (c.additive ? m.out : 0) + (ch >= 6 ? before : k.out);
  }
  return mix;
}

}  // namespace

void Chip::renderSpan(int16_t* out, size_t count) {
  const Tables& t = tables();
  BlockClocks clk;
  alignas(64) int32_t mix[BlockClocks::kMax];
  alignas(64) uint16_t att[18][BlockClocks::kMax];
  alignas(64) int16_t mod[9][BlockClocks::kMax];
  bool restart[18];
  while (count) {
    // A block never spans a vibrato step (every 1024 samples), so vibrato is fixed in it.
    size_t n = count < BlockClocks::kMax ? count : BlockClocks::kMax;
    const size_t toVibStep = 1024 - (lfoTimer_ & 1023);
    if (n > toVibStep) n = toVibStep;
    const uint32_t vibAtStart = vibPos_;
    const bool shortSpan = n <= kShortSpan;
    if (!shortSpan) std::memset(clk.ev, 0, sizeof clk.ev);  // (a short span never reads them)
    std::memset(mix, 0, n * sizeof mix[0]);
    {
      // LFOs and the envelope clock, kept in locals (the byte stores below could otherwise
      // alias them); each sample's values are those before it, then they move on.
      const uint32_t lfo = lfoTimer_;
      // Tremolo: the value is worked out after each sample for the next (so a depth change
      // shows from a block's second sample); the position moves after every 64th sample.
      uint32_t tremPos = tremPos_, trem = tremolo_;
      for (size_t i = 0; i < n;) {
        size_t end = i == 0 ? 1 : i + (64 - ((lfo + i) & 63));
        if (end > n) end = n;
        std::memset(clk.trem + i, static_cast<int>(trem), end - i);
        if (((lfo + end - 1) & 63) == 63) tremPos = tremPos == 209 ? 0 : tremPos + 1;
        trem = (tremPos < 105 ? tremPos : 210 - tremPos) >> tremShift_;
        i = end;
      }
      // The block ends at the latest on the sample after which the vibrato steps.
      if (((lfo + n - 1) & 0x3ff) == 0x3ff) vibPos_ = (vibPos_ + 1) & 7;
      lfoTimer_ = lfo + static_cast<uint32_t>(n);
      tremPos_ = static_cast<uint16_t>(tremPos);
      tremolo_ = static_cast<uint8_t>(trem);
      // The envelope clock moves on after each odd sample; the rows of an odd sample and the
      // even one after it come from the same counter state.
      uint64_t egc = egCounter_;
      uint32_t add = egAdd_, low = egLow_;
      size_t i = 0;
      if (!egOdd_) clk.row[i++] = t.shift[0][add][low];
      for (; i < n; i += 2) {
        clk.row[i] = t.shift[1][add][low];
        clk.ev[add][i >> 6] |= uint64_t(1) << (i & 63);
        const uint32_t low13 = static_cast<uint32_t>(egc) & 0x1fff;
        add = low13 ? static_cast<uint32_t>(__builtin_ctz(low13) + 1) : 0;
        low = static_cast<uint32_t>(egc & 3);
        egc = (egc + 1) & 0xfffffffffull;
        if (i + 1 < n) clk.row[i + 1] = t.shift[0][add][low];
      }
      egCounter_ = egc;
      egOdd_ = egOdd_ != ((n & 1) != 0);
      egAdd_ = static_cast<uint8_t>(add);
      egLow_ = static_cast<uint8_t>(low);
    }
    // Slots 0-5 are channels 0-2 (modulators, then carriers), 6-11 channels 3-5, 12-17
    // channels 6-8, whose carriers come late into the mix. In rhythm mode channels 6-8 go
    // sample by sample.
    const int melodicSlots = rhythm_ ? 12 : 18;
    if (shortSpan) {
      for (size_t i = 0; i < n; ++i)
        mix[i] += melodicSample(ops_, chans_, clk.row[i], clk.trem[i], vibAtStart, vibShift_, t.out,
                                melodicSlots / 2);
    } else {
      for (int s = 0; s < melodicSlots; ++s) restart[s] = envelopeBlock(ops_[s], clk, att[s], n);
      if (rhythm_) {
        modulatorPass<0, 3>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
        modulatorPass<3, 3>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
      } else {
        modulatorPass<0, 4>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
        modulatorPass<4, 9 - 4>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
      }
      for (int ch = 0; ch < melodicSlots / 2; ++ch) {
        const int s = kModSlot[ch] + 3;
        Operator& car = ops_[s];
        const uint32_t step = blockStep(car, chans_[ch], vibAtStart, vibShift_);
        const bool late = ch >= 6;
        if (chans_[ch].additive) {
          if (late) carrierRun<true, true>(car, mod[ch], att[s], restart[s], step, t.out, mix, n);
          else carrierRun<false, true>(car, mod[ch], att[s], restart[s], step, t.out, mix, n);
        } else {
          if (late) carrierRun<true, false>(car, mod[ch], att[s], restart[s], step, t.out, mix, n);
          else carrierRun<false, false>(car, mod[ch], att[s], restart[s], step, t.out, mix, n);
        }
      }
    }
    if (rhythm_) {
      // Only the drums hear the noise generator; it catches up with the samples it missed.
      catchUpNoise();
      for (size_t i = 0; i < n; ++i) {
        clk.noise[i] = noise_;
        noise_ = noiseAdvance(noiseAdvance(noiseAdvance(noiseAdvance(noise_, 9), 9), 9), 9);
      }
      for (size_t i = 0; i < n; ++i) rhythmChannels(mix[i], clk.row[i], clk.noise[i], clk.trem[i], vibAtStart);
    }
    else noiseLag_ += n;
    for (size_t i = 0; i < n; ++i) out[i] = dacOfMix(mix[i]);
    out += n;
    count -= n;
    position_ += n;
  }
}

void Chip::catchUpNoise() {
  // The generator repeats every 2^23 - 1 steps; it moves 36 steps a sample.
  constexpr uint64_t kPeriod = 8388607;
  uint64_t steps = (noiseLag_ % kPeriod) * 36 % kPeriod;
  noiseLag_ = 0;
  for (; steps >= 9; steps -= 9) noise_ = noiseAdvance(noise_, 9);
  if (steps) noise_ = noiseAdvance(noise_, static_cast<unsigned>(steps));
}

void Chip::timerEvents() {
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    while (t.running && t.nextOverflow <= position_) {
      if (!t.masked) flags_ |= (i == 0 ? 0x40 : 0x20);
      if (i == 0 && csm_) {
        // Speech mode: the overflow keys every operator for one sample.
        for (Operator& op : ops_) op.key |= 4;
        csmRelease_ = position_ + 1;
      }
      t.nextOverflow += uint64_t(256 - t.preset) * (i == 0 ? 4 : 16);
    }
  }
  if (csmRelease_ && csmRelease_ <= position_) {
    for (Operator& op : ops_) op.key &= ~4;
    csmRelease_ = 0;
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
    if (t.running && !t.masked && t.nextOverflow <= index) f |= (i == 0 ? 0x40 : 0x20);
  }
  return static_cast<uint8_t>((f ? 0x80 : 0) | f | 0x06);
}

uint64_t Chip::nextTimerEvent() const {
  uint64_t next = UINT64_MAX;
  for (int i = 0; i < 2; ++i) {
    const Timer& t = timers_[i];
    const uint8_t bit = i == 0 ? 0x40 : 0x20;
    if (t.running && !t.masked && !(flags_ & bit) && t.nextOverflow < next) next = t.nextOverflow;
  }
  return next;
}

void Chip::render(int16_t* out, size_t count) {
  while (count) {
    timerEvents();
    const uint64_t next = nextEvent();
    size_t n = count;
    if (next != UINT64_MAX && next - position_ < n) n = static_cast<size_t>(next - position_);
    renderSpan(out, n);
    out += n;
    count -= n;
  }
}

void Chip::skip(uint64_t count) {
  const uint64_t end = position_ + count;
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    if (!t.running || t.nextOverflow >= end) continue;
    const uint64_t period = uint64_t(256 - t.preset) * (i == 0 ? 4 : 16);
    if (!t.masked) flags_ |= (i == 0 ? 0x40 : 0x20);
    t.nextOverflow += ((end - 1 - t.nextOverflow) / period + 1) * period;
  }
  csmRelease_ = 0;
  for (Operator& op : ops_) op.key &= ~4;
  position_ = end;
}

}  // namespace opl2
