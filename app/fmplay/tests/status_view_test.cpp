// The live display's lines: laid out for narrow terminals without cutting a number, channels
// numbered as the song notation numbers them, file names that cannot steer the terminal.
#include "app/fmplay/status_view.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fmplay {
namespace {

TEST(StatusView, LinesFitTheWidthWithEveryNumberWhole) {
  StatusView v;
  v.fileName = "a-rather-long-module-name-from-a-collection.bin";
  v.track = 12;
  v.tracks = 345;
  v.tick.orderPosition = 50;
  v.tick.pattern = 127;
  v.tick.row = 63;
  v.tick.speed = 255;
  v.tick.passes = 1000000;
  v.heardNs = 123456'000'000'000ull;
  v.fading = v.paused = true;
  v.about = {"\"Ice Waltz on the Frozen Lake at Midnight\"", "by Ada W.", "(Floes)", "2026-12-21"};
  // --watch's line on the last save: one line, cut to the width.
  v.notice = "tune.song:3:7: error: expected a row number 0 to 63, found `C-4` (and 2 more faults)";
  for (int width : {80, 40, 24})
    for (bool utf8 : {true, false}) {
      SCOPED_TRACE(std::to_string(width) + (utf8 ? " utf8" : " ascii"));
      std::string all;
      for (const auto& line : statusLines(v, utf8, width)) {
        EXPECT_LE(displayWidth(line), width) << line;
        all += line + "\n";
      }
      for (const char* whole : {"12/345", "position 50", "pattern 127", "row 63", "speed 255",
                                "pass 1000001", "2057:36.0", "fading", "paused", "channel 0",
                                "channel 8", "q quit", "by Ada W.", "(Floes)", "2026-12-21"})
        EXPECT_NE(all.find(whole), std::string::npos) << whole << " in\n" << all;
      EXPECT_EQ(all.find("channel 9"), std::string::npos);
      EXPECT_NE(all.find("a-rather-long"), std::string::npos);
      EXPECT_NE(all.find("\"Ice Waltz on the"), std::string::npos);
      EXPECT_NE(all.find("\ntune.song:3:7: error: "), std::string::npos) << all;
    }
  // Where it fits, each part of the display is one line: name, place, time, nine channels, the
  // keys in two.
  v.fileName = "song.bin";
  v.about.clear();
  v.notice.clear();
  EXPECT_EQ(statusLines(v, true, 80).size(), 14u);
  // With the song's pass known, the progress line beside the time: "0:41 / 3:37  pass 2  [...]".
  v.passNs = 217'000'000'000;
  v.inPassNs = 41'500'000'000;
  const auto lines = statusLines(v, false, 80);
  ASSERT_EQ(lines.size(), 15u);
  const auto bar = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("0:41 / 3:37", 0) == 0;
  });
  ASSERT_NE(bar, lines.end());
  EXPECT_EQ(bar->rfind("0:41 / 3:37  pass 1000001  [=========-", 0), 0u) << *bar;
  EXPECT_EQ(bar->find("=-"), 27 + 9u) << *bar;  // 41.5 of 217 s of the bar's 51 cells: 9
  EXPECT_EQ(displayWidth(*bar), 80);
  EXPECT_EQ(statusLines(v, true, 80).front(), "fmplay  12/345  song.bin");
}

// On the way to a place far from every snapshot, a line under the name says how far the run
// has come, from where it set out; none once it is there.
TEST(StatusView, AFarSeekShowsHowFarItHasCome) {
  StatusView v;
  v.fileName = "song.bin";
  v.seekingFromNs = 217'000'000'000;
  v.seekingToNs = 3600'000'000'000;
  const auto shown = [&] {
    std::string all;
    for (const auto& line : statusLines(v, false, 80)) all += line + "\n";
    return all;
  };
  for (const auto& [heardNs, line] : {std::pair<uint64_t, const char*>{217'000'000'000, "0%"},
                                      {1000'000'000'000, "23%"},
                                      {3600'000'000'000, "100%"}}) {
    v.heardNs = heardNs;
    EXPECT_NE(shown().find(std::string("\nseeking 60:00.0  ") + line + " of the way\n"),
              std::string::npos)
        << shown();
  }
  v.seekingToNs = 0;
  EXPECT_EQ(shown().find("seeking"), std::string::npos);
}

TEST(StatusView, ControlCharactersOfFileNamesAreEscaped) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"song.bin", "song.bin"},
      {"sn\xc3\xb6.bin", "sn\xc3\xb6.bin"},  // UTF-8 stays
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"tab\there\n", "tab\\x09here\\x0a"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},    // a C1 control, as UTF-8
      {"bad \xff\xc3", "bad \\xff\\xc3"},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(escapeName(c.name), c.shown) << c.name;
  StatusView v;
  v.fileName = "x\x1b]0;title\x07.bin";
  EXPECT_EQ(trackLine(v), "fmplay  x\\x1b]0;title\\x07.bin");
}

// Columns as the terminal counts them: a wide character takes two, a combining mark none, so a
// name in Japanese is cut to the width and the block does not wrap and drift down.
TEST(StatusView, WideAndCombiningCharactersTakeTheColumnsATerminalGivesThem) {
  const struct {
    const char* text;
    int columns;
  } cases[] = {{"abc", 3},          {"\u96ea\u306e\u591c", 6}, {"e\u0301te\u0301", 3},
               {"\U0001F3B5 x", 4}, {"\uFF21\uFF22", 4},       {"\xff\x80", 2}};
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.columns) << c.text;
  StatusView v;
  v.fileName =
      "\u51ac\u306e\u5915\u66ae\u308c\u306b\u964d\u308b\u96ea\u306e\u6b4c"
      "\u3068\u661f\u3068\u6708\u3068\u96ea\u306e\u591c.bin";
  for (int width : {80, 40, 24}) {
    const auto lines = statusLines(v, true, width);
    for (const auto& line : lines) EXPECT_LE(displayWidth(line), width) << line;
    EXPECT_EQ(lines.front().rfind("fmplay  \u51ac\u306e", 0), 0u) << lines.front();
  }
}

}  // namespace
}  // namespace fmplay

// The summary's and the video's lengths round to their last place and carry into the minute:
// a length just short of one is never shown as "0:60".
TEST(StatusView, LengthsRoundAndCarryIntoTheMinute) {
  const struct {
    uint64_t ns;
    int decimals;
    const char* text;
  } cases[] = {
      {0, 3, "0:00.000"},
      {217230000000, 3, "3:37.230"},
      {59999600000, 3, "1:00.000"},
      {119999900000, 3, "2:00.000"},
      {59999400000, 3, "0:59.999"},
      {1868000000, 1, "0:01.9"},
      {3598ull * 1000000000 / 60, 1, "1:00.0"},
      {3596ull * 1000000000 / 60, 1, "0:59.9"},
      {36000000000000, 1, "600:00.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fmplay::formatLength(c.ns, c.decimals), c.text) << c.ns << " ns";
}
