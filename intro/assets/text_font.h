// The 8x16 text-mode font in which the host shows the 80x25 text screen.
//
// Our own glyphs for printable ASCII and the single-line box characters of code page 437.
#pragma once

#include <stdint.h>

namespace assets {

// 256 glyphs of 16 row bytes, top row first; bit 7 of a row byte is the leftmost pixel.
extern const uint8_t textFontGlyphs[4096];

// The 16 row bytes of `code`. Codes without a glyph of their own show a small hollow box.
inline const uint8_t* textFont8x16(uint8_t code) { return textFontGlyphs + 16 * code; }

}  // namespace assets
