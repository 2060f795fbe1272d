#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/export/register_log.h"
#include "app/export/tests/vgm_reader.h"
#include "app/export/vgm_loop.h"
#include "app/export/vgm_writer.h"
#include "opl2/reglog.h"

namespace exporters {
namespace {

TEST(RegisterLog, LinesAreDecimalTimeAndLowercaseHex) {
  RegisterLogWriter log;
  log.add(0, 0x01, 0x20);
  log.add(54925493, 0xB0, 0x3F);
  log.add(18446744073709551615u, 0xFF, 0x00);
  EXPECT_EQ(log.text(), "0 01 20\n54925493 b0 3f\n18446744073709551615 ff 00\n");
  // The chip's reader gives the writes back as they went in.
  std::vector<RegisterWrite> back;
  std::string error;
  ASSERT_TRUE(opl2::parseNsLog(log.text(), back, error)) << error;
  EXPECT_EQ(back, (std::vector<RegisterWrite>{
                      {0, 0x01, 0x20}, {54925493, 0xB0, 0x3F}, {18446744073709551615u, 0xFF, 0}}));
}

std::vector<uint8_t> buildAndRead(const VgmWriter& w, uint64_t endNs, std::optional<uint64_t> loop,
                                  VgmFile& f, const Gd3Info& tag = {}) {
  std::vector<uint8_t> bytes = w.build(endNs, loop, tag);
  std::string error;
  auto r = readVgm(bytes, error);
  EXPECT_TRUE(r) << error;
  if (r) f = *r;
  return bytes;
}

TEST(VgmWriter, HeaderFieldsOfA151File) {
  VgmWriter w;
  w.add(1000, 0x01, 0x20);
  VgmFile f;
  Gd3Info tag;
  tag.trackName = "song.mod";
  auto bytes = buildAndRead(w, 2'000'000'000, std::nullopt, f, tag);
  EXPECT_EQ(f.version, 0x151u);
  EXPECT_EQ(f.ym3812Clock, 3579545u);
  EXPECT_EQ(f.dataOffset, 0x80u - 0x34u);
  EXPECT_EQ(f.totalSamples, 88200u);
  EXPECT_EQ(f.endSample, 88200u);
  EXPECT_EQ(f.loopOffset, 0u);
  EXPECT_EQ(f.loopSamples, 0u);
  EXPECT_EQ(f.eofOffset + 4, bytes.size());
  ASSERT_EQ(f.gd3.size(), 11u);
  EXPECT_EQ(f.gd3[0], "song.mod");
  // The first command follows the header directly: the write at sample 0.
  EXPECT_EQ(bytes[0x80], 0x5A);
  EXPECT_EQ(bytes[0x81], 0x01);
  EXPECT_EQ(bytes[0x82], 0x20);
}

TEST(VgmWriter, WaitsKeepEveryWriteOnItsSample) {
  // Gaps that take each wait command: short (1 to 16), a 60 Hz and a 50 Hz frame, a plain
  // 16-bit wait and one longer than 16 bits.
  const uint64_t gaps[] = {0, 1, 16, 17, 735, 882, 1000, 65535, 65536, 200000, 3};
  VgmWriter w;
  std::vector<VgmFile::Write> expected;
  uint64_t sample = 0;
  for (size_t i = 0; i < std::size(gaps); ++i) {
    sample += gaps[i];
    // A time inside the sample, so that rounding down is what places it.
    const uint64_t t = (sample * 1'000'000'000 + 44099) / 44100 + 5000;
    ASSERT_EQ(vgmSampleAt(t), sample);
    w.add(t, static_cast<uint8_t>(0xA0 + i), static_cast<uint8_t>(i));
    expected.push_back({sample, static_cast<uint8_t>(0xA0 + i), static_cast<uint8_t>(i)});
  }
  VgmFile f;
  auto bytes = buildAndRead(w, w.writes().back().timeNs + 1, std::nullopt, f);
  EXPECT_EQ(f.writes, expected);
  EXPECT_EQ(f.totalSamples, sample);
  // The one-byte frame waits were used.
  const std::vector<uint8_t> frame60 = {0x62, 0x5A, 0xA4}, frame50 = {0x63, 0x5A, 0xA5};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), frame60.begin(), frame60.end()), bytes.end());
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), frame50.begin(), frame50.end()), bytes.end());
}

TEST(VgmWriter, SamplesDoNotDriftOverAnHour) {
  VgmWriter w;
  for (uint64_t k = 1; k <= 65536; ++k) w.add(k * 54925493, 0xB0, 0);
  VgmFile f;
  buildAndRead(w, 3600'000'000'000, std::nullopt, f);
  ASSERT_EQ(f.writes.size(), 65536u);
  EXPECT_EQ(f.writes.back().sample, 65536ull * 54925493 * 44100 / 1'000'000'000);
  EXPECT_EQ(f.totalSamples, 3600u * 44100);
}

TEST(VgmWriter, LoopPointSplitsAWaitAndCoversToTheEnd) {
  // Writes that leave the registers as they were, so that every loop below is seamless.
  VgmWriter w;
  w.add(0, 0x01, 0x00);
  w.add(1'000'000'000, 0x01, 0x00);  // sample 44100
  w.add(3'000'000'000, 0x01, 0x00);  // sample 132300
  VgmFile f;
  buildAndRead(w, 4'000'000'000, 2'000'000'000, f);  // loop at sample 88200, between writes
  ASSERT_TRUE(f.loopSample);
  EXPECT_EQ(*f.loopSample, 88200u);
  EXPECT_EQ(f.loopWrite, 2u);
  EXPECT_EQ(f.loopSamples, 176400u - 88200u);
  EXPECT_EQ(f.writes[2].sample, 132300u);

  // A loop point at a write's time comes before that write.
  buildAndRead(w, 4'000'000'000, 1'000'000'000, f);
  EXPECT_EQ(f.loopWrite, 1u);
  EXPECT_EQ(f.loopSamples, 176400u - 44100u);

  // At the start of the stream.
  buildAndRead(w, 4'000'000'000, 0, f);
  EXPECT_EQ(f.loopWrite, 0u);
  EXPECT_EQ(f.loopSamples, 176400u);

  // A loop point at the very end would loop nothing: no loop.
  buildAndRead(w, 4'000'000'000, 4'000'000'000, f);
  EXPECT_EQ(f.loopOffset, 0u);
  EXPECT_FALSE(f.loopSample);
}

TEST(VgmWriter, Gd3TextsAreUtf16) {
  VgmWriter w;
  VgmFile f;
  Gd3Info tag;
  tag.trackName = "m\xC3\xBCsik \xF0\x9F\x8E\xB5.mod";  // ü and a note outside the BMP
  tag.converter = "fmplay";
  tag.notes = "bad \xFF byte";
  auto bytes = buildAndRead(w, 0, std::nullopt, f, tag);
  ASSERT_EQ(f.gd3.size(), 11u);
  EXPECT_EQ(f.gd3[0], tag.trackName);
  EXPECT_EQ(f.gd3[1], "");
  EXPECT_EQ(f.gd3[4], "IBM PC with an OPL2 (YM3812) card");
  EXPECT_EQ(f.gd3[9], "fmplay");
  EXPECT_EQ(f.gd3[10], "bad \xEF\xBF\xBD byte");
  // The UTF-16 of U+1F3B5 is a surrogate pair.
  const std::vector<uint8_t> pair = {0x3C, 0xD8, 0xB5, 0xDF};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), pair.begin(), pair.end()), bytes.end());
}

TEST(VgmWriter, EarlierTimesAreTakenAtThePreviousWrite) {
  VgmWriter w;
  w.add(2'000'000'000, 0x20, 1);
  w.add(1'000'000'000, 0x21, 2);
  VgmFile f;
  buildAndRead(w, 3'000'000'000, std::nullopt, f);
  ASSERT_EQ(f.writes.size(), 2u);
  EXPECT_EQ(f.writes[1].sample, 88200u);
}

TEST(VgmWriter, TheStreamEndsAtItsEndTimeAndLoopsOnlyWithoutASeam) {
  // A note held from 1 s on, its frequency rewritten at 2 s and 3 s.
  VgmWriter w;
  w.add(500'000'000, 0xA0, 0x98);
  w.add(1'000'000'000, 0xB0, 0x31);
  w.add(2'000'000'000, 0xA0, 0x98);
  w.add(3'000'000'000, 0xA0, 0x98);
  w.add(4'000'000'000, 0xB0, 0x11);  // at the end: left out, with what follows
  w.add(5'000'000'000, 0xB0, 0x31);
  VgmFile f;
  buildAndRead(w, 4'000'000'000, 1'500'000'000, f);
  EXPECT_EQ(f.writes.size(), 4u);
  EXPECT_EQ(f.totalSamples, 4u * 44100);
  ASSERT_TRUE(f.loopWrite);
  EXPECT_EQ(*f.loopWrite, 2u);
  EXPECT_EQ(loopSeam(f), "");

  // Looping back to before the note was struck would cut it: the stream gets no loop.
  buildAndRead(w, 4'000'000'000, 700'000'000, f);
  EXPECT_EQ(f.loopOffset, 0u);
  EXPECT_EQ(f.totalSamples, 4u * 44100);
}

TEST(VgmLoop, ARecordingLoopsItsLastPassOnceItHasCompletedTwo) {
  struct Case {
    const char* name;
    std::vector<uint64_t> returns;  // when play came back to a position of its pass
    VgmSpan span;                   // of a recording made to 900
    VgmSpan beforePass;             // of one that ends before a pass that begins at 1000
  };
  const Case cases[] = {
      {"no return", {}, {900, std::nullopt}, {1000, std::nullopt}},
      {"one return: the first pass cannot loop", {100}, {900, std::nullopt}, {1000, 100}},
      {"two", {100, 300}, {300, 100}, {1000, 300}},
      {"three: the last pass loops", {100, 300, 500}, {500, 300}, {1000, 500}},
      {"the last return at the end", {100, 300, 900}, {900, 300}, {1000, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A song of one row that jumps to itself: each tick after the first begins a pass.
    player::PlayerState s;
    s.playing = 0xFF;
    s.tickCountdown = s.speed = 1;
    vpcrun::PassTracker p;
    p.afterTick(s, 0);
    for (uint64_t t : c.returns) p.afterTick(s, t);
    ASSERT_EQ(p.passes(), c.returns.size());
    const VgmSpan a = loopSpan(p, 900), b = loopSpanBeforePass(p, 1000);
    EXPECT_EQ(a.endNs, c.span.endNs);
    EXPECT_EQ(a.loopStartNs, c.span.loopStartNs);
    EXPECT_EQ(b.endNs, c.beforePass.endNs);
    EXPECT_EQ(b.loopStartNs, c.beforePass.loopStartNs);
  }
}

}  // namespace
}  // namespace exporters
