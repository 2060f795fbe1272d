// The facts that the intro's song keeps, read from the compiled module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "songmodule/check.h"
#include "tools/songc/songanalysis.h"
#include "tools/songc/songnotation.h"

namespace sn = songnotation;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so the tests that index the
// bytes assert the size first.
std::vector<std::uint8_t> readBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SongFacts : public ::testing::Test {
 protected:
  // The module is read once for the whole suite and shared; m() hands it out as const, so no test
  // changes what the next one sees.
  static void SetUpTestSuite() {
    module_ = new std::vector<std::uint8_t>(readBytes(SNOW_SONG_MODULE));
  }
  static void TearDownTestSuite() { delete module_; }

  static const std::vector<std::uint8_t>& m() { return *module_; }
  // Instrument records are 12 bytes each and stand at the start of the module.
  static const std::uint8_t* record(int n) { return m().data() + n * 12; }
  // A pattern row is 18 bytes, two for each of nine channels: the note byte, then the effect byte.
  // Row 3 of channel 4 lies 3 * 18 + 4 * 2 = 62 bytes into its pattern.
  static const std::uint8_t* event(int pattern, int row, int channel) {
    return m().data() + player::kPatternDataOffset + pattern * player::kPatternBytes + row * 18 +
           channel * 2;
  }

  static std::vector<std::uint8_t>* module_;
};
std::vector<std::uint8_t>* SongFacts::module_ = nullptr;

constexpr int kPatterns = 11;

}  // namespace

TEST_F(SongFacts, SizeAndPatterns) {
  ASSERT_EQ(m().size(), 14259u);
  // Records and order list take 1587 bytes and leave 12672, which is 11 patterns of 64 * 18 = 1152
  // bytes.
  EXPECT_EQ((m().size() - player::kPatternDataOffset) / player::kPatternBytes, 11u);
  EXPECT_TRUE(songmodule::moduleFaults(m()).empty());
}

TEST_F(SongFacts, InstrumentRecords) {
  ASSERT_EQ(m().size(), 14259u);
  auto zero = [&](int n) {
    return std::all_of(record(n), record(n) + 12, [](std::uint8_t b) { return b == 0; });
  };
  for (int n = 0; n < 128; ++n) {
    bool holds = n <= 11 && n != 2;
    EXPECT_EQ(!zero(n), holds) << "record " << n;
  }
  // This list and the next together name the eleven records in use, so each of them has its last
  // byte checked.
  for (int n : {0, 1, 3, 4, 5, 6, 9}) EXPECT_EQ(record(n)[11], 0x77) << "record " << n;
  for (int n : {7, 8, 10, 11}) EXPECT_EQ(record(n)[11], 0x00) << "record " << n;
  for (int n = 0; n < 128; ++n) EXPECT_EQ(record(n)[8] & 1, n == 9 ? 1 : 0) << "record " << n;
  // The kick's carrier level: key-scale level 3 at attenuation 0, the value that the refresh
  // writes as 0x40.
  EXPECT_EQ(record(7)[2], 0xC0);
}

TEST_F(SongFacts, OrderList) {
  ASSERT_EQ(m().size(), 14259u);
  const std::vector<std::uint8_t> played = {0, 1, 2, 2, 3, 3, 4, 4, 3, 3, 5, 6,  7,  7, 8, 8,
                                            2, 4, 4, 3, 3, 4, 4, 5, 6, 7, 7, 10, 10, 8, 8, 9};
  const std::uint8_t* order = m().data() + player::kOrderListOffset;
  for (int i = 0; i < 32; ++i) EXPECT_EQ(order[i], played[i]) << "position " << i;
  // The 0xFF at position 32 sends play back to the start, so the entries after it are not reached.
  for (int i = 32; i < 50; ++i) EXPECT_EQ(order[i], 0xFF) << "position " << i;
  EXPECT_EQ(order[50], 17);
}

TEST_F(SongFacts, NoteAndEffectBytes) {
  ASSERT_EQ(m().size(), 14259u);
  std::set<int> changedTo;
  std::vector<std::string> breaks, speeds;
  for (int p = 0; p < kPatterns; ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 9; ++c) {
        const std::uint8_t note = event(p, r, c)[0], effect = event(p, r, c)[1];
        std::string where = "pattern " + std::to_string(p) + " row " + std::to_string(r) +
                            " channel " + std::to_string(c);
        EXPECT_TRUE(note <= 85 || note == 127 || note == 128) << where << ": note " << int(note);
        // Note byte 128 changes the channel's instrument and its second byte is the instrument
        // number, so it must skip the effect check: a change to instrument 2 would otherwise be
        // reported as a faulty effect.
        if (note == 128) {
          changedTo.insert(effect);
          continue;
        }
        bool allowed = effect == 0x00 || effect == 0x01 || (effect >= 0x12 && effect <= 0x18) ||
                       (effect >= 0x22 && effect <= 0x28) || (effect >= 0xB0 && effect <= 0xB8) ||
                       (effect >= 0xC0 && effect <= 0xCF) || effect == 0xF1 || effect == 0xF3;
        EXPECT_TRUE(allowed) << where << ": effect " << int(effect);
        if (effect == 0x01) breaks.push_back(where);
        if ((effect & 0xF0) == 0xF0) speeds.push_back(where + " " + std::to_string(effect));
      }
    }
  }
  EXPECT_EQ(changedTo, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
  ASSERT_EQ(breaks.size(), 1u);
  // rfind from position 0 matches only a prefix. The break on row 15 lets 16 rows of pattern 6
  // play, the number that the pass tests count with.
  EXPECT_EQ(breaks[0].rfind("pattern 6 row 15 ", 0), 0u) << breaks[0];
  ASSERT_EQ(speeds.size(), 2u);
  // The effect is written in decimal: 243 is 0xF3, which slows play to 4 ticks a row, and 241 is
  // 0xF1, which brings back 2. Rows 32 to 56 are the 25 slow ones.
  EXPECT_EQ(speeds[0].rfind("pattern 9 row 32 ", 0), 0u) << speeds[0];
  EXPECT_EQ(speeds[0].substr(speeds[0].size() - 3), "243");
  EXPECT_EQ(speeds[1].rfind("pattern 9 row 57 ", 0), 0u) << speeds[1];
  EXPECT_EQ(speeds[1].substr(speeds[1].size() - 3), "241");
}

// Pattern 9 is the last one played, so these nine changes, one a row from 48 to 56, put channel k
// back on instrument k for the next pass.
TEST_F(SongFacts, PatternNineGivesEveryChannelItsFirstInstrument) {
  ASSERT_EQ(m().size(), 14259u);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(event(9, 48 + k, k)[0], 128) << "channel " << k;
    EXPECT_EQ(event(9, 48 + k, k)[1], k) << "channel " << k;
    for (int c = 0; c < 9; ++c) {
      if (c != k) {
        EXPECT_NE(event(9, 48 + k, c)[0], 128) << "row " << 48 + k << " channel " << c;
      }
    }
  }
}

TEST_F(SongFacts, OnePassAndItsLoop) {
  ASSERT_EQ(m().size(), 14259u);
  sn::PassReport r = sn::analysePass(m());
  ASSERT_TRUE(r.loopsToStart);
  EXPECT_EQ(r.positions.size(), 32u);
  EXPECT_EQ(std::set<int>(r.patterns.begin(), r.patterns.end()).size(), 11u)
      << "every pattern is played";
  // 30 whole patterns and pattern 6 twice for 16 rows; 25 rows of pattern 9 at 4 ticks.
  EXPECT_EQ(r.rows, 30u * 64u + 2u * 16u);
  // 1952 rows at 2 ticks make 3904, and the 25 slow rows add 2 more each: 3954 ticks, about 18.2 a
  // second over 217 seconds.
  EXPECT_EQ(r.ticks, r.rows * 2u + 25u * 2u);
  EXPECT_NEAR(r.seconds, 217.0, 0.5);
  // The next pass begins as the first: instruments, levels, fine tune and speed.
  EXPECT_EQ(r.endSpeed, 2);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(r.endState[k], r.startState[k]) << "channel " << k;
  // Nothing plays what the notes do not say: no slide leaves the F-number's low byte, no fine
  // tune carries out of it, and no instrument change sounds a held note again.
  EXPECT_TRUE(r.slideWraps.empty()) << r.slideWraps.size();
  EXPECT_TRUE(r.tuneCarries.empty()) << r.tuneCarries.size();
  EXPECT_TRUE(r.resounds.empty()) << r.resounds.size();
}

// Channel 2 holds the empty record 2 at the start of every pass; it must take an instrument
// before its first note, and record 9 is never programmed.
TEST_F(SongFacts, NoNoteOnAnEmptyRecordAndNeverRecordNine) {
  ASSERT_EQ(m().size(), 14259u);
  sn::PassReport r = sn::analysePass(m());
  // Channel k starts on instrument k, the state that pattern 9 leaves behind.
  std::array<int, 9> held{0, 1, 2, 3, 4, 5, 6, 7, 8};
  auto empty = [&](int n) {
    return std::all_of(record(n), record(n) + 12, [](std::uint8_t b) { return b == 0; });
  };
  // The held instruments are not reset between passes, so the second pass starts from what the
  // first one left and checks the step across the loop too.
  for (int pass = 0; pass < 2; ++pass) {
    for (int pattern : r.patterns) {
      // Pattern 6 breaks off at row 15, so its later rows must not count.
      int rows = pattern == 6 ? 16 : 64;
      for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < 9; ++c) {
          const std::uint8_t* e = event(pattern, row, c);
          if (e[0] == 128) {
            held[c] = e[1] & 0x7F;
            EXPECT_NE(held[c], 9);
          } else if (e[0] >= 1 && e[0] <= 97) {
            EXPECT_FALSE(empty(held[c]))
                << "pattern " << pattern << " row " << row << " channel " << c;
          }
        }
      }
    }
  }
}

TEST_F(SongFacts, SourceCompilesToTheModuleAndBack) {
  std::ifstream in(SNOW_SONG_SOURCE, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(sn::compile(text, SNOW_SONG_SOURCE), m());
  EXPECT_EQ(sn::compile(sn::decompile(m()), "decompiled"), m());
}
