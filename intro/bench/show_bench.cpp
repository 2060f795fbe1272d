// The headless show without audio: 15,190 passes, 217 s of show, as fast as it runs.
#include <benchmark/benchmark.h>

#include "intro/intro.h"
#include "intro/state.h"
#include "vpcrun/show_run.h"

namespace {

// Arg 0: passes; arg 1: 1 with the emulated card at its usual port (registers and timers kept,
// no synthesis), 0 with no card at all.
void BM_HeadlessShow(benchmark::State& state) {
  const uint32_t passes = static_cast<uint32_t>(state.range(0));
  const bool withCard = state.range(1) != 0;
  uint64_t ticks = 0;
  vpc::Nanos virtualTime = 0;
  for (auto _ : state) {
    vpcrun::ShowRun run({&intro::restoreLoadState, &intro::runIntro}, {.present = withCard});
    run.escAtPass(passes);
    benchmark::DoNotOptimize(run.run());
    ticks = run.machine().ticksDelivered();
    virtualTime = run.machine().now();
  }
  state.counters["ticks"] = static_cast<double>(ticks);
  state.counters["virtual_s"] = static_cast<double>(virtualTime) / 1e9;
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(virtualTime) / 1e9 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessShow)->Args({15190, 1})->Args({15190, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
