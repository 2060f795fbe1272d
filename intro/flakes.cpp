// Falling flakes: each one reads the three pixels under it from the screen itself, so whatever
// is drawn there (picture, strip, band, other flakes, logo, pager) is what it reacts to.
#include "intro/flake_table.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "platform/pc.h"

namespace intro {

uint16_t flakeX[kFlakeCount] = SNOW_FLAKE_X_AT_LOAD;
uint16_t flakeY[kFlakeCount] = SNOW_FLAKE_Y_AT_LOAD;

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kLastColumn = 319;
// Beyond the screen's left and right edges lies a wall: it reads as solid ground, so a flake
// never slides off the screen and never reads or draws outside its own rows.
constexpr uint8_t kEdge = 0;

}  // namespace

void stepFlakes() {
  const pc::FrameBufferPtr screen = pc::frameBuffer();
  for (uint8_t i = 0; i < kFlakeCount; ++i) {
    uint16_t x = flakeX[i];
    uint16_t y = flakeY[i];
    screen[y * kWidth + x] = kBackground;

    ++y;
    if (y == 199) y = 9;

    const uint16_t under = (y + 1) * kWidth + x;
    const uint8_t belowLeft = x > 0 ? screen[under - 1] : kEdge;
    const uint8_t below = screen[under];
    const uint8_t belowRight = x < kLastColumn ? screen[under + 1] : kEdge;

    if (belowLeft == kBackground && below < kFirstPassable) --x;
    else if (belowRight == kBackground && below < kFirstPassable) ++x;

    // The three samples taken before the slide decide the landing.
    if (belowLeft < kFirstPassable && below < kFirstPassable && belowRight < kFirstPassable) {
      y = 1;
      x = static_cast<uint16_t>(4 * i + 2);
    }
    flakeX[i] = x;
    flakeY[i] = y;
    screen[y * kWidth + x] = kInk;
  }
}

}  // namespace intro
