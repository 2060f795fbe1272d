// The intro in virtual time, as fast as it runs, with what tests and captures ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/intro/show_machine.h"
#include "platform/vpc/keyboard.h"

namespace app {

struct HeadlessOptions {
  uint32_t frames = 0;  // 0: the key script alone ends the show
  std::vector<vpc::Keyboard::ScriptEvent> keys;
  std::set<uint32_t> dumpFrames;
  std::string dumpDir;  // empty: no dumps
  Recording recording;
  CardPlacement card;
  bool printEndScreen = true;
  bool colourEndScreen = true;
};

struct HeadlessResult {
  uint8_t returnCode = 0;
  bool ok = true;  // false: an output could not be written (message printed)
};

HeadlessResult runHeadless(const HeadlessOptions& options);

// Writes the eight blocks of the asset set to `dir`; false with a message on failure.
bool dumpAssets(const std::string& dir, std::string* error);

}  // namespace app
