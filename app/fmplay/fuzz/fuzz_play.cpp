/*
 * Drives a run tick by tick from idle(), which stops it at the tick limit or where a new pass
 * would begin.
 */
#include "fuzz_play.h"

#include "vpcrun/play_run.h"

namespace fuzzing {
namespace {

class FuzzHost final : public vpcrun::PlayHost {
 public:
  explicit FuzzHost(bool fade) : fade_(fade) {}

  void onTick(const vpcrun::TickReport& r) override { tick_ = r.tick; }
  Command idle(vpcrun::PlayRun& run) override {
    if (tick_ >= kFuzzTicks || run.nextTickBeginsPass()) return Command::kStop;
    if (fade_ && tick_ == kFadeTick) {
      // Cleared first, since tick_ can still be kFadeTick at the next idle(), which would then ask
      // for the fade again.
      fade_ = false;
      return Command::kFade;
    }
    run.advanceToNextTick();
    return Command::kWait;
  }

 private:
  bool fade_;
  uint64_t tick_ = 0;
};

}  // namespace

void playModule(std::span<const uint8_t> module, bool fade) {
  FuzzHost host(fade);
  vpcrun::PlayRun run(module);
  run.run(host);
}

}  // namespace fuzzing
