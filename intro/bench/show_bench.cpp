// The headless show without audio: 15,190 passes, 217 s of show, as fast as it runs; and the
// waits on the VGA's input status that the show spends most of its virtual time in.
#include <benchmark/benchmark.h>

#include "intro/intro.h"
#include "intro/state.h"
#include "platform/pc.h"
#include "platform/vpc/machine.h"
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

// The show's wait for the retrace's start (arg 0) and the player's raster display wait (arg 1:
// the retrace's end, then the start of a blanking interval), a pass at a time with a port
// access between, as the key test and the attribute writes come; the ticks' handler makes the
// player's 40 accesses. reads_per_pass: the status reads the program itself makes.
int g_waitKind;
uint64_t g_reads;
constexpr uint32_t kWaitPasses = 15190;

bool statusIs(uint8_t bit, bool set) {
  ++g_reads;
  return ((pc::readInputStatus() & bit) != 0) == set;
}
void waitWhile(uint8_t bit, bool set) {
  while (statusIs(bit, set)) {
  }
}
void tickHandler() {
  for (int i = 0; i < 40; ++i) pc::outPort(0x388, 0);
}
void waitProgram() {
  pc::setTimerTickVector(pc::makeTickVector(&tickHandler));
  for (uint32_t pass = 0; pass < kWaitPasses; ++pass) {
    waitWhile(pc::kStatusRetrace, true);
    waitWhile(pc::kStatusRetrace, false);
    if (g_waitKind == 1) {
      waitWhile(pc::kStatusRetrace, true);
      waitWhile(pc::kStatusBlanked, true);
      waitWhile(pc::kStatusBlanked, false);
    }
    pc::inPort(0x60);
  }
  pc::terminateProgram(0);
}

void BM_StatusWait(benchmark::State& state) {
  g_waitKind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    g_reads = 0;
    vpc::Machine m;
    benchmark::DoNotOptimize(m.run(&waitProgram));
  }
  state.counters["reads_per_pass"] = static_cast<double>(g_reads) / kWaitPasses;
  state.counters["ns_per_pass"] =
      benchmark::Counter(static_cast<double>(kWaitPasses) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StatusWait)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
