// The window's share of a live run on the processor, without a display: each frame of a
// stretch of the show diffed against the one before and scaled to the window as the software
// path does (the 320x200 picture at 960x720 and at 1440x1080). The frames come from the
// show itself, so what changes between them is what changes live: the flakes, the logo, the
// pager's lines.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/intro/intro_program.h"
#include "app/intro/live/frame_diff.h"
#include "app/intro/live/geometry.h"
#include "platform/pc.h"
#include "platform/vpc/vga.h"
#include "vpcrun/show_run.h"

namespace {

struct Frames {
  std::vector<std::vector<uint8_t>> indices;
  uint32_t colours[256] = {};
};

// Passes 1000 to 1199 of the show, as the pacer keeps them (no card: the frames alone are
// wanted).
const Frames& showFrames() {
  static const Frames frames = [] {
    Frames f;
    vpcrun::ShowRun run(app::kIntroProgram, {.present = false});
    run.onFrame([&f](const vpcrun::ShowFrame& frame) {
      if (frame.pass < 1000) return;
      const uint8_t* fb = frame.vga.frameBuffer();
      f.indices.emplace_back(fb, fb + pc::kFrameBufferBytes);
      for (int i = 0; i < 256; ++i) {
        const vpc::Rgb6 c = frame.vga.dac()[i];
        f.colours[i] = 0xFF000000u | uint32_t{vpc::dacTo8(c.r)} << 16 |
                       uint32_t{vpc::dacTo8(c.g)} << 8 | vpc::dacTo8(c.b);
      }
    });
    run.escAtPass(1200);
    run.run();
    return f;
  }();
  return frames;
}

// Args: the window's height (4:3); 1 for a cold cache before each frame, as a live run has
// it: the display reads the window's lines between two frames and the show sleeps, so the
// lines a frame redraws come from memory (the flush is not timed).
void BM_SoftwarePresent(benchmark::State& state) {
  const Frames& frames = showFrames();
  const live::Size out{static_cast<int>(state.range(0)) * 4 / 3, static_cast<int>(state.range(0))};
  std::vector<uint32_t> window(static_cast<size_t>(out.w) * out.h);
  live::ShownFrame shown;
  live::SharpScaler scaler;
  scaler.configure({320, 200}, out);
  std::vector<live::SharpScaler::Area> areas;
  shown.take(frames.indices.back().data(), frames.colours);
  size_t i = 0;
  double pixels = 0, rects = 0;
  std::vector<uint8_t> elsewhere(state.range(1) ? size_t{64} << 20 : 0);
  for (auto _ : state) {
    if (!elsewhere.empty()) {
      state.PauseTiming();
      for (size_t j = 0; j < elsewhere.size(); j += 64) ++elsewhere[j];
      benchmark::DoNotOptimize(elsewhere.data());
      state.ResumeTiming();
    }
    const bool all = shown.take(frames.indices[i].data(), frames.colours);
    areas.clear();
    scaler.scaleChanged(shown.pixels(), all ? nullptr : shown.changes(), window.data(), out.w,
                        &areas);
    benchmark::DoNotOptimize(window.data());
    for (const live::SharpScaler::Area& a : areas) pixels += a.w * a.h;
    rects += static_cast<double>(areas.size());
    i = (i + 1) % frames.indices.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // What a frame sends to the display: window pixels redrawn, and in how many rectangles.
  state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
  state.counters["rects"] = benchmark::Counter(rects, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SoftwarePresent)
    ->ArgNames({"height", "cold"})
    ->Args({720, 0})
    ->Args({720, 1})
    ->Args({1080, 0})
    ->Unit(benchmark::kMicrosecond);

// The diff alone: which pixels of each frame changed, and their colours.
void BM_FrameDiff(benchmark::State& state) {
  const Frames& frames = showFrames();
  live::ShownFrame shown;
  shown.take(frames.indices.back().data(), frames.colours);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shown.take(frames.indices[i].data(), frames.colours));
    i = (i + 1) % frames.indices.size();
  }
}
BENCHMARK(BM_FrameDiff)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
