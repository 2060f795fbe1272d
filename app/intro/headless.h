// The intro in virtual time, as fast as it runs, with what tests and captures ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/vpc/keyboard.h"

namespace app {

struct CardPlacement {
  bool present = true;
  uint16_t port = 0x388;
};

struct HeadlessOptions {
  uint32_t frames = 0;  // 0: the key script alone ends the show
  std::vector<vpc::Keyboard::ScriptEvent> keys;
  std::set<uint32_t> dumpFrames;
  std::string dumpDir;  // empty: no dumps
  std::string wavPath;
  std::string rate = "native";
  std::string vgmPath;
  std::string oplLogPath;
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
