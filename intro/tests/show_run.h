// Runs the whole show headless in this process and keeps what the tests look at.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "intro/state.h"
#include "platform/vpc/machine.h"
#include "player/player.h"

namespace intro::testing {

struct PassSnapshot {
  std::vector<uint8_t> screen;  // the frame buffer when the pass's drawing has ended
  uint16_t logoOffset;
  uint8_t logoDirection;
  uint8_t pagerInk;
  uint16_t pagerLine;
};

struct ShowRun {
  uint8_t returnCode = 0;
  std::map<uint32_t, PassSnapshot> passes;
  uint32_t keyTests = 0;
  std::vector<uint8_t> textScreen;
  uint8_t mode = 0, cursorRow = 0, cursorColumn = 0;
  std::vector<uint8_t> queueAfter;
};

ShowRun runShow(std::vector<vpc::Keyboard::ScriptEvent> keys, std::set<uint32_t> keep);

}  // namespace intro::testing
