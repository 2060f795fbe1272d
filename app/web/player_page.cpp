// The music player page: a module checked as fmplay checks it (the module library), played
// live on the run core's run of the player (PlayRun) paced to the page's sound, and one pass
// rendered for "Save WAV" with the samples of `fmplay --wav --rate native`.
#include <emscripten.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/web/page_sound.h"
#include "app/web/page_yield.h"
#include "player/state.h"
#include "songmodule/module_file.h"
#include "vpcrun/pace.h"
#include "vpcrun/play_run.h"

namespace {

std::vector<uint8_t> gModule;  // the module alone, as checked; empty unless it was taken
std::string gMessage;          // the fault, or the warning, of the file last loaded

// Live play: the program waits for commands while we move its time on, never further ahead
// of what the worklet has played than the sound needs.
class LiveHost final : public vpcrun::PlayHost {
 public:
  static constexpr uint64_t kStepNs = 5000000;  // audio is made in steps of 5 ms between ticks

  web::PageSound sound;
  vpcrun::TickReport last{};
  bool paused = false, stopRequested = false, fadeRequested = false, fading = false;
  bool ending = false;  // the fade asked for by a key is complete: play out what is queued

  Command idle(vpcrun::PlayRun& run) override {
    for (;;) {
      if (stopRequested) return Command::kStop;
      if (fadeRequested && !fading) {
        fading = true;
        return Command::kFade;
      }
      const double now = web::nowMs();
      const vpcrun::WallNs ahead =
          pace_.ahead(&sound, run.nowNs(), static_cast<vpcrun::WallNs>(now * 1e6));
      if (ending && ahead <= 0) return Command::kStop;
      // Filled up to the high mark, then left to drain to the low one: a wake every 20 ms.
      if (!paused && !ending && !pace_.full(ahead)) {
        makeAudio(run);
        continue;
      }
      web::sleepUntil(
          paused || ending ? now + 20 : now + static_cast<double>(pace_.untilDrained(ahead)) / 1e6);
    }
  }

  void onTick(const vpcrun::TickReport& r) override {
    last = r;
    if (fading && r.fadeLevel >= player::kFullFade) ending = true;
  }
  void onSamples(const int16_t* s, size_t n) override { sound.write(s, n); }

 private:
  vpcrun::Pace pace_{25'000'000, 45'000'000};

  static void makeAudio(vpcrun::PlayRun& run) {
    const uint64_t to = run.nowNs() + kStepNs;
    if (to >= run.nextTickNs()) run.advanceToNextTick();
    else run.renderAudioTo(to);
  }
};

// One pass, as `fmplay --wav` exports it: it ends just before the tick that would begin the
// second pass. The thread goes back to the browser every few milliseconds.
class PassHost final : public vpcrun::PlayHost {
 public:
  std::vector<int16_t> samples;

  Command idle(vpcrun::PlayRun& run) override {
    if (ended_) return Command::kStop;
    if (run.nextTickBeginsPass()) {
      run.renderAudioTo(run.nextTickNs());
      ended_ = true;
      return Command::kStop;
    }
    run.advanceToNextTick();
    if (web::nowMs() - lastYield_ > 12) {
      web::sleepUntil(0);
      lastYield_ = web::nowMs();
    }
    return Command::kWait;
  }
  void onSamples(const int16_t* s, size_t n) override {
    if (!ended_) samples.insert(samples.end(), s, s + n);
  }

 private:
  bool ended_ = false;
  double lastYield_ = web::nowMs();
};

LiveHost* gLive = nullptr;
PassHost* gPass = nullptr;

}  // namespace

extern "C" {

// Checks the file's `size` bytes at `bytes` (copied); 1 when it holds a module the player can
// play. snow_player_message() then has the warning about bytes left off (or ""), else the
// fault with its place.
EMSCRIPTEN_KEEPALIVE int snow_player_load(const uint8_t* bytes, int size) {
  const std::span<const uint8_t> all(bytes, static_cast<size_t>(size));
  gModule.clear();
  if (all.size() > songmodule::kMaxFileBytes) {
    gMessage = songmodule::tooLargeFault(all.size()).text();
    return 0;
  }
  const songmodule::ModuleFile file = songmodule::readModuleFile(all);
  if (file.fault) {
    gMessage = file.fault->text();
    return 0;
  }
  gModule.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(file.moduleBytes));
  gMessage = file.warning();
  return 1;
}
EMSCRIPTEN_KEEPALIVE const char* snow_player_message() { return gMessage.c_str(); }

// Plays the module loaded last until it is stopped; returns the program's code, or -1 at
// once where the load refused its file. Call once per instance of the module.
EMSCRIPTEN_KEEPALIVE int snow_player_play() {
  gLive = new LiveHost;
  if (gModule.empty()) return -1;
  gLive->sound.allowed = true;
  vpcrun::PlayRun run(gModule, {.renderAudio = true});
  return run.run(*gLive);
}
EMSCRIPTEN_KEEPALIVE void snow_player_pause(int paused) { gLive->paused = paused != 0; }
EMSCRIPTEN_KEEPALIVE void snow_player_fade() { gLive->fadeRequested = true; }
EMSCRIPTEN_KEEPALIVE void snow_player_stop() { gLive->stopRequested = true; }

// The last tick's report, a field at a time: 0 its time in seconds, 1 the order position, 2
// the pattern, 3 the row, 4 the speed, 5 passes so far, 6 to 14 the nine level meters (0-15,
// 255 idle).
EMSCRIPTEN_KEEPALIVE double snow_player_status(int field) {
  const vpcrun::TickReport& r = gLive->last;
  switch (field) {
    case 0: return static_cast<double>(r.timeNs) / 1e9;
    case 1: return r.orderPosition;
    case 2: return r.pattern;
    case 3: return r.row;
    case 4: return r.speed;
    case 5: return r.passes;
    default: return field >= 6 && field < 6 + player::kChannels ? r.meters[field - 6] : 0;
  }
}
EMSCRIPTEN_KEEPALIVE int snow_player_fading() { return gLive->fading; }
EMSCRIPTEN_KEEPALIVE int snow_player_sample_count() {
  return static_cast<int>(gLive->sound.pending().size());
}
EMSCRIPTEN_KEEPALIVE const int16_t* snow_player_samples() { return gLive->sound.pending().data(); }
EMSCRIPTEN_KEEPALIVE void snow_player_samples_taken() { gLive->sound.pending().clear(); }

// Renders one pass of the module loaded last at the chip's rate; returns the sample count
// (the samples at snow_player_pass_samples()), or none where the load refused its file. Call
// once per instance of the module.
EMSCRIPTEN_KEEPALIVE int snow_player_render_pass() {
  gPass = new PassHost;
  if (gModule.empty()) return 0;
  vpcrun::PlayRun run(gModule, {.renderAudio = true});
  run.run(*gPass);
  return static_cast<int>(gPass->samples.size());
}
EMSCRIPTEN_KEEPALIVE const int16_t* snow_player_pass_samples() { return gPass->samples.data(); }

}  // extern "C"
