#include "app/fmplay/canvas.h"

#include <algorithm>

#include "intro/assets/text_font.h"

namespace fmplay {
namespace {

// The font's code for the next character of UTF-8 text at `i` (moved past it): ASCII as it
// is, the box lines of code page 437 that the font draws, and for anything else a code the
// font has no glyph for (its hollow box).
uint8_t nextCode(std::string_view s, size_t& i) {
  const uint8_t b = static_cast<uint8_t>(s[i++]);
  if (b < 0x80) return b;
  const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t c = b & (0x3F >> more);
  for (int k = 0; k < more && i < s.size() && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80; ++k)
    c = (c << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  switch (c) {
    case U'\u2502': return 179;
    case U'\u2524': return 180;
    case U'\u2510': return 191;
    case U'\u2514': return 192;
    case U'\u251C': return 195;
    case U'\u2500': return 196;
    case U'\u253C': return 197;
    case U'\u2518': return 217;
    case U'\u250C': return 218;
    default: return 0;
  }
}

size_t characters(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) nextCode(s, i);
  return n;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

void Canvas::fill(uint32_t rgb) { std::fill(pixels_.begin(), pixels_.end(), rgb); }

void Canvas::box(int x, int y, int w, int h, uint32_t rgb) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
  if (x0 >= x1) return;
  for (int row = y0; row < y1; ++row) {
    uint32_t* p = pixels_.data() + static_cast<size_t>(row) * width_;
    std::fill(p + x0, p + x1, rgb);
  }
}

void Canvas::glyph(int x, int y, uint8_t code, int scale, uint32_t rgb) {
  const uint8_t* rows = assets::textFont8x16(code);
  for (int r = 0; r < kGlyphHeight; ++r) {
    const uint8_t bits = rows[r];
    if (!bits) continue;
    for (int c = 0; c < kGlyphWidth; ++c)
      if (bits & (0x80 >> c)) box(x + c * scale, y + r * scale, scale, scale, rgb);
  }
}

int Canvas::textWidth(std::string_view utf8, int scale) {
  return static_cast<int>(characters(utf8)) * kGlyphWidth * scale;
}

int Canvas::text(int x, int y, std::string_view utf8, int scale, uint32_t rgb, int maxWidth) {
  const int step = kGlyphWidth * scale;
  size_t room = maxWidth > 0 ? static_cast<size_t>(maxWidth / step) : ~size_t{0};
  const bool cut = characters(utf8) > room;
  if (cut && room > 0) --room;  // the last place shows the cut
  int at = x;
  size_t drawn = 0;
  for (size_t i = 0; i < utf8.size() && drawn < room; ++drawn, at += step)
    glyph(at, y, nextCode(utf8, i), scale, rgb);
  if (cut && maxWidth >= step) {
    glyph(at, y, '~', scale, rgb);
    at += step;
  }
  return at - x;
}

}  // namespace fmplay
