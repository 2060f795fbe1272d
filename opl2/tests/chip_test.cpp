// Documented YM3812 behaviour that the golden renders do not cover: waveform-select enable,
// timers and status, CSM, pitch, the DAC step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "opl2/bench/song_stream.h"
#include "opl2/dac.h"
#include "opl2/opl2.h"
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
  struct Case { uint16_t fnum; uint8_t block; };
  for (Case c : {Case{0x244, 4}, Case{0x241, 4}, Case{0x159, 5}, Case{0x3ff, 2}}) {
    const double want = c.fnum * std::ldexp(1.0, c.block) * fs / 1048576.0;
    EXPECT_NEAR(measureHz(c.fnum, c.block), want, want * 0.001) << std::hex << c.fnum;
  }
  // The A above middle C: F-number 0x244 at block 4.
  EXPECT_NEAR(measureHz(0x244, 4), 440.0, 0.44);
}

constexpr uint64_t kT1Step = 4, kT2Step = 16;  // samples per timer step

TEST(Timers, OverflowAfterPresetStepsAndSetBothFlags) {
  struct Case { uint8_t preset; int timer; };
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

TEST(Dac, TenBitMantissaThreeBitExponent) {
  struct Case { int32_t in; int16_t out; };
  for (Case c : {Case{0, 0}, Case{511, 511}, Case{-512, -512}, Case{512, 512}, Case{513, 512},
                 Case{-513, -514}, Case{-4085, -4088}, Case{4084, 4080}, Case{32767, 32704},
                 Case{40000, 32704}, Case{-40000, -32768}}) {
    EXPECT_EQ(opl2::dacStep(c.in), c.out) << c.in;
  }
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
    EXPECT_EQ(first, got.size()) << (drums ? "with drums: " : "") << "first difference at sample " << first;
  }
}

}  // namespace
