// Register writes, decoded into the operators' and channels' working values at once so that
// the sample loops read no register fields. Waveform select (0x01 bit 5) is honoured as on
// the YM3812: with it clear every operator is a sine, whatever its 0xE0 register says; the
// register keeps its value.
#include <cstring>
#include <initializer_list>

#include "opl2/envelope.h"
#include "opl2/opl2.h"
#include "opl2/tables.h"

namespace opl2 {
namespace {

// Doubled multipliers: MULT 0 is one half.
constexpr uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key-scale attenuation by the F-number's top four bits, in 0.75 dB units, offset by 8 so
// that block 7 loses 8 (the table of the facts sheet); other blocks lose 8 more per block.
constexpr uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// KSL register value -> right shift of the 6 dB/octave attenuation (0 -> none at all).
constexpr uint8_t kKslShift[4] = {8, 1, 2, 0};

}  // namespace

void Chip::reset() {
  const Tables& t = tables();
  std::memset(ops_, 0, sizeof ops_);
  std::memset(chans_, 0, sizeof chans_);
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
    op.env = kEnvSilent;
    op.stage = kRelease;
    op.mult2 = kMult2[0];
    op.wave = t.wave[0];
    updateOperatorRates(s);
  }
}

void Chip::write(uint8_t r, uint8_t v) {
  switch (r & 0xe0) {
    case 0x00:
      switch (r) {
        case 0x01:
          waveEnable_ = (v & 0x20) != 0;
          for (int s = 0; s < 18; ++s) updateOperatorWave(s);
          break;
        case 0x02: timers_[0].preset = v; break;
        case 0x03: timers_[1].preset = v; break;
        case 0x04: startTimers(v); break;
        case 0x08:
          csm_ = (v & 0x80) != 0;
          nts_ = (v & 0x40) != 0;  // takes effect at the next frequency write, as on the chip
          break;
        default: break;
      }
      break;
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xe0: {
      const int slot = slotOfOffset(r & 0x1f);
      if (slot >= 0) writeOperator(slot, r & 0xe0, v);
      break;
    }
    case 0xa0:
    case 0xc0:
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
  const int mod = kModSlot[ch], car = mod + 3;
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
  struct Drum {
    uint8_t bit;
    int slot;
  };
  static constexpr Drum kDrums[] = {{0x10, 12}, {0x10, 15}, {0x01, 13},
                                    {0x08, 16}, {0x04, 14}, {0x02, 17}};
  for (const Drum& d : kDrums) {
    if (rhythm_ && (v & d.bit)) ops_[d.slot].key |= 2;
    else ops_[d.slot].key &= ~2;
  }
}

void Chip::updateChannelFrequency(int ch) {
  Channel& c = chans_[ch];
  c.ksn = static_cast<uint8_t>((c.block << 1) | ((c.fnum >> (nts_ ? 8 : 9)) & 1));
  const int mod = kModSlot[ch];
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

}  // namespace opl2
