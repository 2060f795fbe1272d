// A picture drawn in software for the player's video: whole rows of 0x00RRGGBB words, the
// format the video writer takes, with filled boxes, lines and text in the host's own 8x16 font
// (intro/assets/textfont.txt) blown up by whole numbers, so that every dot stays sharp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace fmplay {

class Canvas {
 public:
  Canvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  const uint32_t* pixels() const { return pixels_.data(); }
  uint32_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  void fill(uint32_t rgb);
  // A box; what lies outside the canvas is left out.
  void box(int x, int y, int w, int h, uint32_t rgb);
  // The whole of `from` (of the same size) copied in.
  void copy(const Canvas& from) { pixels_ = from.pixels_; }

  // UTF-8 text from (x, y), its top left, each dot `scale` x `scale`, at most `maxWidth`
  // pixels wide (0: no limit; a cut is marked with '~'). A character our font lacks is shown
  // as its hollow box. Returns the width drawn.
  int text(int x, int y, std::string_view utf8, int scale, uint32_t rgb, int maxWidth = 0);
  // The width that text() would draw, without a limit.
  static int textWidth(std::string_view utf8, int scale);

  static constexpr int kGlyphWidth = 8, kGlyphHeight = 16;

 private:
  void glyph(int x, int y, uint8_t code, int scale, uint32_t rgb);

  int width_, height_;
  std::vector<uint32_t> pixels_;
};

}  // namespace fmplay
