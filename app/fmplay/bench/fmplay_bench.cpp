// Export speed: one whole pass of the intro's song (about 217 s of music) in virtual time.
// The goal for the WAV export is under 0.3 s on the development machine, with the resampling
// to 48 kHz adding little to it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/fmplay/export_run.h"
#include "app/fmplay/module_loader.h"
#include "app/fmplay/song_picture.h"
#include "app/fmplay/song_place.h"
#include "app/fmplay/song_watch.h"
#include "app/video/container.h"
#include "intro/assets/assets.h"
#include "views/tracker_view.h"
#include "vpcrun/play_run.h"
#include "vpcrun/seek_index.h"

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
  if (!o.videoPath.empty()) {
    std::error_code ec;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(o.videoPath, ec)) / 1e6;
  }
  for (const std::string* p : {&o.wavPath, &o.vgmPath, &o.oplLogPath, &o.videoPath})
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

// The player as a video, 1920x1080 at 60 frames a second: one pass of the song to H.264 (the
// encoder on every core) and to the lossless FFV1; x_realtime is how many times faster than
// watching it.
void BM_OnePassToVideo(benchmark::State& state, const char* extension) {
  if (!video::available()) return state.SkipWithError("built without the ffmpeg libraries");
  fmplay::ExportOptions o;
  o.videoPath = scratch(extension);
  exportPass(state, o);
}
BENCHMARK_CAPTURE(BM_OnePassToVideo, h264, ".mp4")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OnePassToVideo, lossless, ".mkv")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Drawing one picture of the video, without the encoder: its share of a frame's 16.7 ms.
void BM_DrawVideoPicture(benchmark::State& state) {
  fmplay::SongPicture picture("Snowfall", "by the demo group  2026-12-21");
  fmplay::Canvas canvas(fmplay::SongLayout::kWidth, fmplay::SongLayout::kHeight);
  std::vector<float> wave(fmplay::SongLayout::kColumnWidth);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = 0.2f * std::sin(0.2f * static_cast<float>(i));
  views::TrackerView tracker(kSong);
  std::vector<views::TrackerRow> rows;
  tracker.rows(2, 20, 5, 5, rows);
  fmplay::SongFrame f;
  f.passNs = 217'000'000'000;
  f.inPassNs = 83'000'000'000;
  for (int c = 0; c < 9; ++c) {
    f.scopes[c] = wave;
    f.meters[c] = static_cast<uint8_t>(c + 5);
  }
  f.rows = rows;
  for (auto _ : state) {
    picture.draw(f, canvas);
    benchmark::DoNotOptimize(canvas.pixels());
  }
}
BENCHMARK(BM_DrawVideoPicture)->Unit(benchmark::kMillisecond);

void BM_CheckModule(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(songmodule::firstFault(kSong));
}
BENCHMARK(BM_CheckModule);

// Plays from wherever its run begins up to its first sample heard: a seek's latency. It
// commands nothing, so a run may begin at a snapshot.
struct FirstSample : vpcrun::PlayHost {
  bool heard = false;
  bool indexAhead = false;
  Command idle(vpcrun::PlayRun& run) override {
    if (indexAhead) {
      indexAhead = false;
      run.extendIndex(~uint64_t{0} / 2);
    }
    if (heard) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onSamples(const int16_t*, size_t n) override { heard = heard || n > 0; }
  bool quietUntil(uint64_t, uint32_t) const override { return true; }
};

uint64_t seconds(const benchmark::State& state) {
  return static_cast<uint64_t>(state.range(0)) * 1'000'000'000;
}

void seekOnce(uint64_t at, vpcrun::SeekIndex* index) {
  FirstSample host;
  vpcrun::PlayRun run(kSong, {.renderAudio = true, .startNs = at, .index = index});
  run.run(host);
}

// The whole song indexed ahead, as live play does while it waits: a first seek's worst case.
void indexAhead(std::span<const uint8_t> module, vpcrun::SeekIndex& index) {
  FirstSample host;
  host.indexAhead = true;
  vpcrun::PlayRun run(module, {.renderAudio = true, .index = &index});
  run.run(host);
}
vpcrun::SeekIndex indexedSong() {
  vpcrun::SeekIndex index;
  indexAhead(kSong, index);
  return index;
}

// A seek with the song indexed: from the latest snapshot before the place (a second of song
// at most), up to the first sample heard. The argument is the place in seconds; 216 s is near
// the end of the song's pass.
void BM_SeekTo(benchmark::State& state) {
  vpcrun::SeekIndex index = indexedSong();
  for (auto _ : state) seekOnce(seconds(state), &index);
}
BENCHMARK(BM_SeekTo)->Arg(5)->Arg(60)->Arg(216)->Unit(benchmark::kMillisecond)->UseRealTime();

// A seek without snapshots (an export's --start, and the first seek of a run with an empty
// index, which takes the snapshots it passes): the song and the chip in virtual time from the
// start, every sample rendered and dropped.
void BM_SeekFromStart(benchmark::State& state) {
  for (auto _ : state) seekOnce(seconds(state), nullptr);
}
BENCHMARK(BM_SeekFromStart)
    ->Arg(5)
    ->Arg(60)
    ->Arg(216)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FirstSeekIntoAnEmptyIndex(benchmark::State& state) {
  for (auto _ : state) {
    vpcrun::SeekIndex index;
    seekOnce(seconds(state), &index);
  }
}
BENCHMARK(BM_FirstSeekIntoAnEmptyIndex)->Arg(216)->Unit(benchmark::kMillisecond)->UseRealTime();

// The song's whole pass indexed ahead (about 217 snapshots).
void BM_IndexTheSong(benchmark::State& state) {
  size_t snapshots = 0;
  for (auto _ : state) snapshots = indexedSong().size();
  state.counters["snapshots"] = static_cast<double>(snapshots);
  state.counters["kB"] = static_cast<double>(snapshots * sizeof(vpcrun::RunSnapshot)) / 1024;
}
BENCHMARK(BM_IndexTheSong)->Unit(benchmark::kMillisecond)->UseRealTime();

// --watch, beside the play (the watch's own thread, song_watch.h): from a save taken to the new
// version ready to take over, the notation read and compiled with its warnings, its map and
// places found, and its first pass indexed. The old version plays on meanwhile.
void BM_WatchReady(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto m = fmplay::loadModuleFile(SNOWFALL_SONG, error);
    if (!m) {
      state.SkipWithError(error.c_str());
      return;
    }
    fmplay::SongWatch::Version v(std::move(*m));
    indexAhead(v.module.bytes, v.index);
  }
}
BENCHMARK(BM_WatchReady)->Unit(benchmark::kMillisecond)->UseRealTime();

// --watch, on the sound path: from a version made ready to its first sample at the row play has
// come to (the place found, a run begun at the index's snapshot before it): all that play waits
// for at the switch, while the device's queue (40 ms) plays on. The argument is the order
// position (at row 32): 2 early in the intro's song, 30 near its end.
void BM_WatchSwitch(benchmark::State& state) {
  std::string error;
  auto m = fmplay::loadModuleFile(SNOWFALL_SONG, error);
  if (!m) {
    state.SkipWithError(error.c_str());
    return;
  }
  fmplay::SongWatch::Version v(std::move(*m));
  indexAhead(v.module.bytes, v.index);
  const fmplay::SongPlace place{static_cast<uint8_t>(state.range(0)), 32};
  uint64_t at = 0;
  for (auto _ : state) {
    at = v.places.find(place).ns;
    FirstSample host;
    vpcrun::PlayRun run(v.module.bytes, {.renderAudio = true, .startNs = at, .index = &v.index});
    run.run(host);
  }
  state.counters["at_s"] = static_cast<double>(at) / 1e9;
}
BENCHMARK(BM_WatchSwitch)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
