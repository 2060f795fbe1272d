// Documented YM3812 behaviour that the golden renders do not cover: waveform-select enable,
// timers and status, CSM, pitch, the DAC step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "opl2/bench/song_stream.h"
#include "opl2/dac.h"
#include "opl2/opl2.h"
#include "opl2/opl2_c.h"
#include "opl2/reglog.h"

namespace {

using opl2::Chip;

std::vector<int16_t> render(Chip& chip, size_t n) {
  std::vector<int16_t> v(n);
  chip.render(v.data(), n);
  return v;
}

// Channel 0 as a single carrier at full level: AR 15, sustained, the modulator silent.
void carrierNote(Chip& chip, uint8_t wave, uint16_t fnum, uint8_t block, uint8_t mult = 1) {
  chip.write(0x20, 0x00);
  chip.write(0x40, 0x3f);
  chip.write(0x23, static_cast<uint8_t>(0x20 | mult));
  chip.write(0x43, 0x00);
  chip.write(0x63, 0xf0);
  chip.write(0x83, 0x0f);
  chip.write(0xe3, wave);
  chip.write(0xc0, 0x00);
  chip.write(0xa0, fnum & 0xff);
  chip.write(0xb0, static_cast<uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
}

TEST(Waveforms, SelectDisabledForcesSineAndEnabledHonoursTheRegister) {
  Chip sine;
  sine.write(0x01, 0x20);
  carrierNote(sine, 0, 0x244, 4);
  const auto ref = render(sine, 4000);

  Chip off;  // WSE stays 0: the half-sine request is not honoured
  carrierNote(off, 1, 0x244, 4);
  EXPECT_EQ(render(off, 4000), ref);

  Chip on;
  on.write(0x01, 0x20);
  carrierNote(on, 1, 0x244, 4);
  const auto half = render(on, 4000);
  EXPECT_NE(half, ref);
  for (int16_t s : half) ASSERT_GE(s, 0) << "half-sine has no negative half";

  // Clearing WSE later returns the operator to sine at once.
  on.write(0x01, 0x00);
  const auto after = render(on, 2000);
  EXPECT_LT(*std::min_element(after.begin(), after.end()), -4000);
}

// Pitch from positive-going zero crossings over two seconds.
double measureHz(uint16_t fnum, uint8_t block) {
  Chip chip;
  chip.write(0x01, 0x20);
  carrierNote(chip, 0, fnum, block);
  const auto v = render(chip, 2 * opl2::kSampleRate + 200);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 101; i < v.size(); ++i) {
    if (v[i - 1] < 0 && v[i] >= 0) {
      const double t = double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]);
      if (first < 0) first = t;
      else ++crossings;
      last = t;
    }
  }
  const double fs = double(opl2::kMasterClockHz) / opl2::kClocksPerSample;
  return crossings * fs / (last - first);
}

TEST(Pitch, FollowsFnumTimesTwoToTheBlock) {
  const double fs = double(opl2::kMasterClockHz) / opl2::kClocksPerSample;
  struct Case {
    uint16_t fnum;
    uint8_t block;
  };
  for (Case c : {Case{0x244, 4}, Case{0x241, 4}, Case{0x159, 5}, Case{0x3ff, 2}}) {
    const double want = c.fnum * std::ldexp(1.0, c.block) * fs / 1048576.0;
    EXPECT_NEAR(measureHz(c.fnum, c.block), want, want * 0.001) << std::hex << c.fnum;
  }
  // The A above middle C: F-number 0x244 at block 4.
  EXPECT_NEAR(measureHz(0x244, 4), 440.0, 0.44);
}

constexpr uint64_t kT1Step = 4, kT2Step = 16;  // samples per timer step

TEST(Timers, OverflowAfterPresetStepsAndSetBothFlags) {
  struct Case {
    uint8_t preset;
    int timer;
  };
  for (Case c : {Case{0xff, 1}, Case{0x80, 1}, Case{0x00, 1}, Case{0xff, 2}, Case{0x40, 2}}) {
    Chip chip;
    const uint8_t presetReg = c.timer == 1 ? 0x02 : 0x03;
    chip.write(presetReg, c.preset);
    chip.write(0x04, c.timer == 1 ? 0x21 : 0x42);  // start it, mask the other
    const uint64_t due = uint64_t(256 - c.preset) * (c.timer == 1 ? kT1Step : kT2Step);
    chip.skip(due - 1);
    EXPECT_EQ(chip.status() & 0xe0, 0x00) << "preset " << int(c.preset);
    chip.skip(1);
    EXPECT_EQ(chip.status() & 0xe0, c.timer == 1 ? 0xc0 : 0xa0) << "preset " << int(c.preset);
  }
  // (256 - T) steps of 288 master clocks: the manual's 80 us and 320 us.
  EXPECT_NEAR(kT1Step * opl2::kClocksPerSample * 1e6 / opl2::kMasterClockHz, 80.0, 0.5);
  EXPECT_NEAR(kT2Step * opl2::kClocksPerSample * 1e6 / opl2::kMasterClockHz, 320.0, 2.0);
}

TEST(Timers, RenderingAndSkippingAgree) {
  Chip a, b;
  for (Chip* c : {&a, &b}) {
    c->write(0x02, 0xf0);
    c->write(0x04, 0x01);
  }
  for (uint64_t n : {1u, 7u, 63u, 64u, 65u, 300u}) {
    std::vector<int16_t> buf(n);
    a.render(buf.data(), n);
    b.skip(n);
    EXPECT_EQ(a.status(), b.status()) << "after " << a.samplePosition();
    a.write(0x04, 0x80);
    b.write(0x04, 0x80);
  }
}

TEST(Timers, DetectionSequenceAndFlagReset) {
  Chip chip;
  chip.write(0x04, 0x60);
  chip.write(0x04, 0x80);
  EXPECT_EQ(chip.status() & 0xe0, 0x00);
  EXPECT_EQ(chip.status() & 0x1f, 0x06) << "YM3812 low status bits";
  chip.write(0x02, 0xff);
  chip.write(0x04, 0x21);
  chip.skip(700);  // about one display frame (14.3 ms)
  EXPECT_EQ(chip.status() & 0xe0, 0xc0);

  // IRQ reset clears the flags but leaves the timer running and the start bits alone.
  chip.write(0x04, 0x80);
  EXPECT_EQ(chip.status() & 0xe0, 0x00);
  chip.skip(kT1Step);
  EXPECT_EQ(chip.status() & 0xe0, 0xc0);

  // A masked timer sets no flag; stopping a timer keeps it from overflowing.
  chip.write(0x04, 0x60);
  chip.write(0x04, 0x80);
  chip.skip(10000);
  EXPECT_EQ(chip.status() & 0xe0, 0x00);
  chip.write(0x04, 0x00);
  chip.skip(10000);
  EXPECT_EQ(chip.status() & 0xe0, 0x00);
}

TEST(Csm, TimerOneOverflowKeysEveryChannel) {
  Chip chip;
  chip.write(0x01, 0x20);
  carrierNote(chip, 0, 0x244, 4);
  chip.write(0x83, 0x05);  // slow release, so the keyed note rings on
  chip.write(0xb0, 0x12);  // key off
  render(chip, 2000);      // let it fall silent
  chip.write(0x08, 0x80);
  chip.write(0x02, 0x00);
  chip.write(0x04, 0x01);
  const uint64_t due = 256 * kT1Step;
  const auto before = render(chip, due);
  for (int16_t s : before) ASSERT_TRUE(s == 0 || s == -1) << "silent until the overflow";
  const auto after = render(chip, 200);
  EXPECT_GT(*std::max_element(after.begin(), after.begin() + 100), 1000);

  // Without CSM the same overflow keys nothing.
  Chip plain;
  plain.write(0x01, 0x20);
  carrierNote(plain, 0, 0x244, 4);
  plain.write(0xb0, 0x12);
  render(plain, 2000);
  plain.write(0x02, 0x00);
  plain.write(0x04, 0x01);
  const auto rest = render(plain, due + 200);
  for (int16_t s : rest) ASSERT_TRUE(s == 0 || s == -1);
}

// The step as the DAC's data sheet states it: the smallest exponent that fits the mantissa.
int16_t dacByDefinition(int32_t v) {
  v = std::clamp(v, -32768, 32767);
  int e = 0;
  while (e < 6 && ((v >> e) < -512 || (v >> e) > 511)) ++e;
  return static_cast<int16_t>((v >> e) * (1 << e));
}

TEST(Dac, TenBitMantissaThreeBitExponent) {
  struct Case {
    int32_t in;
    int16_t out;
  };
  for (Case c : {Case{0, 0}, Case{511, 511}, Case{-512, -512}, Case{512, 512}, Case{513, 512},
                 Case{-513, -514}, Case{-4085, -4088}, Case{4084, 4080}, Case{32767, 32704},
                 Case{40000, 32704}, Case{-40000, -32768}}) {
    EXPECT_EQ(opl2::dacStep(c.in), c.out) << c.in;
  }
  // The chip's branch-free form against the definition, over every mix the nine channels
  // can give and past the clip on both sides.
  for (int32_t v = -80000; v <= 80000; ++v) ASSERT_EQ(opl2::dacStep(v), dacByDefinition(v)) << v;
}

TEST(Chip, ResetReturnsToPowerOn) {
  Chip a;
  a.write(0x01, 0x20);
  carrierNote(a, 2, 0x1a0, 5);
  render(a, 500);
  a.reset();
  Chip b;
  carrierNote(a, 0, 0x244, 3);
  carrierNote(b, 0, 0x244, 3);
  EXPECT_EQ(render(a, 3000), render(b, 3000));
  EXPECT_LT(sizeof(Chip), 4096u) << "chip state should stay a few kilobytes";
}

// The chip renders in blocks that it cuts itself (at most 256 samples, at every vibrato step)
// and that the host cuts with every write; no cut may show in the output. A song-like stream
// (feedback, additive, all waveforms, tremolo, vibrato, percussive decays, frequent key-ons),
// then the same with the drums playing, rendered in whole spans and in spans of 1 to 700.
TEST(Chip, OutputDoesNotDependOnHowTheHostSplitsTheRendering) {
  opl2::RegLog log = opl2bench::songStream(4.0);
  for (bool drums : {false, true}) {
    if (drums) {
      for (opl2::RegWrite& w : log.writes)
        if (w.reg == 0xbd) w.value = 0xff;  // rhythm mode, every drum keyed, deep AM and VIB
    }
    Chip whole;
    std::vector<int16_t> expected;
    opl2::renderRegLog(log, whole, expected);

    Chip pieces;
    std::vector<int16_t> got(log.sampleCount);
    uint32_t rng = 7;
    uint64_t at = 0;
    size_t next = 0;
    while (at < log.sampleCount) {
      while (next < log.writes.size() && log.writes[next].sample == at) {
        pieces.write(log.writes[next].reg, log.writes[next].value);
        ++next;
      }
      rng = rng * 1103515245u + 12345u;
      uint64_t n = 1 + (rng >> 16) % ((rng >> 30) ? 700 : 3);
      uint64_t limit = next < log.writes.size() ? log.writes[next].sample : log.sampleCount;
      if (limit > log.sampleCount) limit = log.sampleCount;
      if (n > limit - at) n = limit - at;
      pieces.render(got.data() + at, n);
      at += n;
    }
    ASSERT_EQ(got.size(), expected.size());
    size_t first = 0;
    while (first < got.size() && got[first] == expected[first]) ++first;
    EXPECT_EQ(first, got.size()) << (drums ? "with drums: " : "") << "first difference at sample "
                                 << first;
  }
}

}  // namespace

namespace {

// The song-like stream with the drums playing: rhythm mode on, drum keys changing with every
// note of channel 6, tremolo and vibrato depth switching, now and then out of rhythm mode and
// back; in its last second the CSM pulse of timer 1 keys every slot each 64 samples.
opl2::RegLog drumStream(const opl2::RegLog& song) {
  opl2::RegLog log;
  log.sampleCount = song.sampleCount;
  const uint64_t csmAt = song.sampleCount - opl2::kSampleRate;
  unsigned k = 0;
  bool csm = false;
  for (const opl2::RegWrite& w : song.writes) {
    if (!csm && w.sample >= csmAt) {
      for (auto [reg, value] :
           {std::pair<uint8_t, uint8_t>{0x08, 0xc0}, {0x02, 0xf0}, {0x04, 0x01}})
        log.writes.push_back({w.sample, reg, value});
      csm = true;
    }
    log.writes.push_back(w);
    if (w.reg == 0xb6) {
      ++k;
      const uint8_t rhythm = k % 16 == 15 ? 0x00 : 0x20;
      const uint8_t depth = (k & 2) ? 0xc0 : (k & 4) ? 0x80 : 0x00;
      log.writes.push_back(
          {w.sample, 0xbd, static_cast<uint8_t>(depth | rhythm | ((k * 11) & 0x1f))});
    }
  }
  return log;
}

}  // namespace

// The per-sample path states what the chip does; the block and vector paths must give the
// very same samples, with the host cutting the rendering at every write.
TEST(Paths, BlockAndVectorGiveThePerSampleOutput) {
  const opl2::RegLog song = opl2bench::songStream(4.0);
  const opl2::RegLog drums = drumStream(song);
  for (const opl2::RegLog* log : {&song, &drums}) {
    SCOPED_TRACE(log == &song ? "melodic" : "drums and CSM");
    std::vector<int16_t> reference;
    Chip perSample(opl2::Path::kSample);
    opl2::renderRegLog(*log, perSample, reference);
    for (opl2::Path path : {opl2::Path::kBlock, opl2::Path::kVector}) {
      Chip chip(path);
      std::vector<int16_t> got;
      opl2::renderRegLog(*log, chip, got);
      ASSERT_EQ(got.size(), reference.size());
      size_t first = 0;
      while (first < got.size() && got[first] == reference[first]) ++first;
      EXPECT_EQ(first, got.size())
          << "path " << int(chip.path()) << ": first difference at sample " << first;
    }
  }
}

// The vector path works a carrier's output out from the ROM tables rather than reading the
// folded output table (where the processor has AVX-512): every waveform, FM and additive, at
// every total level (down into the capped silence, with KSL and tremolo on top), the phases
// driven all round by a loud modulator, on channels 0 and 7 (its carrier reaches the mix late).
TEST(Paths, EveryWaveformAndLevelOfACarrierAsPerSample) {
  opl2::RegLog log;
  uint64_t at = 0;
  auto put = [&](uint8_t reg, uint8_t value) { log.writes.push_back({at, reg, value}); };
  put(0x01, 0x20);
  put(0xbd, 0xc0);
  for (int ch : {0, 7}) {
    const uint8_t m = static_cast<uint8_t>(8 * (ch / 3) + ch % 3), k = m + 3;
    put(0x20 + m, 0x01);
    put(0x40 + m, 0x08);
    put(0x60 + m, 0xf0);
    put(0x80 + m, 0x0f);
    put(0x20 + k, 0xa2);  // tremolo, sustained, MULT 2
    put(0x60 + k, 0xf0);
    put(0x80 + k, 0x0f);
    put(0xa0 + ch, 0x81);
    put(0xb0 + ch, 0x3d);  // key on, block 7, F-number 0x181
    for (uint8_t wave = 0; wave < 4; ++wave) {
      put(0xe0 + k, wave);
      for (uint8_t con = 0; con < 2; ++con) {
        put(0xc0 + ch, con);
        for (uint8_t tl = 0; tl < 64; ++tl) {
          put(0x40 + k, static_cast<uint8_t>((tl & 1) << 7 | tl));  // KSL 3 on every other
          at += 300;
        }
      }
    }
    put(0xb0 + ch, 0x00);
  }
  log.sampleCount = at;
  Chip perSample(opl2::Path::kSample), vector(opl2::Path::kVector);
  std::vector<int16_t> reference, got;
  opl2::renderRegLog(log, perSample, reference);
  opl2::renderRegLog(log, vector, got);
  ASSERT_EQ(got.size(), reference.size());
  size_t first = 0;
  while (first < got.size() && got[first] == reference[first]) ++first;
  EXPECT_EQ(first, got.size()) << "first difference at sample " << first;
}

// A modulator that sounds nothing (its attenuation capped) still gives the carrier its sign,
// -1 in the negative half of the sine, and with feedback that sign moves its own phase at the
// start of each half. The block paths work such a modulator out without its chain: every
// wave, with and without feedback, at pitches down to a phase that stands still on the start
// of a half, the modulator falling silent straight from a sounding level (its total level
// written up while its envelope has decayed) and sounding again.
TEST(Paths, SilentModulatorsAsPerSample) {
  struct Pitch {
    uint16_t fnum;
    uint8_t block, mult;
  };
  constexpr Pitch kPitches[] = {{0, 0, 1},     {1, 0, 0},     {3, 0, 1},
                                {0x155, 0, 1}, {0x200, 3, 2}, {0x3ff, 7, 15}};
  opl2::RegLog log;
  uint64_t at = 0;
  auto put = [&](uint8_t reg, uint8_t value) { log.writes.push_back({at, reg, value}); };
  put(0x01, 0x20);
  for (int ch : {0, 4}) {
    const uint8_t m = static_cast<uint8_t>(8 * (ch / 3) + ch % 3), k = m + 3;
    put(0x60 + k, 0xf0);
    put(0x80 + k, 0x0f);
    put(0x20 + k, 0x21);  // the carrier sustained, MULT 1
    for (const Pitch& p : kPitches) {
      put(0x20 + m, static_cast<uint8_t>(0x20 | p.mult));
      put(0x60 + m, 0xf9);  // a decay through the levels, down to silence
      put(0x80 + m, 0xf3);
      put(0xa0 + ch, p.fnum & 0xff);
      for (uint8_t wave = 0; wave < 4; ++wave) {
        put(0xe0 + m, wave);
        for (uint8_t fb : {0, 1, 7}) {
          put(0xc0 + ch, static_cast<uint8_t>(fb << 1));
          put(0xb0 + ch, static_cast<uint8_t>(0x20 | (p.block << 2) | (p.fnum >> 8)));
          for (int toggle = 0; toggle < 24; ++toggle) {
            put(0x40 + m, (toggle & 1) ? 0x3f : 0x00);
            at += 300;
          }
          put(0xb0 + ch, 0x00);
          at += 40;
        }
      }
    }
  }
  log.sampleCount = at;
  std::vector<int16_t> reference;
  Chip perSample(opl2::Path::kSample);
  opl2::renderRegLog(log, perSample, reference);
  for (opl2::Path path : {opl2::Path::kBlock, opl2::Path::kVector}) {
    Chip chip(path);
    std::vector<int16_t> got;
    opl2::renderRegLog(log, chip, got);
    ASSERT_EQ(got.size(), reference.size());
    size_t first = 0;
    while (first < got.size() && got[first] == reference[first]) ++first;
    EXPECT_EQ(first, got.size()) << "path " << int(chip.path()) << ": first difference at sample "
                                 << first;
  }
}

// The envelope counter starts from reset with no step before it: a slow attack keyed on at
// the first sample takes its steps on the odd samples the counter picks from there on, as
// the per-sample path does, for each of the rates' places in the counter.
TEST(Paths, SlowAttacksFromResetAsPerSample) {
  for (uint8_t ar = 1; ar < 12; ++ar) {
    SCOPED_TRACE(testing::Message() << "AR " << int(ar));
    opl2::RegLog log;
    for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x23, 0x21},
                              {0x43, 0x00},
                              {0x63, static_cast<uint8_t>(ar << 4 | 0x4)},
                              {0x83, 0x0f},
                              {0xa0, 0x41},
                              {0xb0, 0x32}})
      log.writes.push_back({0, reg, value});
    log.sampleCount = 3000;
    std::vector<int16_t> reference, got;
    Chip perSample(opl2::Path::kSample), vector(opl2::Path::kVector);
    opl2::renderRegLog(log, perSample, reference);
    opl2::renderRegLog(log, vector, got);
    EXPECT_EQ(got, reference);
  }
}

TEST(Paths, ChosenByTheEnvironmentOrTheChip) {
  unsetenv("OPL2_PER_SAMPLE");
  const opl2::Path fastest = opl2::defaultPath();
  EXPECT_NE(fastest, opl2::Path::kSample);
  setenv("OPL2_PER_SAMPLE", "1", 1);
  EXPECT_EQ(Chip().path(), opl2::Path::kSample);
  unsetenv("OPL2_PER_SAMPLE");
  EXPECT_EQ(Chip().path(), fastest);
  Chip chip(opl2::Path::kBlock);
  EXPECT_EQ(chip.path(), opl2::Path::kBlock);
  chip.reset();
  EXPECT_EQ(chip.path(), opl2::Path::kBlock) << "reset keeps the path";
  // Asking for the vector path gets it only where the processor has AVX2.
  chip.setPath(opl2::Path::kVector);
  EXPECT_EQ(chip.path(), fastest);
}

namespace {

// Each channel's values and the mix of a log played on `chip`, the mute mask changed to
// masks[k] at the k-th write (masks empty: the mask left as it is). `mix` null: not rendered.
struct Played {
  std::vector<int16_t> mix;
  std::vector<int16_t> ch[opl2::kChannels];
};
Played play(const opl2::RegLog& log, Chip& chip, bool withMix, const std::vector<uint16_t>& masks) {
  Played p;
  p.mix.resize(log.sampleCount);
  for (auto& c : p.ch) c.resize(log.sampleCount);
  opl2::ChannelOutputs outs;
  for (int c = 0; c < opl2::kChannels; ++c) outs.ch[c] = p.ch[c].data();
  uint64_t at = 0;
  auto renderTo = [&](uint64_t to) {
    chip.render(withMix ? p.mix.data() + at : nullptr, to - at, outs);
    outs.advance(to - at);
    at = to;
  };
  for (size_t k = 0; k < log.writes.size(); ++k) {
    if (log.writes[k].sample > at) renderTo(log.writes[k].sample);
    chip.write(log.writes[k].reg, log.writes[k].value);
    if (!masks.empty()) chip.setMuted(masks[k % masks.size()]);
  }
  renderTo(log.sampleCount);
  return p;
}

int16_t mixOf(const Played& p, size_t i, uint16_t muted) {
  int32_t sum = 0;
  for (int c = 0; c < opl2::kChannels; ++c)
    if (!(muted >> c & 1)) sum += p.ch[c][i];
  return opl2::dacStep(sum);
}

}  // namespace

// Every path hands out the per-sample path's channel values; the mix of any mask is the DAC
// step of its unmuted channels' sum, a solo is the DAC step of that channel alone, and a mask
// changed with every write (so channels go silent and come back mid-note) changes nothing but
// the mix.
TEST(Channels, MuteMaskAndChannelValuesOnEveryPath) {
  const opl2::RegLog song = opl2bench::songStream(3.0);
  const opl2::RegLog drums = drumStream(song);
  std::vector<uint16_t> masks;
  for (uint32_t k = 0, r = 1; k < 61; ++k) masks.push_back((r = r * 1103515245u + 12345u) >> 20);
  for (const opl2::RegLog* log : {&song, &drums}) {
    SCOPED_TRACE(log == &song ? "melodic" : "drums and CSM");
    Chip perSample(opl2::Path::kSample);
    const Played ref = play(*log, perSample, true, {});
    int32_t loudest = 0;
    for (size_t i = 0; i < ref.mix.size(); ++i) {
      ASSERT_EQ(ref.mix[i], mixOf(ref, i, 0)) << "sample " << i;
      for (const auto& c : ref.ch) loudest = std::max(loudest, std::abs(int32_t(c[i])));
    }
    EXPECT_GT(loudest, 4084) << "the stream should have an additive or drum channel";
    for (opl2::Path path : {opl2::Path::kSample, opl2::Path::kBlock, opl2::Path::kVector}) {
      SCOPED_TRACE("path " + std::to_string(int(path)));
      Chip chip(path);
      const Played got = play(*log, chip, true, masks);
      for (int c = 0; c < opl2::kChannels; ++c) ASSERT_EQ(got.ch[c], ref.ch[c]) << "channel " << c;
      for (size_t i = 0, k = 0; i < got.mix.size(); ++i) {
        while (k < log->writes.size() && log->writes[k].sample <= i) ++k;
        const uint16_t muted = k ? masks[(k - 1) % masks.size()] : 0;
        ASSERT_EQ(got.mix[i], mixOf(ref, i, muted)) << "sample " << i << " muted " << muted;
      }
      // Solos as a stem export takes them, with no channel values asked for.
      for (int c : {0, 4, 6, 7, 8}) {
        Chip solo(path);
        solo.setMuted(opl2::kAllChannels & ~(1u << c));
        std::vector<int16_t> stem;
        opl2::renderRegLog(*log, solo, stem);
        std::vector<int16_t> want(ref.ch[c].size());
        for (size_t i = 0; i < want.size(); ++i) want[i] = opl2::dacStep(ref.ch[c][i]);
        ASSERT_EQ(stem, want) << "solo of channel " << c;
      }
    }
  }
  // Where the DAC step is the identity (every value and every sum below 512) the solos add up
  // to the mix; elsewhere only the sum of the values does.
  Chip quiet;
  quiet.write(0x20, 0x01);
  quiet.write(0x23, 0x01);
  quiet.write(0x40, 0x3f);
  quiet.write(0xc0, 0x01);
  for (uint8_t ch : {0, 1}) {
    quiet.write(static_cast<uint8_t>(0x43 + ch), 0x28);  // the carrier at -30 dB
    quiet.write(static_cast<uint8_t>(0x63 + ch), 0xf0);
    quiet.write(static_cast<uint8_t>(0x23 + ch), 0x21);
    quiet.write(static_cast<uint8_t>(0xa0 + ch), 0x44);
    quiet.write(static_cast<uint8_t>(0xb0 + ch), static_cast<uint8_t>(0x31 + 4 * ch));
  }
  std::vector<int16_t> mix(2000), c0(2000), c1(2000);
  opl2::ChannelOutputs outs;
  outs.ch[0] = c0.data();
  outs.ch[1] = c1.data();
  quiet.render(mix.data(), mix.size(), outs);
  for (size_t i = 0; i < mix.size(); ++i) {
    ASSERT_LT(std::abs(c0[i]) + std::abs(c1[i]), 512);
    ASSERT_EQ(mix[i], opl2::dacStep(c0[i]) + opl2::dacStep(c1[i]));
  }
  EXPECT_NE(*std::max_element(c1.begin(), c1.end()), 0);
}

TEST(Channels, MaskKeptByResetAndReadBack) {
  Chip chip;
  EXPECT_EQ(chip.muted(), 0);
  chip.setMuted(0xfe01);
  EXPECT_EQ(chip.muted(), 0x001) << "bits above channel 8 ignored";
  chip.reset();
  EXPECT_EQ(chip.muted(), 0x001);
}

// The C interface is the chip behind a handle: the same samples, channels, mask, status.
TEST(CInterface, GivesWhatTheChipGives) {
  const opl2::RegLog log = opl2bench::songStream(0.5);
  opl2_chip* handle = opl2_create();
  ASSERT_NE(handle, nullptr);
  opl2_set_muted(handle, 0x104);
  EXPECT_EQ(opl2_muted(handle), 0x104);
  Chip chip;
  chip.setMuted(0x104);
  Played want = play(log, chip, true, {});
  std::vector<int16_t> mix(log.sampleCount), ch(log.sampleCount);
  int16_t* channels[OPL2_CHANNELS] = {};
  channels[8] = ch.data();
  uint64_t at = 0;
  for (const opl2::RegWrite& w : log.writes) {
    opl2_render_channels(handle, mix.data() + at, w.sample - at, channels);
    channels[8] += w.sample - at;
    at = w.sample;
    opl2_write(handle, w.reg, w.value);
  }
  opl2_render_channels(handle, mix.data() + at, log.sampleCount - at, nullptr);
  EXPECT_EQ(mix, want.mix);
  EXPECT_TRUE(std::equal(ch.begin(), ch.begin() + at, want.ch[8].begin()));
  EXPECT_EQ(opl2_sample_position(handle), log.sampleCount);
  EXPECT_EQ(opl2_dac(-40000), opl2::dacStep(-40000));

  opl2_reset(handle);
  EXPECT_EQ(opl2_sample_position(handle), 0u);
  EXPECT_EQ(opl2_muted(handle), 0x104) << "reset keeps the mask";
  opl2_write(handle, 0x02, 0xff);  // timer 1 overflows 4 samples after its start
  opl2_write(handle, 0x04, 0x01);
  EXPECT_EQ(opl2_status(handle), 0x06);
  int16_t four[4];
  opl2_render(handle, four, 4);
  EXPECT_EQ(opl2_status(handle), 0xc6);
  opl2_destroy(handle);
  opl2_destroy(nullptr);
}
