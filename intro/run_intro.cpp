// The program's whole control flow, from the mode switch to the return code.
#include "intro/assets/assets.h"
#include "intro/intro.h"
#include "platform/pc.h"
#include "player/player.h"

namespace intro {

namespace {
constexpr uint8_t kEscMake = 1;
}  // namespace

void composeScreen() {
  const pc::FrameBufferPtr screen = pc::frameBuffer();
  for (uint16_t i = 0; i < 64000; ++i) screen[i] = kBackground;
  for (uint16_t i = 59200; i < 64000; ++i) screen[i] = kBand;
  for (uint16_t i = 0; i < 32000; ++i) screen[14720 + i] = assets::picture[i];
  for (uint16_t i = 0; i < 2240; ++i) screen[57280 + i] = assets::strip[i];
}

void waitRetraceStart() {
  // Let a retrace that is already running pass, so that no retrace starts two passes.
  while (pc::readInputStatus() & pc::kStatusRetrace) {
  }
  while (!(pc::readInputStatus() & pc::kStatusRetrace)) {
  }
}

void showEndScreen() {
  pc::setVideoMode(0x03);
  const pc::TextScreenPtr text = pc::textScreen();
  for (uint16_t i = 0; i < 4000; ++i) text[i] = assets::endScreen[i];
  pc::setCursorPosition(0, 18, 1);
}

void runIntro() {
  pc::setVideoMode(0x13);
  pc::setDacBlock(0, 256, assets::palette);
  player::playerEntry(player::kDetectCard);
  player::EntryArgs song;
  song.module = assets::songModule;
  song.moduleBytes = sizeof assets::songModule;
  player::playerEntry(player::kStartSong, song);
  composeScreen();

  for (;;) {
    stepFlakes();
    stepLogo();
    drawLogo();
    drawPager();
    waitRetraceStart();
    if (pc::readScanCode() == kEscMake) break;
  }

  // The Esc just pressed, as a rule; taken so that it does not reach what runs next. A break
  // request is acted on by the platform here and must not skip the stop below.
  pc::readCharNoEcho();
  showEndScreen();
  const player::EntryResult stopped = player::playerEntry(player::kStopSong);
  pc::terminateProgram(static_cast<uint8_t>(stopped.word));
}

}  // namespace intro
