// Our emulation of the Yamaha YM3812 (OPL2) FM synthesis chip with its YM3014B DAC.
//
// The chip owns no clock: the host writes registers between samples and asks for samples.
// One sample is 72 master clocks of 3,579,545 Hz (about 49,716 Hz, `kSampleRate`). Output is
// signed 16-bit mono after the DAC's 10.3 floating-point step (dac.h), which is what a YM3812
// sends out of its serial port.
//
// Typical use:
//   opl2::Chip chip;                 // power-on state
//   chip.write(0x20, 0x01); ...      // register writes act before the next sample
//   int16_t buf[512];
//   chip.render(buf, 512);           // the next 512 samples
//
// Timers count in chip samples, as the real chip derives them from its master clock: a timer-1
// step is 4 samples (288 clocks, 80.46 us, the manual's "80 us"), a timer-2 step 16 samples
// (321.8 us). A timer's first step comes 4 (16) samples after the sample at which it is
// started, so timer 1 with preset T overflows (256 - T) * 4 samples after its start.
//
// Rendering never allocates; a Chip is a few kilobytes and can be copied.
//
// Channels, one at a time. The chip computes every channel whatever the host listens to; a
// mute mask only leaves muted channels out of the mix, before the clip and the DAC step, so
// the chip's state never depends on it and a channel unmuted comes back exactly. Each
// channel's share of the mix (its operators' outputs as they enter the sum, before the clip
// and the DAC; in rhythm mode channel 6 is the bass drum, 7 hi-hat and snare, 8 tom and
// cymbal) can be had beside the mix, for scopes and stems, at no cost to a render that does
// not ask for it:
//   opl2::ChannelOutputs scopes;                  // a null buffer: that channel not wanted
//   for (int c = 0; c < opl2::kChannels; ++c) scopes.ch[c] = chanBuf[c];
//   chip.setMuted(0x001);                         // channel 0 left out of the mix
//   chip.render(buf, 512, scopes);                // the mix, and all nine channels
// A channel's value is at most 16,336 in magnitude, so it never clips alone: a stem of
// channel c (the output of the mix with only c unmuted) is dacStep() of its values, and the
// mix of a mask is dacStep() of the sum of its unmuted channels' values, sample for sample.
//
// The code, in the order a sample flows through it (each file keeps beside its code the
// hardware facts that code relies on, checked sample for sample against the golden renders):
//   tables.*        the ROM tables (log-sine, exponent) and the envelope's step table
//   registers.cpp   register writes into the operators' and channels' working values
//   clocks.h        the LFOs and the envelope counter
//   envelope.h      one operator's envelope for one sample; phase.h its phase and output
//   sample_path.cpp the per-sample path: every slot, sample after sample, as the chip runs
//   block_path.cpp  the same output in blocks of up to 256 samples, stage by stage
//   vector_path.*   the block path's carriers, chain inputs and DAC step eight samples at a
//                   time (AVX2)
//   wide_path.cpp   its carriers and plain modulators 32 samples at a time, the ROM tables in
//                   registers (AVX-512)
//   dac.h           the DAC's floating-point step
//   timers.cpp      timers, status and the CSM pulse; chip.cpp the render loop and the paths
//   opl2_c.*        the C interface for other programs (docs/opl2-library.md)
#pragma once

#include <cstddef>
#include <cstdint>

#include "opl2/chip_state.h"
#include "opl2/dac.h"

namespace opl2 {

constexpr uint32_t kMasterClockHz = 3579545;
constexpr uint32_t kClocksPerSample = 72;
// The rate WAV files are labelled with (the true rate is 49,715.9 Hz).
constexpr uint32_t kSampleRate = 49716;

constexpr int kChannels = 9;
// The mute mask with every channel muted.
constexpr uint16_t kAllChannels = (1u << kChannels) - 1;

// Where a render puts each channel's values (see above): channel c's into ch[c], one for
// each sample rendered, nowhere where ch[c] is null.
struct ChannelOutputs {
  int16_t* ch[kChannels] = {};
  // Each buffer moved on by `n` samples, for rendering on after them.
  void advance(size_t n) {
    for (int16_t*& p : ch)
      if (p) p += n;
  }
};

// How the chip works out its samples. Every path gives the same output, sample for sample.
enum class Path : uint8_t {
  kSample,  // every slot stepped sample by sample, in the chip's order: the reference
  kBlock,   // blocks of up to 256 samples, each stage of a channel over the block at once
  kVector,  // the block path with its carriers and phases in AVX2, the carriers in AVX-512
            // where the processor has it (kBlock where it has neither)
};

// The path a Chip takes unless told otherwise: kVector where the processor has AVX2, else
// kBlock. In the environment, OPL2_NO_AVX2 keeps to kBlock and OPL2_PER_SAMPLE to kSample;
// OPL2_NO_AVX512 keeps kVector to its AVX2 loops.
Path defaultPath();

class Chip {
 public:
  explicit Chip(Path path = defaultPath()) {
    setPath(path);
    reset();
  }

  // Back to the power-on state: all registers 0, every envelope silent, phases and internal
  // counters at their start values, timers stopped, status clear. The path stays.
  void reset();

  // Writes register `reg`. Takes effect from the next rendered sample.
  void write(uint8_t reg, uint8_t value);

  // The status byte as read from the address port: bit 7 IRQ (a flag is set), bit 6 timer 1
  // overflowed, bit 5 timer 2 overflowed; bits 1-2 read 1 on a YM3812 (bits 0-4: 0x06).
  // Reflects every timer overflow up to and including the next sample's index.
  uint8_t status() const { return statusAt(position_); }
  // The status as it stands at sample `index` (>= samplePosition() - 1), for hosts whose
  // reads fall between samples: overflows at samples after `index` are not yet seen.
  uint8_t statusAt(uint64_t index) const;

  // Renders the next `count` samples (after the DAC step) into `out`.
  void render(int16_t* out, size_t count) { renderWith(out, count, nullptr); }
  // The same, and each wanted channel's values into `channels`. `out` may be null when only
  // the channels are wanted.
  void render(int16_t* out, size_t count, const ChannelOutputs& channels) {
    renderWith(out, count, &channels);
  }

  // The channels left out of the mix: bit c mutes channel c (bits above 8 are ignored).
  // Takes effect from the next sample; reset() keeps it, as it keeps the path.
  void setMuted(uint16_t mask) { audible_ = static_cast<uint16_t>(~mask & kAllChannels); }
  uint16_t muted() const { return static_cast<uint16_t>(~audible_ & kAllChannels); }

  // Moves time on by `count` samples without synthesising: registers and timers stay exact
  // (so a host polling the status sees what a real card gives), but envelopes, phases and
  // LFOs stand still. For headless runs that do not want audio.
  void skip(uint64_t count);

  // Number of samples rendered or skipped since reset: the index of the next sample.
  uint64_t samplePosition() const { return position_; }

  // Takes effect from the next sample. kVector on a processor without AVX2 becomes kBlock.
  void setPath(Path path);
  Path path() const { return path_; }

 private:
  void writeOperator(int slot, uint8_t base, uint8_t value);
  void writeChannel(int ch, uint8_t base, uint8_t value);
  void writeRhythm(uint8_t value);
  void updateChannelFrequency(int ch);
  void updateOperatorStep(int slot);
  void updateOperatorLevel(int slot);
  void updateOperatorRates(int slot);
  void updateOperatorWave(int slot);

  void renderWith(int16_t* out, size_t count, const ChannelOutputs* channels);
  // Renders `count` samples between timer events on the chosen path; `out` and `chan` (null
  // for none) point at the span's first sample.
  void renderSpan(int16_t* out, size_t count, ChannelOutputs* chan);
  void renderSamples(int16_t* out, size_t count, ChannelOutputs* chan);
  void renderBlocks(int16_t* out, size_t count, ChannelOutputs* chan, bool vector);
  // The bass drum, hi-hat and snare, tom and cymbal (channels 6, 7, 8) for one sample: each
  // channel's value into `drums`.
  void rhythmSample(int32_t* drums, const uint8_t* shiftRow, uint32_t noiseAtStart,
                    uint32_t tremolo, uint32_t vibPos);
  void timerEvents();
  void startTimers(uint8_t control);  // register 0x04
  void catchUpNoise();
  uint64_t nextEvent() const;

  Operator ops_[18];
  Channel chans_[9];

  uint64_t position_;
  // LFO and envelope clocks, all driven by the sample count.
  uint32_t lfoTimer_;     // sample counter for the LFOs (wraps)
  uint16_t tremPos_;      // 0..209
  uint8_t tremolo_;       // tremolo attenuation for the current sample
  uint8_t vibPos_;        // 0..7
  uint8_t tremShift_;     // 4 shallow, 2 deep
  uint8_t vibShift_;      // 1 shallow, 0 deep
  uint64_t egCounter_;    // 36-bit envelope counter
  bool egOdd_;            // the slow envelope rates step only on odd samples
  uint8_t egAdd_;         // lowest-set-bit position + 1 of the counter (0: none in 13 bits)
  uint8_t egLow_;         // low two bits of the counter
  uint32_t noise_;        // 23-bit noise LFSR, clocked once per slot (36 a sample)
  uint64_t noiseLag_;     // samples the LFSR has yet to catch up on (it runs only for drums)
  bool tcBit3_, tcBit5_;  // cymbal phase bits kept from the previous sample
  bool rhythm_;
  bool waveEnable_;
  bool nts_;
  bool csm_;

  // Timers.
  struct Timer {
    bool running;
    bool masked;
    uint8_t preset;
    uint64_t nextOverflow;  // sample index of the next overflow while running
  };
  Timer timers_[2];
  uint8_t flags_;        // 0x40 timer 1, 0x20 timer 2
  uint64_t csmRelease_;  // sample index at which the CSM key is released (0: none)

  Path path_;
  uint16_t audible_ = kAllChannels;  // the channels the mix takes
};

}  // namespace opl2
