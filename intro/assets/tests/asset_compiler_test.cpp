// The asset compiler refuses faulty sources with the place of the fault.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tools/assetc/asset_compiler.h"

namespace {

using assetc::AssetError;

// The text may have at most 38 characters: a longer one would wrap the unsigned subtraction and
// make the string constructor throw.
std::string line38(const std::string& s) { return s + std::string(38 - s.size(), ' '); }

std::string pagerSource(const std::string& line4) {
  std::string text;
  for (int i = 1; i <= 26; ++i) text += (i == 4 ? line38(line4) : line38("LINE")) + "\n";
  return text;
}

TEST(PagerConverter, MapsCharactersToTheirCodes) {
  // The space takes code 75 and '!' takes 81, the ASCII codes of K and Q, so those two letters
  // cannot be shown. The digit 7 is left out because it has no glyph either.
  assetc::Bytes b = assetc::compilePagerText(pagerSource("AZ !*+:0123456890"), "p.txt");
  ASSERT_EQ(b.size(), 988u);
  const uint8_t expected[] = {65, 90, 75, 81, 91,  92,  101, 104, 95,
                              94, 97, 98, 99, 100, 102, 103, 104};
  for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(b[3 * 38 + i], expected[i]) << i;
  EXPECT_EQ(b[3 * 38 + 37], 75);
}

TEST(PagerConverter, RefusesCharactersWithoutAGlyph) {
  struct Case {
    std::string line;
    int column;
    std::string says;
  };
  // Columns count from 1: the K of SNOWFLAKE is the eighth character. Small letters are refused,
  // not turned into capitals.
  const Case cases[] = {
      {"SNOWFLAKE", 8, "no 'K'"}, {"QUIET", 1, "no 'Q'"}, {"ROOM 207", 8, "no '7'"},
      {"SNOW, ICE", 5, "','"},    {"snow", 1, "'s'"},
  };
  for (const Case& c : cases) {
    try {
      assetc::compilePagerText(pagerSource(c.line), "pager.txt");
      ADD_FAILURE() << c.line << " was accepted";
    } catch (const AssetError& e) {
      EXPECT_EQ(e.file(), "pager.txt");
      EXPECT_EQ(e.line(), 4) << c.line;
      EXPECT_EQ(e.column(), c.column) << c.line;
      EXPECT_NE(e.message().find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("pager.txt:4:" + std::to_string(c.column)),
                std::string::npos);
    }
  }
}

TEST(PagerConverter, RefusesWrongShapes) {
  EXPECT_THROW(assetc::compilePagerText(pagerSource("") + line38("X") + "\n", "p"), AssetError);
  std::string shortLine = pagerSource("A");
  shortLine.replace(0, 38, "TOO SHORT");
  try {
    assetc::compilePagerText(shortLine, "p");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.column(), 10);  // where the missing characters should begin
  }
}

TEST(PaletteCompiler, RampsCopiesAndMirrors) {
  // The first line is a ramp of five entries: blue is 63 / 4 = 15.75 at entry 1 and 31.5 at entry
  // 2. The second line copies one entry; the third copies three in reverse, so 6, 7 and 8 take 2,
  // 1 and 0.
  std::string src =
      "0-4 0 0 0 .. 4 8 63\n"
      "5 = 4\n"
      "6-8 = 2-0\n"
      "9-255 1 2 3\n";
  assetc::Bytes p = assetc::compilePalette(src, "pal");
  auto rgb = [&](int i) { return std::array<int, 3>{p[3 * i], p[3 * i + 1], p[3 * i + 2]}; };
  EXPECT_EQ(rgb(1), (std::array<int, 3>{1, 2, 16}));  // 15.75 rounds up
  EXPECT_EQ(rgb(2), (std::array<int, 3>{2, 4, 32}));  // a half rounds away from the start
  EXPECT_EQ(rgb(4), (std::array<int, 3>{4, 8, 63}));
  EXPECT_EQ(rgb(5), rgb(4));
  EXPECT_EQ(rgb(6), rgb(2));
  EXPECT_EQ(rgb(8), rgb(0));

  // A fade that is not its own mirror image is refused.
  try {
    // The fade over entries 64 to 223 must read the same from both ends, i against 287 - i; here
    // entry 100 differs from entry 187.
    assetc::compilePalette("0-99 1 2 3\n100 5 5 5\n101-255 1 2 3\n", "pal");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_NE(e.message().find("mirror"), std::string::npos) << e.what();
  }
  try {
    // 64 is one above the highest 6-bit level, and it begins at column 11.
    assetc::compilePalette("0-255 0 0 64\n", "pal");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.column(), 11);
  }
  try {
    // Both lines set entry 10; the fault is placed on the second.
    assetc::compilePalette("0-10 0 0 0 .. 10 10 10\n10-20 1 1 1\n", "pal");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.line(), 2);
  }
}

TEST(BitmapCompiler, PlacesFaultsByLineAndColumn) {
  std::string logo = "size 151 7\ncolour . 48\ncolour # 47\npixels\n";
  std::string paper(151, '.');
  std::string inkAtBorder = "#" + std::string(150, '.');
  for (int r = 0; r < 7; ++r) logo += (r == 2 ? inkAtBorder : paper) + "\n";
  try {
    assetc::compileLogo(logo, "logo.txt");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.line(), 7);
    EXPECT_EQ(e.column(), 1);
  }
  std::string unknown = logo;
  // Three characters replace three, so the row keeps its 151 columns and the undefined x at column
  // 2 is its only fault.
  unknown.replace(unknown.find(inkAtBorder), 3, ".x.");
  try {
    assetc::compileLogo(unknown, "logo.txt");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.line(), 7);
    EXPECT_EQ(e.column(), 2);
  }
}

TEST(PictureCompiler, RefusesPaintOnAFlakeStartingPlace) {
  std::string src = "size 320 100\ncolour . 48\ncolour a 20\npixels\n";
  for (int y = 0; y < 100; ++y) {
    std::string row(320, '.');
    // The picture's first row is screen row 46, so screen row 92 is y = 46. The index 10 counts
    // from 0, the reported column from 1.
    if (y == 46) row[10] = 'a';  // flake 2 starts at screen row 92, column 10
    src += row + "\n";
  }
  try {
    assetc::compilePicture(src, "picture.txt");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.line(), 5 + 46);
    EXPECT_EQ(e.column(), 11);
  }
}

TEST(EndScreenCompiler, ColourMarksBoxCharactersAndFaults) {
  // {E} selects colour 14 by its hex digit and {{ stands for one plain brace. Colour marks take no
  // cell: the box begins in cell 0, the brace is in cell 4 and x in cell 5, with two bytes to a
  // cell.
  std::string src = "{E}┌─┐ {{x\n";
  for (int r = 1; r < 18; ++r) src += "\n";
  assetc::Bytes b = assetc::compileEndScreen(src, "end.txt");
  ASSERT_EQ(b.size(), 4000u);
  EXPECT_EQ(b[0], 218);
  EXPECT_EQ(b[1], 14);
  EXPECT_EQ(b[2], 196);
  EXPECT_EQ(b[4], 191);
  EXPECT_EQ(b[8], '{');
  EXPECT_EQ(b[10], 'x');
  EXPECT_EQ(b[2 * 80 + 1], 7);  // the next row starts in colour 7

  // The other 17 lines are kept, so that the colour mark at column 4 is the only fault.
  std::string badColour = "ok {1}blue\n" + src.substr(src.find('\n') + 1);
  try {
    assetc::compileEndScreen(badColour, "end.txt");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.column(), 4);
  }
  std::string doubleLine = "ab═\n" + src.substr(src.find('\n') + 1);
  try {
    assetc::compileEndScreen(doubleLine, "end.txt");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    EXPECT_EQ(e.column(), 3);
  }
}

TEST(SongPlaceholder, IsSilentButPlayable) {
  assetc::Bytes m = assetc::placeholderSongModule();
  ASSERT_EQ(m.size(), 14259u);
  EXPECT_EQ(m[1536], 0);     // position 0: pattern 0
  EXPECT_EQ(m[1537], 0xFF);  // then back to the start
  for (int n = 0; n <= 8; ++n) EXPECT_NE(m[n * 12], 0) << "instrument " << n;
  // Pattern data begins after 128 * 12 bytes of records and 51 of order list: 1536 + 51 = 1587.
  for (size_t i = 1587; i < m.size(); ++i) ASSERT_EQ(m[i], 0) << "pattern byte " << i;
  EXPECT_NO_THROW(assetc::checkSongModule(m, "song.bin"));
}

TEST(SongCheck, RefusesModulesThePlayerCannotPlay) {
  assetc::Bytes m = assetc::placeholderSongModule();
  EXPECT_THROW(assetc::checkSongModule(assetc::Bytes(m.begin(), m.end() - 1), "song.bin"),
               AssetError);
  assetc::Bytes jumpFirst = m;
  jumpFirst[1536] = 0x80;
  EXPECT_THROW(assetc::checkSongModule(jumpFirst, "song.bin"), AssetError);
  assetc::Bytes missingPattern = m;
  missingPattern[1537] = 11;  // only patterns 0-10 fit
  EXPECT_THROW(assetc::checkSongModule(missingPattern, "song.bin"), AssetError);
  // With a pattern at each of the 51 positions, nothing would send play back before the list ends.
  assetc::Bytes noJump = m;
  for (int p = 0; p < 51; ++p) noJump[1536 + p] = 0;
  EXPECT_THROW(assetc::checkSongModule(noJump, "song.bin"), AssetError);
  // What the notation compiler and fmplay refuse, the asset compiler refuses too, with the same
  // words: a song written with `allow invalid` cannot slip into the intro.
  struct Case {
    void (*spoil)(assetc::Bytes&);
    const char* message;
  } cases[] = {
      {[](auto& b) { b[1537] = 0x82; },
       "song.bin: order position 1: jump 0x82 to position 2 lands on another jump (0xFF), which "
       "play would take as a pattern number"},
      {[](auto& b) { b[1537] = 0xB0, b[1536 + 48] = 40; },
       "song.bin: order position 48: pattern 40 is beyond the module's 11 patterns (0 to 10)"},
      {[](auto& b) { b[1587 + 5 * 1152 + 3 * 18] = 0x90; },
       "song.bin: pattern 5, row 3, channel 0: note byte 0x90 is not valid"},
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh copy, so faults do not add up. A jump byte is 0x80 plus its target:
    // 0x82 goes to position 2 and 0xB0 to position 48.
    assetc::Bytes b = m;
    c.spoil(b);
    try {
      assetc::checkSongModule(b, "song.bin");
      ADD_FAILURE() << c.message;
    } catch (const AssetError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
