// Program load for hosts that run the intro more than once in one process: the effects'
// state and the player's (part of the same program image) back at their load values. The
// real program gets this from the loader.
#include "intro/flake_table.h"
#include "intro/state.h"
#include "player/player.h"

namespace intro {

void restoreLoadState() {
  static const uint16_t kX[kFlakeCount] = SNOW_FLAKE_X_AT_LOAD;
  static const uint16_t kY[kFlakeCount] = SNOW_FLAKE_Y_AT_LOAD;
  for (uint8_t i = 0; i < kFlakeCount; ++i) {
    flakeX[i] = kX[i];
    flakeY[i] = kY[i];
  }
  logoOffset = kLogoOffsetAtLoad;
  logoDirection = kLogoDirectionAtLoad;
  pagerInk = kPagerInkAtLoad;
  pagerLine = 0;
  pagerLineCount = 0;
  player::restoreLoadState();
}

}  // namespace intro
