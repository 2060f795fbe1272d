// The text pager: one line of the text at a time, faded in and out by drawing it again every
// pass with the next index of the palette's ink ramp (64 paper ... 224 paper again).
#include "intro/assets/assets.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "platform/pc.h"

namespace intro {

uint8_t pagerInk = kPagerInkAtLoad;
uint16_t pagerLine = 0;
uint8_t pagerLineCount = 0;

namespace {
constexpr uint8_t kLineLength = 38;
constexpr uint8_t kLines = 26;
constexpr uint8_t kInkWrap = 225;
constexpr uint8_t kFirstCode = 65;
constexpr uint8_t kGlyphs = 40;
constexpr uint8_t kGlyphBytes = 56;
constexpr uint16_t kTopRow = 190;
}  // namespace

void drawPager() {
  ++pagerInk;
  if (pagerInk == kInkWrap) {
    pagerInk = kPagerPaper;
    pagerLine += kLineLength;
    ++pagerLineCount;
    if (pagerLineCount == kLines) {
      pagerLine = 0;
      pagerLineCount = 0;
    }
  }

  const pc::FrameBufferPtr screen = pc::frameBuffer();
  for (uint8_t n = kLineLength; n >= 1; --n) {
    const uint8_t glyph = static_cast<uint8_t>(assets::pagerText[pagerLine + n - 1] - kFirstCode);
    // A code without a glyph draws as paper rather than reading past the font.
    const uint8_t* bits = glyph < kGlyphs ? assets::font + glyph * kGlyphBytes : nullptr;
    for (uint8_t r = 0; r < 7; ++r) {
      const uint16_t to = (kTopRow + r) * 320 + 8 * n;
      for (uint8_t c = 0; c < 8; ++c)
        screen[to + c] = (bits && bits[r * 8 + c] == 1) ? pagerInk : kPagerPaper;
    }
  }
}

}  // namespace intro
