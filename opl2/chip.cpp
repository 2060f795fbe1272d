#include <cmath>
#include <cstring>
#include <initializer_list>

#include "opl2/opl2.h"

namespace opl2 {
namespace {

struct Tables {
  uint16_t logSin[256];  // -log2(sin) of the first quarter wave, 8 fractional bits
  uint16_t exp[256];     // (2^(i/256) - 1) * 1024
};

const Tables& tables() {
  static const Tables t = [] {
    Tables r{};
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin((i + 0.5) * M_PI / 512.0);
      r.logSin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
      r.exp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    return r;
  }();
  return t;
}

// Doubled multipliers: MULT 0 is one half.
constexpr uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key-scale attenuation at block 8 by the F-number's top four bits, in 0.75 dB units.
constexpr uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// KSL register value -> right shift of the 6 dB/octave attenuation.
constexpr uint8_t kKslShift[4] = {8, 1, 2, 0};
// Extra envelope steps for the fast rates, by rate low bits and the counter's low bits.
constexpr uint8_t kFastStep[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

// Slot (0..17, the chip's processing order) of each operator offset, or -1.
int slotOfOffset(int off) {
  const int group = off >> 3, idx = off & 7;
  if (group > 2 || idx > 5) return -1;
  return group * 6 + idx;
}
int channelOfSlot(int slot) { return (slot / 6) * 3 + (slot % 6) % 3; }
bool isCarrierSlot(int slot) { return (slot % 6) >= 3; }

// Output of one operator for wave phase `phase` (10 bits) and attenuation `att` (9 bits).
inline int16_t waveOut(uint8_t wave, uint16_t phase, uint16_t att) {
  const Tables& t = tables();
  phase &= 0x3ff;
  uint32_t level;
  uint16_t neg = 0;
  const uint16_t quarter = (phase & 0x100) ? ((phase & 0xff) ^ 0xff) : (phase & 0xff);
  switch (wave & 3) {
    case 0:
      if (phase & 0x200) neg = 0xffff;
      level = t.logSin[quarter];
      break;
    case 1:
      level = (phase & 0x200) ? 0x1000 : t.logSin[quarter];
      break;
    case 2:
      level = t.logSin[quarter];
      break;
    default:
      level = (phase & 0x100) ? 0x1000 : t.logSin[phase & 0xff];
      break;
  }
  level += static_cast<uint32_t>(att) << 3;
  if (level > 0x1fff) level = 0x1fff;
  const uint16_t mag =
      static_cast<uint16_t>(((t.exp[(level & 0xff) ^ 0xff] + 1024u) << 1) >> (level >> 8));
  return static_cast<int16_t>(mag ^ neg);
}

}  // namespace

void Chip::reset() {
  std::memset(ops_, 0, sizeof ops_);
  std::memset(chans_, 0, sizeof chans_);
  std::memset(regs_, 0, sizeof regs_);
  for (Operator& op : ops_) {
    op.env = 0x1ff;
    op.stage = kRelease;
    op.mult = kMult2[0];
  }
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
  hhBit2_ = hhBit3_ = hhBit7_ = hhBit8_ = tcBit3_ = tcBit5_ = false;
  lateCarrier_[0] = lateCarrier_[1] = lateCarrier_[2] = 0;
  rhythm_ = false;
  waveEnable_ = false;
  nts_ = false;
  csm_ = false;
  timers_[0] = timers_[1] = Timer{};
  flags_ = 0;
  csmRelease_ = 0;
  (void)tables();
}

void Chip::write(uint8_t r, uint8_t v) {
  regs_[r] = v;
  switch (r & 0xe0) {
    case 0x00:
      switch (r) {
        case 0x01: waveEnable_ = (v & 0x20) != 0; break;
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
          nts_ = (v & 0x40) != 0;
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
      op.am = (v & 0x80) != 0;
      op.vib = (v & 0x40) != 0;
      op.egt = (v & 0x20) != 0;
      op.ksr = (v & 0x10) != 0;
      op.mult = kMult2[v & 0x0f];
      updateOperatorStep(slot);
      break;
    case 0x40:
      op.ksl = v >> 6;
      op.tl = v & 0x3f;
      updateOperatorLevel(slot);
      break;
    case 0x60:
      op.ar = v >> 4;
      op.dr = v & 0x0f;
      break;
    case 0x80:
      op.sl = v >> 4;
      if (op.sl == 0x0f) op.sl = 0x1f;
      op.rr = v & 0x0f;
      break;
    case 0xe0:
      op.wave = v & 3;
      break;
  }
}

void Chip::writeChannel(int ch, uint8_t base, uint8_t v) {
  Channel& c = chans_[ch];
  const int mod = (ch / 3) * 6 + ch % 3, car = mod + 3;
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
        keyOn(mod, 1);
        keyOn(car, 1);
      } else {
        keyOff(mod, 1);
        keyOff(car, 1);
      }
      break;
    case 0xc0:
      c.fb = (v >> 1) & 7;
      c.additive = (v & 1) != 0;
      break;
  }
}

void Chip::writeRhythm(uint8_t v) {
  tremShift_ = (v & 0x80) ? 2 : 4;
  vibShift_ = (v & 0x40) ? 0 : 1;
  rhythm_ = (v & 0x20) != 0;
  // Drum slots: bass drum ch 6 (both), hi-hat ch 7 mod, snare ch 7 car, tom ch 8 mod,
  // cymbal ch 8 car.
  struct Drum { uint8_t bit; int slot; };
  static constexpr Drum kDrums[] = {{0x10, 12}, {0x10, 15}, {0x01, 13}, {0x08, 16},
                                    {0x04, 14}, {0x02, 17}};
  for (const Drum& d : kDrums) {
    if (rhythm_ && (v & d.bit)) keyOn(d.slot, 2);
    else keyOff(d.slot, 2);
  }
}

void Chip::updateChannelFrequency(int ch) {
  Channel& c = chans_[ch];
  c.ksn = static_cast<uint8_t>((c.block << 1) | ((c.fnum >> (nts_ ? 8 : 9)) & 1));
  const int mod = (ch / 3) * 6 + ch % 3;
  for (int s : {mod, mod + 3}) {
    updateOperatorStep(s);
    updateOperatorLevel(s);
  }
}

void Chip::updateOperatorStep(int slot) {
  Operator& op = ops_[slot];
  const Channel& c = chans_[channelOfSlot(slot)];
  const uint32_t base = (uint32_t(c.fnum) << c.block) >> 1;
  op.step = (base * op.mult) >> 1;
}

void Chip::updateOperatorLevel(int slot) {
  Operator& op = ops_[slot];
  const Channel& c = chans_[channelOfSlot(slot)];
  int ksl = kKslRom[c.fnum >> 6] * 4 - (8 - c.block) * 32;
  if (ksl < 0) ksl = 0;
  op.levelBase = static_cast<uint16_t>(op.tl * 4 + (ksl >> kKslShift[op.ksl]));
}

void Chip::keyOn(int slot, uint8_t source) { ops_[slot].key |= source; }
void Chip::keyOff(int slot, uint8_t source) { ops_[slot].key &= ~source; }

void Chip::envelopeUpdate(Operator& op, int ch) {
  // The output of this sample uses the attenuation from before this sample's step.
  uint32_t level = op.env + op.levelBase + (op.am ? tremolo_ : 0);
  op.levelOut = static_cast<uint16_t>(level > 0x1ff ? 0x1ff : level);
  const bool restart = op.key && op.stage == kRelease;
  uint8_t rate = 0;
  if (restart) {
    rate = op.ar;
  } else {
    switch (op.stage) {
      case kAttack: rate = op.ar; break;
      case kDecay: rate = op.dr; break;
      case kSustain: rate = op.egt ? 0 : op.rr; break;
      default: rate = op.rr; break;
    }
  }
  op.resetPhase = restart;
  const uint8_t ks = chans_[ch].ksn >> (op.ksr ? 0 : 2);
  const uint8_t eff = static_cast<uint8_t>(ks + (rate << 2));
  uint8_t hi = eff >> 2;
  uint8_t lo = eff & 3;
  // Rates 60-63 all run at the same, fastest speed.
  if (hi >= 0x0f) {
    hi = 0x0f;
    lo = 0;
  }
  uint8_t shift = 0;
  if (rate != 0) {
    if (hi < 12) {
      if (egOdd_) {
        switch (hi + egAdd_) {
          case 12: shift = 1; break;
          case 13: shift = (lo >> 1) & 1; break;
          case 14: shift = lo & 1; break;
          default: break;
        }
      }
    } else {
      shift = static_cast<uint8_t>((hi & 3) + kFastStep[lo][egLow_]);
      if (shift & 4) shift = 4;
      if (!shift) shift = egOdd_ ? 1 : 0;
    }
  }
  int env = op.env;
  int inc = 0;
  if (restart && hi == 0x0f) env = 0;
  const bool off = (op.env & 0x1f8) == 0x1f8;
  if (op.stage != kAttack && !restart && off) env = 0x1ff;
  switch (op.stage) {
    case kAttack:
      if (op.env == 0) op.stage = kDecay;
      else if (op.key && shift > 0 && hi != 0x0f) inc = ~int(op.env) >> (4 - shift);
      break;
    case kDecay:
      if ((op.env >> 4) == op.sl) op.stage = kSustain;
      else if (!off && !restart && shift > 0) inc = 1 << (shift - 1);
      break;
    default:
      if (!off && !restart && shift > 0) inc = 1 << (shift - 1);
      break;
  }
  op.env = static_cast<uint16_t>((env + inc) & 0x1ff);
  if (restart) op.stage = kAttack;
  if (!op.key) op.stage = kRelease;
}

uint16_t Chip::phaseUpdate(Operator& op, int ch) {
  uint32_t step = op.step;
  if (op.vib) {
    const Channel& c = chans_[ch];
    int range = (c.fnum >> 7) & 7;
    if (!(vibPos_ & 3)) range = 0;
    else if (vibPos_ & 1) range >>= 1;
    range >>= vibShift_;
    if (vibPos_ & 4) range = -range;
    const uint32_t f = static_cast<uint16_t>(c.fnum + range);
    step = ((((f << c.block) >> 1)) * op.mult) >> 1;
  }
  const uint16_t ph = static_cast<uint16_t>((op.phase >> 9) & 0x3ff);
  if (op.resetPhase) op.phase = 0;
  op.phase = (op.phase + step) & 0x7ffff;
  return ph;
}

int16_t Chip::computeSample() {
  int32_t mix = 0;
  for (int slot = 0; slot < 18; ++slot) {
    Operator& op = ops_[slot];
    const int ch = channelOfSlot(slot);
    const Channel& c = chans_[ch];
    const bool carrier = isCarrierSlot(slot);
    const bool drumPair = rhythm_ && (ch == 7 || ch == 8);
    if (!carrier) {
      op.fbMod = c.fb ? static_cast<int16_t>((op.prevOut + op.out) >> (9 - c.fb)) : 0;
      op.prevOut = op.out;
    }
    envelopeUpdate(op, ch);
    // envelopeUpdate kept the attenuation of this sample in levelOut below.
    uint16_t ph = phaseUpdate(op, ch);
    const uint32_t noise = noise_;
    if (slot == 13) {
      hhBit2_ = (ph >> 2) & 1;
      hhBit3_ = (ph >> 3) & 1;
      hhBit7_ = (ph >> 7) & 1;
      hhBit8_ = (ph >> 8) & 1;
    }
    if (slot == 17 && rhythm_) {
      tcBit3_ = (ph >> 3) & 1;
      tcBit5_ = (ph >> 5) & 1;
    }
    if (rhythm_) {
      const bool x = (hhBit2_ ^ hhBit7_) | (hhBit3_ ^ tcBit5_) | (tcBit3_ ^ tcBit5_);
      if (slot == 13) ph = static_cast<uint16_t>((x << 9) | ((x ^ (noise & 1)) ? 0xd0 : 0x34));
      else if (slot == 16) ph = static_cast<uint16_t>((hhBit8_ << 9) | ((hhBit8_ ^ (noise & 1)) << 8));
      else if (slot == 17) ph = static_cast<uint16_t>((x << 9) | 0x80);
    }
    noise_ = (noise >> 1) | ((((noise >> 14) ^ noise) & 1) << 22);
    int16_t modIn = 0;
    if (!carrier) {
      if (!drumPair) modIn = op.fbMod;
    } else if (!drumPair && !c.additive) {
      modIn = ops_[slot - 3].out;
    }
    uint8_t wave = waveEnable_ ? op.wave : 0;
    op.out = waveOut(wave, static_cast<uint16_t>(ph + modIn), op.levelOut);
    if (slot == 14) {
      // The mix is taken here, before the last three carriers of this sample.
      for (int k = 0; k < 9; ++k) {
        const int m = (k / 3) * 6 + k % 3;
        const int16_t carOut = k >= 6 ? lateCarrier_[k - 6] : ops_[m + 3].out;
        int32_t chOut;
        if (rhythm_ && k == 6) chOut = 2 * carOut;
        else if (rhythm_ && k >= 7) chOut = 2 * (ops_[m].out + carOut);
        else chOut = chans_[k].additive ? ops_[m].out + carOut : carOut;
        mix += static_cast<int16_t>(chOut);
      }
    }
  }
  for (int k = 0; k < 3; ++k) lateCarrier_[k] = ops_[15 + k].out;
  // The second bank of the OPL3-style core clocks the noise generator too.
  for (int k = 0; k < 18; ++k) {
    const uint32_t n = noise_;
    noise_ = (n >> 1) | ((((n >> 14) ^ n) & 1) << 22);
  }
  advanceCounters();
  return dacStep(mix);
}

void Chip::advanceCounters() {
  if ((lfoTimer_ & 0x3f) == 0x3f) tremPos_ = static_cast<uint16_t>((tremPos_ + 1) % 210);
  tremolo_ = static_cast<uint8_t>((tremPos_ < 105 ? tremPos_ : 210 - tremPos_) >> tremShift_);
  if ((lfoTimer_ & 0x3ff) == 0x3ff) vibPos_ = (vibPos_ + 1) & 7;
  ++lfoTimer_;
  if (egOdd_) {
    uint8_t s = 0;
    while (s < 13 && ((egCounter_ >> s) & 1) == 0) ++s;
    egAdd_ = s > 12 ? 0 : static_cast<uint8_t>(s + 1);
    egLow_ = static_cast<uint8_t>(egCounter_ & 3);
    egCounter_ = (egCounter_ + 1) & 0xfffffffffull;
  }
  egOdd_ = !egOdd_;
  ++position_;
}

void Chip::timerEvents() {
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    while (t.running && t.nextOverflow <= position_) {
      if (!t.masked) flags_ |= (i == 0 ? 0x40 : 0x20);
      if (i == 0 && csm_) {
        for (int s = 0; s < 18; ++s) keyOn(s, 4);
        csmRelease_ = position_ + 1;
      }
      t.nextOverflow += uint64_t(256 - t.preset) * (i == 0 ? 4 : 16);
    }
  }
  if (csmRelease_ && csmRelease_ <= position_) {
    for (int s = 0; s < 18; ++s) keyOff(s, 4);
    csmRelease_ = 0;
  }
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
  for (size_t i = 0; i < count; ++i) {
    timerEvents();
    out[i] = computeSample();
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
  position_ = end;
}

}  // namespace opl2
