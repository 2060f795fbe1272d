// The swinging logo: moved one pixel a pass and copied whole, paper included; the bitmap's
// paper border columns wipe the column it has just left, so it is never erased.
#include "intro/assets/assets.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "platform/pc.h"

namespace intro {

uint16_t logoOffset = kLogoOffsetAtLoad;
uint8_t logoDirection = kLogoDirectionAtLoad;  // 1 right, anything else left

namespace {
constexpr uint16_t kRightTurn = 490;  // column 170: one past the right end
constexpr uint16_t kLeftTurn = 321;   // column 1: one past the left end
constexpr uint16_t kLogoWidth = 151;
constexpr uint8_t kLogoRows = 7;
}  // namespace

void stepLogo() {
  if (logoDirection == 1) ++logoOffset;
  else --logoOffset;
  if (logoOffset == kRightTurn) {
    logoDirection = 2;
    logoOffset = kRightTurn - 1;
  } else if (logoOffset == kLeftTurn) {
    logoDirection = 1;
    logoOffset = kLeftTurn + 1;
  }
}

void drawLogo() {
  const pc::FrameBufferPtr screen = pc::frameBuffer();
  for (uint8_t r = 0; r < kLogoRows; ++r) {
    const uint16_t to = logoOffset + r * 320;
    const uint16_t from = r * kLogoWidth;
    for (uint16_t c = 0; c < kLogoWidth; ++c) screen[to + c] = assets::logoBitmap[from + c];
  }
}

}  // namespace intro
