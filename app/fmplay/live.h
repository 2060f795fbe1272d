// Live play: the modules of a playlist through the audio device, one after another, with the
// song's state in the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/fmplay/playlist.h"
#include "hostio/diagnostics.h"
#include "vpcrun/live_steps.h"

namespace fmplay {

struct LiveOptions {
  vpcrun::LiveLimits limits;  // where each file ends (and fades)
  uint64_t startNs = 0;       // each file begins here (--start)
  uint16_t muted = 0;         // the channels left out of the mix at first (--mute, --solo)
  bool watch = false;         // the one file read again when saved, play going on (--watch)
};

// Returns the exit code: 0, 1 if a module was refused or no audio device opened, 128 + n after
// a stop by signal n. Messages go through `report`.
int playLive(Playlist& list, const LiveOptions& options, const hostio::Diagnostics& report);

}  // namespace fmplay
