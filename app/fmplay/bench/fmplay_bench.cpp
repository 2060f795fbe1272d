// Export speed: one whole pass of the intro's song (about 217 s of music) in virtual time.
// The goal for the WAV export is under 0.3 s on the development machine, with the resampling
// to 48 kHz adding little to it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "app/fmplay/export_run.h"
#include "app/fmplay/module_loader.h"
#include "intro/assets/assets.h"

namespace {

const std::span<const uint8_t> kSong(assets::songModule, sizeof assets::songModule);

std::string scratch(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("fmplay-bench-") + std::to_string(getpid()) + name))
      .string();
}

void exportPass(benchmark::State& state, fmplay::ExportOptions o) {
  o.moduleName = "song";
  fmplay::ExportResult r;
  for (auto _ : state) {
    r = fmplay::runExport(kSong, o);
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
  state.counters["song_s"] = static_cast<double>(r.endNs) / 1e9;
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(r.endNs) / 1e9,
                                                    benchmark::Counter::kIsIterationInvariantRate);
  for (const std::string* p : {&o.wavPath, &o.vgmPath, &o.oplLogPath})
    if (!p->empty()) std::filesystem::remove(*p);
}

void BM_OnePassToWav(benchmark::State& state) {
  fmplay::ExportOptions o;
  o.wavPath = scratch(".wav");
  exportPass(state, o);
}
BENCHMARK(BM_OnePassToWav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnePassToWav48k(benchmark::State& state) {
  fmplay::ExportOptions o;
  o.wavPath = scratch("48.wav");
  o.rate = 48000;
  exportPass(state, o);
}
// The resampler filters on a thread of its own: the first line's CPU time is the exporting
// thread's alone, the second's (process) that and the filter's.
BENCHMARK(BM_OnePassToWav48k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnePassToWav48k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The register stream alone: the player and the machine, no synthesis.
void BM_OnePassToVgmAndLog(benchmark::State& state) {
  fmplay::ExportOptions o;
  o.vgmPath = scratch(".vgm");
  o.oplLogPath = scratch(".log");
  exportPass(state, o);
}
BENCHMARK(BM_OnePassToVgmAndLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckModule(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(songmodule::firstFault(kSong));
}
BENCHMARK(BM_CheckModule);

}  // namespace

BENCHMARK_MAIN();
