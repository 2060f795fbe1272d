// The text screen as a picture: the VGA's 9-dot cells, with line graphics joined across the gap.
#include <gtest/gtest.h>

#include <vector>

#include "app/common/text_output.h"
#include "intro/assets/text_font.h"

namespace {

struct Shot {
  std::vector<uint8_t> rgb =
      std::vector<uint8_t>(app::kTextPictureWidth * app::kTextPictureHeight * 3);
  bool lit(int x, int y) const { return rgb[3 * (y * app::kTextPictureWidth + x)] != 0; }
};

// Characters in cells of row 0, white on black, on a screen of spaces.
Shot render(std::initializer_list<std::pair<int, uint8_t>> cells) {
  vpc::Vga vga;
  vga.setMode(0x03);
  uint8_t* text = vga.textScreen();
  for (int i = 0; i < 2000; ++i) text[2 * i] = ' ', text[2 * i + 1] = 0x07;
  for (const auto& [column, code] : cells) text[2 * column] = code, text[2 * column + 1] = 0x0F;
  Shot s;
  app::renderTextScreen(vga, s.rgb.data());
  return s;
}

// The glyph's row with its rightmost dot set, so the ninth column has something to copy.
int rowWithEighthDot(uint8_t code) {
  const uint8_t* glyph = assets::textFont8x16(code);
  for (int y = 0; y < 16; ++y)
    if (glyph[y] & 1) return y;
  return -1;
}

TEST(TextPicture, CellsAreNineDotsAndOnlyLineGraphicsFillTheNinth) {
  const struct {
    uint8_t code;
    bool ninthCopied;
  } cases[] = {{0xC0, true}, {0xC3, true}, {0xC4, true}, {0xC5, true}, {0xDA, true}, {'_', false}};
  for (const auto& c : cases) {
    const int y = rowWithEighthDot(c.code);
    ASSERT_GE(y, 0) << int(c.code);
    const Shot s = render({{3, c.code}});
    EXPECT_TRUE(s.lit(3 * 9 + 7, y)) << int(c.code);  // the glyph starts at dot 27
    EXPECT_EQ(s.lit(3 * 9 + 8, y), c.ninthCopied) << int(c.code);
    EXPECT_FALSE(s.lit(4 * 9, y)) << int(c.code);  // the next cell is its own
  }
}

// The end screen's cursor: an underline on lines 13-14 of its cell in the cell's foreground
// colour, 8 dots wide (9 under a line-drawing character), on for 16 frames and off for 16.
TEST(TextPicture, CursorIsAnUnderlineInTheCellsColourThatBlinksWithTheFrames) {
  struct Case {
    uint8_t code, attribute;
    uint64_t frame;
    bool shown;
    int width;
  } cases[] = {
      {' ', 0x0F, 0, true, 8},   {' ', 0x0F, 15, true, 8}, {' ', 0x0F, 16, false, 8},
      {' ', 0x0F, 31, false, 8}, {' ', 0x0F, 32, true, 8}, {' ', 0x0A, 1, true, 8},
      {0xC4, 0x0F, 2, true, 9},
  };
  for (const Case& c : cases) {
    vpc::Vga vga;
    vga.setMode(0x03);
    uint8_t* text = vga.textScreen();
    for (int i = 0; i < 2000; ++i) text[2 * i] = ' ', text[2 * i + 1] = 0x07;
    text[2 * (18 * 80 + 1)] = c.code;
    text[2 * (18 * 80 + 1) + 1] = c.attribute;
    vga.setCursor(18, 1);
    Shot s;
    app::renderTextScreen(vga, s.rgb.data());
    const Shot plain = s;
    app::drawTextCursor(vga, vpc::nanosAtDot(c.frame * vpc::kDotsPerFrame), s.rgb.data());
    const vpc::Rgb6 fg = vga.textColour(c.attribute & 15);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 720; ++x) {
        const bool under =
            c.shown && y >= 18 * 16 + 13 && y <= 18 * 16 + 14 && x >= 9 && x < 9 + c.width;
        const uint8_t* p = &s.rgb[3 * (y * 720 + x)];
        const uint8_t* q = &plain.rgb[3 * (y * 720 + x)];
        if (under)
          ASSERT_TRUE(p[0] == vpc::dacTo8(fg.r) && p[1] == vpc::dacTo8(fg.g) &&
                      p[2] == vpc::dacTo8(fg.b))
              << "frame " << c.frame << " at " << x << "," << y;
        else
          ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2])
              << "frame " << c.frame << " at " << x << "," << y;
      }
  }
}

}  // namespace
