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

}  // namespace
