// The per-sample path: every slot stepped one sample at a time, in the chip's own order. It
// is the plain statement of what the block path (block_path.cpp) computes faster, and takes
// the short spans that the host's write bursts cut. Facts it relies on, each checked sample
// for sample against the golden renders:
// - Per sample the 18 slots run in offset order (modulators of a group of three channels,
//   then their carriers).
// - The mix is taken after slot 14: the carriers of channels 6-8 enter it one sample late.
// - Tremolo and the envelope clock advance at the end of a sample; a depth change written
//   before sample n first shows in sample n + 1. Vibrato depth acts at once.
// - The noise generator is clocked once per slot of the OPL3-style core, 36 times a sample;
//   the hi-hat, snare and cymbal read it at their own slots.
#include "opl2/clocks.h"
#include "opl2/dac.h"
#include "opl2/envelope.h"
#include "opl2/opl2.h"
#include "opl2/phase.h"
#include "opl2/tables.h"

namespace opl2 {
namespace {

// One sample of the first `channels` melodic channels, slot by slot: each channel's value
// into v[].
inline void melodicSample(Operator* ops, const Channel* chans, const uint8_t* row, uint32_t trem,
                          uint32_t vibPos, uint32_t vibShift, const int16_t* outTable, int channels,
                          int32_t* v) {
  for (int ch = 0; ch < channels; ++ch) {
    Operator& m = ops[kModSlot[ch]];
    Operator& k = ops[kModSlot[ch] + 3];
    const Channel& c = chans[ch];
    const int32_t fb = c.fbShift ? (m.prevOut + m.out) >> c.fbShift : 0;
    m.prevOut = m.out;
    uint32_t att;
    bool rs = envelopeStep(m, row, trem, att);
    uint32_t ph = phaseStep(m, c, rs, vibPos, vibShift);
    m.out = operatorOut(m.wave, outTable, ph + static_cast<uint32_t>(fb), att);
    const int32_t before = k.out;
    rs = envelopeStep(k, row, trem, att);
    ph = phaseStep(k, c, rs, vibPos, vibShift);
    k.out =
        operatorOut(k.wave, outTable, ph + (c.additive ? 0u : static_cast<uint32_t>(m.out)), att);
    // The carriers of channels 6-8 enter the mix a sample late.
    v[ch] = (c.additive ? m.out : 0) + (ch >= 6 ? before : k.out);
  }
}

}  // namespace

void Chip::renderSamples(int16_t* out, size_t count, ChannelOutputs* chan) {
  const Tables& t = tables();
  // In rhythm mode channels 6-8 are the drums.
  const int melodic = rhythm_ ? 6 : 9;
  // Only the drums hear the noise generator; it catches up with the samples it missed.
  if (rhythm_) catchUpNoise();
  else noiseLag_ += count;
  for (size_t i = 0; i < count; ++i) {
    // This sample's clocks: the envelope's step row, tremolo and vibrato.
    const uint8_t* row = t.shift[egOdd_][egAdd_][egLow_];
    int32_t v[kChannels];
    melodicSample(ops_, chans_, row, tremolo_, vibPos_, vibShift_, t.out, melodic, v);
    if (rhythm_) {
      rhythmSample(v + 6, row, noise_, tremolo_, vibPos_);
      noise_ = noiseAfterSample(noise_);
    }
    int32_t mix = 0;
    for (int ch = 0; ch < kChannels; ++ch) mix += (audible_ >> ch & 1) ? v[ch] : 0;
    if (out) out[i] = dacStep(mix);
    if (chan)
      for (int ch = 0; ch < kChannels; ++ch)
        if (chan->ch[ch]) chan->ch[ch][i] = static_cast<int16_t>(v[ch]);

    // The clocks move on. The envelope counter steps after each odd sample; the rows of an
    // odd sample and the even one after it come from the same counter state.
    if (egOdd_) {
      egAdd_ = static_cast<uint8_t>(egLowestBitOf(egCounter_));
      egLow_ = static_cast<uint8_t>(egCounter_ & 3);
      egCounter_ = (egCounter_ + 1) & kEgCounterMask;
    }
    egOdd_ = !egOdd_;
    // The tremolo value is worked out after each sample for the next.
    if (lfoTimer_ % kTremoloSamples == kTremoloSamples - 1)
      tremPos_ = static_cast<uint16_t>(nextTremoloPosition(tremPos_));
    tremolo_ = static_cast<uint8_t>(tremoloAt(tremPos_, tremShift_));
    if (lfoTimer_ % kVibratoSamples == kVibratoSamples - 1) vibPos_ = (vibPos_ + 1) & 7;
    ++lfoTimer_;
  }
  position_ += count;
  if (chan) chan->advance(count);
}

// Channels 6-8 in rhythm mode, slot by slot in the chip's order (12 to 17): the hi-hat,
// snare and cymbal take their phases from each other and from the noise generator as it
// stands at their own slot.
void Chip::rhythmSample(int32_t* drums, const uint8_t* row, uint32_t noise, uint32_t trem,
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
  drums[0] = 2 * bdC.out;
  drums[1] = 2 * (hh.out + sd.out);
  drums[2] = 2 * (tt.out + tc.out);

  // Slot 15: bass drum carrier.
  rs = envelopeStep(bdC, row, trem, att);
  ph = phaseStep(bdC, c6, rs, vp, vs);
  bdC.out =
      operatorOut(bdC.wave, t.out, ph + (c6.additive ? 0u : static_cast<uint32_t>(bdM.out)), att);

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

}  // namespace opl2
