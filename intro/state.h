// The effects' own state, at its load values until the first pass. Hosts that run the program
// more than once in one process put it back, and the player's with it, with
// restoreLoadState().
#pragma once

#include <stdint.h>

namespace intro {

constexpr uint8_t kFlakeCount = 79;
extern uint16_t flakeX[kFlakeCount];
extern uint16_t flakeY[kFlakeCount];

constexpr uint16_t kLogoOffsetAtLoad = 325;  // row 1, column 5
constexpr uint8_t kLogoDirectionAtLoad = 1;
extern uint16_t logoOffset;
extern uint8_t logoDirection;

constexpr uint8_t kPagerInkAtLoad = 64;
extern uint8_t pagerInk;
extern uint16_t pagerLine;
extern uint8_t pagerLineCount;

void restoreLoadState();

}  // namespace intro
