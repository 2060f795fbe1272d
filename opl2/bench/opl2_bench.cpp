// How fast the chip renders: a 217-second stream with nine channels sounding.
#include <benchmark/benchmark.h>

#include <vector>

#include "opl2/bench/song_stream.h"
#include "opl2/opl2.h"

namespace {

constexpr double kSeconds = 217.0;

void renderStream(benchmark::State& state, bool synthesise) {
  const opl2::RegLog log = opl2bench::songStream(kSeconds);
  std::vector<int16_t> buf(4096);
  for (auto _ : state) {
    opl2::Chip chip;
    uint64_t pos = 0;
    auto advance = [&](uint64_t to) {
      while (pos < to) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(to - pos, buf.size()));
        if (synthesise) chip.render(buf.data(), n);
        else chip.skip(n);
        pos += n;
      }
    };
    for (const opl2::RegWrite& w : log.writes) {
      advance(w.sample);
      chip.write(w.reg, w.value);
    }
    advance(log.sampleCount);
    benchmark::DoNotOptimize(buf.data());
  }
  const double samples = double(log.sampleCount) * double(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["per_sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Render217sNineChannels(benchmark::State& state) { renderStream(state, true); }
void BM_Skip217sNoSynthesis(benchmark::State& state) { renderStream(state, false); }

BENCHMARK(BM_Render217sNineChannels)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Skip217sNoSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
