// The figures `intro --stats` prints at the end of a live run: how the window kept up with
// the display, how the sound kept up with the device, and what the whole run cost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/live_audio/audio_output.h"
#include "vpcrun/show_pacer.h"

namespace live {

struct LiveStats {
  std::string renderer;
  double refreshHz = 0;
  uint64_t framesShown = 0, presents = 0;
  double longestPresentMs = 0, latestWakeMs = 0;
  vpcrun::PaceFigures pace;
  int deviceRate = 0;  // 0: no sound device
  int deviceBuffer = 0;
  AudioStats audio;
  double wallSeconds = 0, processorSeconds = 0;  // user and system time
};

// The report's lines, for the program's reporter to print.
std::vector<std::string> statsReport(const LiveStats& s);

}  // namespace live
