// The headless show without audio: 15,190 passes, 217 s of show, as fast as it runs.
#include <benchmark/benchmark.h>

#include "intro/intro.h"
#include "intro/state.h"
#include "platform/vpc/machine.h"
#include "player/player.h"

namespace {

void program() { intro::runIntro(); }

void BM_HeadlessShow(benchmark::State& state) {
  const uint32_t passes = static_cast<uint32_t>(state.range(0));
  uint64_t ticks = 0;
  vpc::Nanos virtualTime = 0;
  for (auto _ : state) {
    vpc::Machine m;
    m.keyboard().addScript({{passes, 0x01, 0x1B}});
    intro::reloadIntro();
    player::reloadPlayer();
    benchmark::DoNotOptimize(m.run(&program));
    ticks = m.ticksDelivered();
    virtualTime = m.now();
  }
  state.counters["ticks"] = static_cast<double>(ticks);
  state.counters["virtual_s"] = static_cast<double>(virtualTime) / 1e9;
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(virtualTime) / 1e9 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessShow)->Arg(15190)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
