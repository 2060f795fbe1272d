// The intro's constant data blocks, compiled at build time from the sources in this folder.
//
// Plain constant arrays: nothing is read from a file and nothing here is ever written.
#pragma once

#include <stdint.h>

namespace assets {

// 256 entries of (red, green, blue), 6-bit DAC levels.
extern const uint8_t palette[768];
// 320 x 100 colour indices, row after row; shown on screen rows 46-145.
extern const uint8_t picture[32000];
// 320 x 7 colour indices; shown on screen rows 179-185.
extern const uint8_t strip[2240];
// 151 x 7 colour indices, ink 47 on paper 48, border columns paper.
extern const uint8_t logoBitmap[1057];
// 40 glyphs of 7 rows of 8 bytes, 1 ink and 0 paper; glyph = character code - 65.
extern const uint8_t font[2240];
// 26 lines of 38 character codes, each 65-104.
extern const uint8_t pagerText[988];
// 80 x 25 text cells of (character, attribute), the layout of the text screen.
extern const uint8_t endScreen[4000];
// One song module: 128 instruments, a 51-entry order list and 11 patterns.
extern const uint8_t songModule[14259];

}  // namespace assets
