// The build without a live front end: the window needs SDL2.
#include <iostream>

#include "app/intro/live.h"

namespace app {

void addLiveOptions(CLI::App&, LiveOptions&) {}

int runLive(const LiveOptions&) {
  std::cerr << "intro: this build has no window (SDL2 was not found); run it with --headless\n";
  return 1;
}

}  // namespace app
