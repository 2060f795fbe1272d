// The build without a live front end: the window needs SDL2.
#include "app/intro/live.h"
#include "app/intro/report.h"

namespace app {

void addLiveOptions(CLI::App&, LiveOptions&) {}

int runLive(const LiveOptions&) {
  return kIntroReport.fault(
      "this build has no window (SDL2 was not found); run it with --headless");
}

}  // namespace app
