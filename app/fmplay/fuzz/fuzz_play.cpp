#include "fuzz_play.h"

#include "app/fmplay/song_run.h"

namespace fuzzing {
namespace {

class FuzzHost final : public fmplay::RunHost {
 public:
  explicit FuzzHost(bool fade) : fade_(fade) {}

  Command idle(fmplay::SongRun& run) override {
    const uint64_t tick = run.lastTick().tick;
    if (tick >= kFuzzTicks || run.nextTickLoops()) return Command::kStop;
    if (fade_ && tick == kFadeTick) {
      fade_ = false;
      return Command::kFade;
    }
    run.advanceToNextTick();
    return Command::kWait;
  }

 private:
  bool fade_;
};

}  // namespace

void playModule(std::span<const uint8_t> module, bool fade) {
  FuzzHost host(fade);
  fmplay::SongRun run(module, false);
  run.run(host);
}

}  // namespace fuzzing
