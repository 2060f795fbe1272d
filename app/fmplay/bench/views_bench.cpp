// The views' cost a frame: the nine scopes' windows, the tracker view's rows, and the whole of
// what the terminal's block draws of them, at 80 x 24 and 200 x 60, on the intro's song. A
// live view draws 30 frames a second, so a frame's cost times 30 is its share of a core.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/fmplay/views_block.h"
#include "intro/assets/assets.h"
#include "platform/vpc/opl2_card.h"
#include "views/scopes.h"
#include "views/tracker_view.h"
#include "vpcrun/play_run.h"

namespace {

const std::span<const uint8_t> kSong(assets::songModule, sizeof assets::songModule);
constexpr uint64_t kFrameSamples = 49716 / 30;

// The first 20 s of the song: each channel's values and the ticks, made once.
struct Recorded : vpcrun::PlayHost {
  Command idle(vpcrun::PlayRun& run) override {
    if (run.nowNs() >= 20'000'000'000) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onTick(const vpcrun::TickReport& r) override { ticks.push_back(r); }
  void onChannels(const int16_t* const* ch, size_t n) override {
    for (int c = 0; c < views::kScopeChannels; ++c)
      channels[c].insert(channels[c].end(), ch[c], ch[c] + n);
  }
  std::vector<int16_t> channels[views::kScopeChannels];
  std::vector<vpcrun::TickReport> ticks;
};

const Recorded& recorded() {
  static const Recorded r = [] {
    Recorded host;
    vpcrun::PlayRun run(kSong, {.channels = true});
    run.run(host);
    return host;
  }();
  return r;
}

// Feeds the next frame's values into `scopes` (from the start again at the recording's end).
uint64_t feedFrame(views::ChannelScopes& scopes, uint64_t& at) {
  const Recorded& r = recorded();
  if (at + kFrameSamples > r.channels[0].size()) {
    scopes.restart();
    at = 0;
  }
  const int16_t* ch[views::kScopeChannels];
  for (int c = 0; c < views::kScopeChannels; ++c) ch[c] = r.channels[c].data() + at;
  scopes.feed(ch, kFrameSamples);
  at += kFrameSamples;
  return at;
}

// The nine windows of a frame, `points` each (50 at 80 columns, 130 at 200).
void BM_ScopeWindows(benchmark::State& state) {
  views::ChannelScopes scopes;
  std::vector<float> points(static_cast<size_t>(state.range(0)));
  uint64_t at = 0;
  for (auto _ : state) {
    const uint64_t end = feedFrame(scopes, at);
    for (int c = 0; c < views::kScopeChannels; ++c)
      benchmark::DoNotOptimize(scopes.window(c, end, points));
  }
}
BENCHMARK(BM_ScopeWindows)->Arg(50)->Arg(130)->Unit(benchmark::kMicrosecond);

// The tracker's rows around the one playing, `rows` of them (7 at 80 x 24, 31 at 200 x 60).
void BM_TrackerRows(benchmark::State& state) {
  views::TrackerView tracker(kSong);
  std::vector<views::TrackerRow> rows;
  const auto& ticks = recorded().ticks;
  const int around = static_cast<int>(state.range(0)) / 2;
  size_t k = 0;
  for (auto _ : state) {
    const vpcrun::TickReport& t = ticks[k++ % ticks.size()];
    tracker.rows(t.orderPosition, t.row, around, around, rows);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_TrackerRows)->Arg(7)->Arg(31)->Unit(benchmark::kMicrosecond);

// A whole frame of the block's views as the terminal gets it: the windows, the rows and their
// lines in braille and the notation's words, for a terminal of columns x rows.
void BM_TerminalViewsFrame(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0)) - 1;
  const int lines = static_cast<int>(state.range(1)) - 7;  // the head and the keys take 6
  const fmplay::ViewsLayout layout = fmplay::layoutViews(fmplay::ViewMode::kAll, columns, lines);
  views::ChannelScopes scopes;
  views::TrackerView tracker(kSong);
  fmplay::ScopeFrame frame;
  std::vector<views::TrackerRow> rows;
  fmplay::StatusView v;
  const auto& ticks = recorded().ticks;
  uint64_t at = 0;
  size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const uint64_t end = feedFrame(scopes, at);
    for (int c = 0; c < views::kScopeChannels; ++c) {
      frame.points[c].resize(static_cast<size_t>(2 * layout.scopeCells));
      frame.peak[c] = scopes.window(c, end, frame.points[c]).peak;
    }
    v.tick = ticks[k++ % ticks.size()];
    tracker.rows(v.tick.orderPosition, v.tick.row, layout.trackerBefore, layout.trackerAfter, rows);
    auto out = fmplay::scopeLines(frame, layout, v, true);
    const auto t = fmplay::trackerLines(rows, layout, 0, true);
    out.insert(out.end(), t.begin(), t.end());
    for (const auto& l : out) bytes += l.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TerminalViewsFrame)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
