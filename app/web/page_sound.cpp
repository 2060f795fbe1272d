#include "app/web/page_sound.h"

#include <emscripten.h>

// What the page knows of its worklet: the chip samples it has taken so far, and an estimate
// of how many it will have taken by wall time `ms` (it plays while we run).
EM_JS(double, snowSoundTaken, (), { return Module.snowSound.taken(); });
EM_JS(double, snowSoundTakenBy, (double ms), { return Module.snowSound.takenBy(ms); });

namespace web {

uint64_t PageSound::played() const { return static_cast<uint64_t>(snowSoundTaken()); }

double PageSound::unheard(vpcrun::WallNs now) const {
  return static_cast<double>(written_) - snowSoundTakenBy(static_cast<double>(now) * 1e-6);
}

}  // namespace web
