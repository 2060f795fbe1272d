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
  // The window and the sound device (see app/intro/live/README.md).
  int scale = 0;  // 0: the largest whole scale within 80% of the desktop
  bool fullscreen = false;
  std::string aspect = "on";
  bool noAudio = false;
  std::string frameLog;       // every frame shown: pass number and wall time
  bool stats = false;         // frame, audio and processor figures at the end
  bool exitAfterEnd = false;  // the end screen goes with the sound's tail, not at a key
  // F10's recordings: the container (mp4, mkv or webm) and the picture's size.
  std::string recordFormat = "mp4";
  std::string recordSize = "960x720";
  int recordWidth = 960, recordHeight = 720;
};

// The help's heading of the window's own options; none of them means anything headless.
inline constexpr const char* kWindowGroup = "Window";
// Adds the live window's own options to the command line, under kWindowGroup.
void addLiveOptions(CLI::App& cli, LiveOptions& options);
// Runs the show live; returns the process exit code.
int runLive(const LiveOptions& options);

}  // namespace app
