// How fast the chip renders: a generated 217-second stream that plays like the intro's song,
// and, when given one, a captured register log (the real song: `intro --headless --frames
// 15190 --opl-log song.log --end-screen none`), either log form opl2render reads:
//   opl2_bench --log=song.log      or      OPL2_BENCH_LOG=song.log opl2_bench
// No song file is kept in the tree. Each render runs on the chip's three paths (opl2.h), which
// give the same samples: /sample, /block and /vector (the last is the block path where the
// processor has no AVX2); /with_channels is the default path handing out each channel's
// values beside the mix.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "opl2/bench/song_stream.h"
#include "opl2/opl2.h"
#include "opl2/reglog.h"

namespace {

constexpr double kSeconds = 217.0;

void renderLog(benchmark::State& state, const opl2::RegLog& log, bool synthesise,
               opl2::Path path = opl2::defaultPath(), bool channels = false) {
  std::vector<int16_t> buf(4096);
  // With `channels`, every channel's values beside the mix, as a view of nine scopes asks.
  std::vector<int16_t> chanBuf(opl2::kChannels * buf.size());
  opl2::ChannelOutputs outs;
  for (int c = 0; c < opl2::kChannels; ++c) outs.ch[c] = chanBuf.data() + c * buf.size();
  for (auto _ : state) {
    opl2::Chip chip(path);
    uint64_t pos = 0;
    auto advance = [&](uint64_t to) {
      while (pos < to) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(to - pos, buf.size()));
        if (!synthesise) chip.skip(n);
        else if (channels) chip.render(buf.data(), n, outs);
        else chip.render(buf.data(), n);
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
      benchmark::Counter(double(log.sampleCount) * opl2::kClocksPerSample / opl2::kMasterClockHz *
                             double(state.iterations()),
                         benchmark::Counter::kIsRate);
}

const opl2::RegLog& generated() {
  static const opl2::RegLog log = opl2bench::songStream(kSeconds);
  return log;
}

struct NamedPath {
  const char* name;
  opl2::Path path;
};
constexpr NamedPath kPaths[] = {{"sample", opl2::Path::kSample},
                                {"block", opl2::Path::kBlock},
                                {"vector", opl2::Path::kVector}};

// One render per path; a path the processor (or OPL2_NO_AVX2) does not allow runs as the one
// the chip takes instead, and its name says so.
void registerRenders(const char* name, const opl2::RegLog* log) {
  for (const NamedPath& p : kPaths) {
    std::string label = std::string(name) + "/" + p.name;
    const opl2::Path runs = opl2::Chip(p.path).path();
    if (runs != p.path) label += "_runs_as_" + std::string(kPaths[static_cast<int>(runs)].name);
    benchmark::RegisterBenchmark(
        label.c_str(),
        [log, path = p.path](benchmark::State& s) { renderLog(s, *log, true, path); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  // What asking for each channel's values costs, on the default path.
  benchmark::RegisterBenchmark(
      (std::string(name) + "/with_channels").c_str(),
      [log](benchmark::State& s) { renderLog(s, *log, true, opl2::defaultPath(), true); })
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
}

void BM_Skip217sNoSynthesis(benchmark::State& state) { renderLog(state, generated(), false); }
BENCHMARK(BM_Skip217sNoSynthesis)->Unit(benchmark::kMillisecond);

// A captured log, read as opl2render reads it (a nanosecond log ends at its last write).
bool registerCapturedLog(const std::string& path) {
  static opl2::RegLog log;
  std::string text, error;
  const bool ok = opl2::readTextFile(path, text, error) &&
                  (opl2::looksLikeNsRegLog(text) ? opl2::parseNsRegLog(text, log, error)
                                                 : opl2::parseRegLog(text, log, error));
  if (!ok) {
    std::fprintf(stderr, "opl2_bench: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  registerRenders("BM_RenderCapturedLog", &log);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string logPath;
  if (const char* env = std::getenv("OPL2_BENCH_LOG")) logPath = env;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--log=", 6) == 0) logPath = argv[i] + 6;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  registerRenders("BM_Render217sSongLike", &generated());
  if (!logPath.empty() && !registerCapturedLog(logPath)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
