// libFuzzer target: arbitrary bytes as a module file; every module in it is played for a few
// thousand timer ticks on the virtual PC, also one that the checks refuse, since the player
// itself must never read outside its module whatever the bytes. AddressSanitizer then sees any read of the
// player outside the module (played from a heap block of exactly the module's size),
// UndefinedBehaviorSanitizer any undefined arithmetic, and the tick limit keeps every input
// finite.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/fmplay/song_run.h"
#include "songmodule/module_file.h"
#include "songmodule/order_walk.h"

namespace {

constexpr uint64_t kTicks = 3000;  // 165 s of song: a whole pass of most modules

class FuzzHost final : public fmplay::RunHost {
 public:
  void onTick(const fmplay::TickReport& r) override { tick_ = r.tick; }
  Command idle(fmplay::SongRun& run) override {
    if (tick_ >= kTicks) return Command::kStop;
    // Some inputs also fade out, to reach the fade's paths.
    if (fade_ && tick_ == kTicks / 2 && !faded_) {
      faded_ = true;
      return Command::kFade;
    }
    run.advanceToNextTick();
    return Command::kWait;
  }
  bool fade_ = false;
  bool faded_ = false;
  uint64_t tick_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const songmodule::ModuleFile file = songmodule::readModuleFile({data, size});
  if (file.moduleBytes == 0) return 0;  // too few bytes for one pattern, or too many
  const std::vector<uint8_t> module(data, data + file.moduleBytes);
  (void)songmodule::reachablePatterns(module);
  FuzzHost host;
  // Bits 0-3 of an instrument record's last byte are not read by the player: bit 0 of record
  // 0's chooses a fade-out half way.
  host.fade_ = (data[11] & 1) != 0;
  fmplay::SongRun run(module, false);
  run.run(host);
  return 0;
}
