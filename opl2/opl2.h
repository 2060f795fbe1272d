// Our emulation of the Yamaha YM3812 (OPL2) FM synthesis chip with its YM3014B DAC.
//
// The chip owns no clock: the host writes registers between samples and asks for samples.
// One sample is 72 master clocks of 3,579,545 Hz (about 49,716 Hz, `kSampleRate`). Output is
// signed 16-bit mono after the DAC's 10.3 floating-point step, which is what a YM3812 sends
// out of its serial port.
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
#pragma once

#include <cstddef>
#include <cstdint>

namespace opl2 {

constexpr uint32_t kMasterClockHz = 3579545;
constexpr uint32_t kClocksPerSample = 72;
// The rate WAV files are labelled with (the true rate is 49,715.9 Hz).
constexpr uint32_t kSampleRate = 49716;

// The YM3014B step: the 16-bit mix is sent as a 10-bit mantissa with a 3-bit exponent, so a
// value of magnitude 512 or more loses its low bits (rounding towards minus infinity).
constexpr int16_t dacStep(int32_t v) {
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  int e = 0;
  while (e < 6 && ((v >> e) < -512 || (v >> e) > 511)) ++e;
  return static_cast<int16_t>((v >> e) * (1 << e));
}

class Chip {
 public:
  Chip() { reset(); }

  // Back to the power-on state: all registers 0, every envelope silent, phases and internal
  // counters at their start values, timers stopped, status clear.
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
  // Sample index of the next overflow that will change the status, or UINT64_MAX.
  uint64_t nextTimerEvent() const;

  // Renders the next `count` samples (after the DAC step) into `out`.
  void render(int16_t* out, size_t count);

  // Moves time on by `count` samples without synthesising: registers and timers stay exact
  // (so a host polling the status sees what a real card gives), but envelopes, phases and
  // LFOs stand still. For headless runs that do not want audio.
  void skip(uint64_t count);

  // Number of samples rendered or skipped since reset: the index of the next sample.
  uint64_t samplePosition() const { return position_; }

  // The raw register bank as last written (the chip has no register read-back; for tests
  // and tools).
  uint8_t reg(uint8_t r) const { return regs_[r]; }

 private:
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
    uint8_t stage;         // EnvStage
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
    uint8_t ksn;       // key-scale number 0..15
    uint8_t fbShift;   // feedback: (prev + out) >> fbShift, 0 when feedback is off
    bool additive;
  };

  void writeOperator(int slot, uint8_t base, uint8_t value);
  void writeChannel(int ch, uint8_t base, uint8_t value);
  void writeRhythm(uint8_t value);
  void updateChannelFrequency(int ch);
  void updateOperatorStep(int slot);
  void updateOperatorLevel(int slot);
  void updateOperatorRates(int slot);
  void updateOperatorWave(int slot);
  void renderSpan(int16_t* out, size_t count);
  void rhythmChannels(int32_t& mix, const uint8_t* shiftRow, uint32_t noiseAtStart,
                      uint32_t tremolo, uint32_t vibPos);
  void timerEvents();
  void catchUpNoise();
  uint64_t nextEvent() const;

  Operator ops_[18];
  Channel chans_[9];
  uint8_t regs_[256];

  uint64_t position_;
  // LFO and envelope clocks, all driven by the sample count.
  uint32_t lfoTimer_;   // sample counter for the LFOs (wraps)
  uint16_t tremPos_;    // 0..209
  uint8_t tremolo_;     // tremolo attenuation for the current sample
  uint8_t vibPos_;      // 0..7
  uint8_t tremShift_;   // 4 shallow, 2 deep
  uint8_t vibShift_;    // 1 shallow, 0 deep
  uint64_t egCounter_;  // 36-bit envelope counter
  bool egOdd_;          // the slow envelope rates step only on odd samples
  uint8_t egAdd_;       // lowest-set-bit position + 1 of the counter (0: none in 13 bits)
  uint8_t egLow_;       // low two bits of the counter
  uint32_t noise_;      // 23-bit noise LFSR, clocked once per slot (36 a sample)
  uint64_t noiseLag_;   // samples the LFSR has yet to catch up on (it runs only for drums)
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
  uint8_t flags_;  // 0x40 timer 1, 0x20 timer 2
  uint64_t csmRelease_;  // sample index at which the CSM key is released (0: none)
};

}  // namespace opl2
