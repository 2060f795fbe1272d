// The intro live on the desktop: a window, the song through the audio device, the keyboard.
#pragma once

#include <string>

#include "app/intro/headless.h"

namespace CLI {
class App;
}

namespace app {

struct LiveOptions {
  Recording recording;  // --wav, --rate, --opl-log, --vgm
  CardPlacement card;
  bool printEndScreen = true;
  bool colourEndScreen = true;
};

// Adds the live window's own options to the command line.
void addLiveOptions(CLI::App& cli, LiveOptions& options);
// Runs the show live; returns the process exit code.
int runLive(const LiveOptions& options);

}  // namespace app
