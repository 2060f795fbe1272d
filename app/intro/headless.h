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
  std::vector<std::string> inputs;  // files the run reads (the key script): no output replaces them
  CardPlacement card;
  bool printEndScreen = true;
  bool colourEndScreen = true;
  // The video's size and rate; its file is recording.videoPath.
  int videoWidth = 1440, videoHeight = 1080;
  bool videoNativeRate = true;
};

// "": a video can have this size; else why not (for --video-size).
std::string videoSizeProblem(int width, int height);

struct HeadlessResult {
  uint8_t returnCode = 0;
  bool ok = true;      // false: an output could not be written (message printed)
  int stopSignal = 0;  // the signal that ended the show early (it then ended as by Esc), or 0
};

// SIGINT, SIGTERM and SIGHUP end the show in order, as Esc would at the next key test: the
// player stops the music, the end screen is printed and the recordings are kept whole.
HeadlessResult runHeadless(const HeadlessOptions& options);

// Writes the eight blocks of the asset set to `dir`; false with a message on failure.
bool dumpAssets(const std::string& dir, std::string* error);

}  // namespace app
