// The whole 217-second show (15190 passes) written as a video at 1440x1080: H.264 for
// publishing and the lossless FFV1 capture. "realtime" is the show's length over the time the
// capture took: how many times faster than watching it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/intro/headless.h"

namespace {

void captureShow(benchmark::State& state, const char* extension) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("intro-video-bench-" + std::to_string(getpid()) + extension))
                               .string();
  double seconds = 0;
  for (auto _ : state) {
    app::HeadlessOptions options;
    options.frames = 15190;
    options.printEndScreen = false;
    options.recording.videoPath = path;
    const auto start = std::chrono::steady_clock::now();
    const app::HeadlessResult result = app::runHeadless(options);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok) state.SkipWithError("the capture failed");
  }
  state.counters["realtime"] = 217.0 * static_cast<double>(state.iterations()) / seconds;
  std::error_code ec;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
  std::filesystem::remove(path, ec);
}

void BM_ShowToH264(benchmark::State& state) { captureShow(state, ".mp4"); }
void BM_ShowToLossless(benchmark::State& state) { captureShow(state, ".mkv"); }

BENCHMARK(BM_ShowToH264)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ShowToLossless)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
