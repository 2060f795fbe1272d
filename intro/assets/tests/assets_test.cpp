// The embedded blocks keep every size, range and colour convention the intro's code relies on.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/assets/text_font.h"
#include "intro/flake_table.h"
#include "tools/assetc/asset_compiler.h"

namespace {

using Rgb = std::array<int, 3>;

Rgb entry(int i) {
  return {assets::palette[3 * i], assets::palette[3 * i + 1], assets::palette[3 * i + 2]};
}

TEST(Palette, ComponentsAreSixBit) {
  static_assert(sizeof assets::palette == 768);
  for (uint8_t v : assets::palette) EXPECT_LE(v, 63);
}

TEST(Palette, FixedColoursAndEqualities) {
  EXPECT_EQ(entry(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(entry(1), (Rgb{23, 47, 63}));
  EXPECT_EQ(entry(30), (Rgb{0, 23, 39}));
  EXPECT_EQ(entry(31), entry(30));
  EXPECT_EQ(entry(32), (Rgb{46, 53, 53}));
  EXPECT_EQ(entry(40), (Rgb{0, 13, 32}));
  EXPECT_EQ(entry(47), (Rgb{47, 53, 54}));
  for (int i = 48; i <= 63; ++i) EXPECT_EQ(entry(i), (Rgb{0, 6, 17})) << i;
  EXPECT_EQ(entry(64), (Rgb{47, 53, 54}));
  for (int i = 110; i <= 177; ++i) EXPECT_EQ(entry(i), (Rgb{0, 23, 39})) << i;
  for (int i = 64; i <= 223; ++i) EXPECT_EQ(entry(i), entry(287 - i)) << i;
  for (int i = 224; i <= 254; ++i) EXPECT_EQ(entry(i), entry(64)) << i;
  EXPECT_EQ(entry(255), (Rgb{63, 63, 63}));
}

// Every entry of a ramp is its linear value rounded, so no step is more than one level off.
TEST(Palette, RampsAreLinearAndRounded) {
  struct Ramp {
    int first, last;
    Rgb from, to;
  };
  const Ramp ramps[] = {{1, 30, {23, 47, 63}, {0, 23, 39}},
                        {32, 40, {46, 53, 53}, {0, 13, 32}},
                        {40, 47, {0, 13, 32}, {47, 53, 54}},
                        {64, 110, {47, 53, 54}, {0, 23, 39}}};
  for (const Ramp& r : ramps)
    for (int i = r.first; i <= r.last; ++i)
      for (int k = 0; k < 3; ++k) {
        double exact = r.from[k] + (r.to[k] - r.from[k]) * double(i - r.first) / (r.last - r.first);
        EXPECT_LE(std::fabs(entry(i)[k] - exact), 0.5) << "entry " << i << " component " << k;
      }
}

TEST(Palette, PagerPaperIsOneStepFromTheBand) {
  Rgb paper = entry(64), band = entry(32);
  EXPECT_EQ(paper[0] - band[0], 1);
  EXPECT_EQ(paper[1] - band[1], 0);
  EXPECT_EQ(paper[2] - band[2], 1);
  EXPECT_EQ(entry(223), paper);
  EXPECT_EQ(entry(224), paper);
  EXPECT_NE(entry(65), paper);
}

TEST(Picture, ColoursAndFlakeStartingPlaces) {
  static_assert(sizeof assets::picture == 32000);
  int solid = 0, passable = 0;
  for (uint8_t c : assets::picture) {
    ASSERT_GE(c, 1);
    ASSERT_LE(c, 48);
    solid += c < 40;
    passable += c >= 40 && c <= 47;
  }
  // The picture must give the flakes something to slide down; its soft tones (the cabin's lit
  // windows) lie where no flake passes, so that none is erased.
  EXPECT_GT(solid, 2000);
  EXPECT_GT(passable, 0);
  for (const assetc::ScreenPoint& p : assetc::flakeLoadPositions()) {
    int y = p.row - 46;
    if (y < 0 || y >= 100) continue;
    EXPECT_EQ(assets::picture[y * 320 + p.column], 48)
        << "flake start row " << p.row << " column " << p.column;
  }
}

// The compiler's check must stand on the show's own flake load positions.
TEST(Picture, CompilerKnowsTheShowsFlakePositions) {
  const uint16_t xs[79] = SNOW_FLAKE_X_AT_LOAD;
  const uint16_t ys[79] = SNOW_FLAKE_Y_AT_LOAD;
  std::vector<assetc::ScreenPoint> points = assetc::flakeLoadPositions();
  ASSERT_EQ(points.size(), 79u);
  for (int i = 0; i < 79; ++i) {
    EXPECT_EQ(points[i].column, xs[i]) << i;
    EXPECT_EQ(points[i].row, ys[i]) << i;
  }
}

TEST(Strip, ColoursAreBackgroundOrBandTones) {
  static_assert(sizeof assets::strip == 2240);
  for (uint8_t c : assets::strip) EXPECT_TRUE(c == 48 || (c >= 32 && c <= 39)) << int(c);
}

TEST(Logo, InkOnPaperWithPaperBorderColumns) {
  static_assert(sizeof assets::logoBitmap == 1057);
  int ink = 0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 151; ++x) {
      uint8_t c = assets::logoBitmap[y * 151 + x];
      ASSERT_TRUE(c == 47 || c == 48) << x << "," << y;
      ink += c == 47;
      if (x == 0 || x == 150) {
        EXPECT_EQ(c, 48) << "border column " << x << " row " << y;
      }
    }
  EXPECT_GT(ink, 100);
}

bool glyphBlank(int g) {
  for (int i = 0; i < 56; ++i)
    if (assets::font[g * 56 + i]) return false;
  return true;
}

bool sameGlyph(int a, int b) {
  for (int i = 0; i < 56; ++i)
    if (assets::font[a * 56 + i] != assets::font[b * 56 + i]) return false;
  return true;
}

TEST(Font, BytesAreInkOrPaper) {
  static_assert(sizeof assets::font == 2240);
  for (uint8_t b : assets::font) EXPECT_LE(b, 1);
}

TEST(Font, SpareCodesRepeatShapes) {
  EXPECT_TRUE(glyphBlank(10));  // code 75, the text's space
  EXPECT_TRUE(glyphBlank(28));  // code 93
  EXPECT_TRUE(sameGlyph(10, 28));
  EXPECT_TRUE(sameGlyph(29, 31));  // codes 94 and 96 both show the digit 2
  // Every other glyph shows something, and no two characters share a shape.
  for (int g = 0; g < 40; ++g) {
    if (g == 10 || g == 28) continue;
    EXPECT_FALSE(glyphBlank(g)) << g;
    for (int h = g + 1; h < 40; ++h)
      if (!(g == 29 && h == 31) && h != 28) {
        EXPECT_FALSE(sameGlyph(g, h)) << g << " " << h;
      }
  }
}

TEST(Font, ColonAndSlashedZeroShapes) {
  // The colon (code 101, glyph 36) is two dots in one column band with a gap between.
  auto rowInk = [](int g, int r) {
    int n = 0;
    for (int c = 0; c < 8; ++c) n += assets::font[g * 56 + r * 8 + c];
    return n;
  };
  int inkRows = 0, gaps = 0;
  bool seenInk = false, inGap = false;
  for (int r = 0; r < 7; ++r) {
    if (rowInk(36, r)) {
      if (inGap) ++gaps;
      inGap = false;
      seenInk = true;
      ++inkRows;
    } else if (seenInk) {
      inGap = true;
    }
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_LT(inkRows, 7);
  // The slashed zero differs from the letter O by ink inside its ring.
  EXPECT_FALSE(sameGlyph(39, 14));
  int inside = 0;
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 4; ++c) inside += assets::font[39 * 56 + r * 8 + c];
  EXPECT_GT(inside, 0);
}

TEST(PagerText, CodesHaveGlyphsAndAvoidTheSpareOnes) {
  static_assert(sizeof assets::pagerText == 988);
  std::set<int> seen;
  for (uint8_t c : assets::pagerText) {
    ASSERT_GE(c, 65);
    ASSERT_LE(c, 104);
    EXPECT_NE(c, 93);
    EXPECT_NE(c, 96);
    seen.insert(c);
  }
  EXPECT_TRUE(seen.count(75));  // spaces
  // No line is all spaces: each of the 26 fades shows something.
  for (int line = 0; line < 26; ++line) {
    int letters = 0;
    for (int i = 0; i < 38; ++i) letters += assets::pagerText[line * 38 + i] != 75;
    EXPECT_GT(letters, 0) << "line " << line;
  }
}

TEST(EndScreen, CharactersAndAttributes) {
  static_assert(sizeof assets::endScreen == 4000);
  const std::set<int> box = {179, 180, 191, 192, 195, 196, 197, 217, 218};
  const std::set<int> colours = {2, 3, 6, 7, 8, 10, 11, 13, 14, 15};
  int content = 0;
  for (int cell = 0; cell < 2000; ++cell) {
    int ch = assets::endScreen[2 * cell], attr = assets::endScreen[2 * cell + 1];
    EXPECT_TRUE((ch >= 32 && ch <= 126) || box.count(ch)) << "cell " << cell << " char " << ch;
    EXPECT_EQ(attr & 0xF0, 0) << "cell " << cell;  // black background, no blink
    EXPECT_TRUE(colours.count(attr & 15)) << "cell " << cell << " colour " << (attr & 15);
    if (cell < 18 * 80 && ch != ' ') ++content;
  }
  EXPECT_GT(content, 200);
  for (int cell = 18 * 80; cell < 2000; ++cell) {
    EXPECT_EQ(assets::endScreen[2 * cell], ' ') << cell;
    EXPECT_EQ(assets::endScreen[2 * cell + 1], 15) << cell;
  }
}

TEST(SongModule, HasTheModuleSize) {
  static_assert(sizeof assets::songModule == 14259);
  // Play starts at order position 0, which must name a pattern, not a jump.
  EXPECT_LT(assets::songModule[1536], 11);
}

TEST(TextFont, EveryEndScreenCharacterHasItsOwnGlyph) {
  const uint8_t* unknown = assets::textFont8x16(0);
  auto blank = [](const uint8_t* g) {
    for (int r = 0; r < 16; ++r)
      if (g[r]) return false;
    return true;
  };
  EXPECT_TRUE(blank(assets::textFont8x16(' ')));
  for (int cell = 0; cell < 2000; ++cell) {
    uint8_t ch = assets::endScreen[2 * cell];
    if (ch == ' ') continue;
    const uint8_t* g = assets::textFont8x16(ch);
    EXPECT_FALSE(blank(g)) << int(ch);
    EXPECT_NE(0, std::memcmp(g, unknown, 16)) << int(ch);
  }
  // Box lines meet their neighbours: the horizontal runs to both cell edges, the vertical to
  // the top and bottom rows.
  const uint8_t* h = assets::textFont8x16(196);
  const uint8_t* v = assets::textFont8x16(179);
  bool fullRow = false;
  for (int r = 0; r < 16; ++r) fullRow |= h[r] == 0xFF;
  EXPECT_TRUE(fullRow);
  EXPECT_NE(v[0], 0);
  EXPECT_EQ(v[0], v[15]);
}

}  // namespace
