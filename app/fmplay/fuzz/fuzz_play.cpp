#include "fuzz_play.h"

#include "app/fmplay/song_run.h"

namespace fuzzing {
namespace {

class FuzzHost final : public fmplay::RunHost {
 public:
  explicit FuzzHost(bool fade) : fade_(fade) {}

  void onTick(const fmplay::TickReport& r) override { tick_ = r.tick; }
  Command idle(fmplay::SongRun& run) override {
    if (tick_ >= kFuzzTicks || run.nextTickLoops()) return Command::kStop;
    if (fade_ && tick_ == kFadeTick) {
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
  fmplay::SongRun run(module, false);
  run.run(host);
}

}  // namespace fuzzing
