// libFuzzer target: arbitrary bytes into the module loader; every module it accepts is played
// for a few thousand timer ticks on the virtual PC. AddressSanitizer then sees any read of the
// player outside the module (libFuzzer hands over a heap block of exactly the input's size),
// UndefinedBehaviorSanitizer any undefined arithmetic, and the tick limit keeps every input
// finite.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/fmplay/module_loader.h"
#include "app/fmplay/song_run.h"

namespace {

constexpr uint64_t kTicks = 3000;  // 165 s of song: a whole pass of most modules

class FuzzHost final : public fmplay::RunHost {
 public:
  Command idle(fmplay::SongRun& run) override {
    if (run.lastTick().tick >= kTicks) return Command::kStop;
    // Some inputs also fade out, to reach the fade's paths.
    if (fade_ && run.lastTick().tick == kTicks / 2 && !faded_) {
      faded_ = true;
      return Command::kFade;
    }
    run.advanceToNextTick();
    return Command::kWait;
  }
  bool fade_ = false;
  bool faded_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> module(data, size);
  if (fmplay::findModuleFault(module)) return 0;
  (void)fmplay::walkOrderList(module);
  FuzzHost host;
  // Bits 0-3 of an instrument record's last byte are not read by the player: bit 0 of record
  // 0's chooses a fade-out half way.
  host.fade_ = (data[11] & 1) != 0;
  fmplay::SongRun run(module, false);
  run.run(host);
  return 0;
}
