// The intro: start-up, the frame loop with its three effects, and the orderly return to text
// mode. Every routine draws straight into the visible frame buffer.
#pragma once

#include <stdint.h>

namespace intro {

[[noreturn]] void runIntro();
void composeScreen();
void waitRetraceStart();
void showEndScreen();

// The effects, one step per pass of the frame loop.
void stepFlakes();
void stepLogo();
void drawLogo();
void drawPager();

// Colours the effects and the composition rely on.
constexpr uint8_t kBackground = 48;
constexpr uint8_t kInk = 47;
constexpr uint8_t kFirstPassable = 40;  // every index below is solid ground for the flakes
constexpr uint8_t kBand = 32;
constexpr uint8_t kPagerPaper = 64;

}  // namespace intro
