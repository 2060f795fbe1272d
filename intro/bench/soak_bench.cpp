// One hour of the show in virtual time: the intro with its music, 252,300 passes of the frame
// loop (an hour at one pass per refresh). Reports whether the timer ticks and the frames came
// exactly as the virtual clock says they must, and whether the process's memory stayed flat.
//
// A pass normally takes one refresh. The vertical retrace lasts two scan lines (63.6 us); when
// a timer tick's work (the player's register writes, up to a few milliseconds) covers a whole
// retrace while the loop waits for it, the loop sees the next one: that pass takes two
// refreshes. The run checks that every such pass had a tick in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "intro/intro.h"
#include "intro/state.h"
#include "platform/vpc/machine.h"
#include "player/player.h"
#include "vpcrun/show_run.h"

namespace {

constexpr uint32_t kPasses = 252300;

long residentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Index of the last vertical retrace that began at or before `t`, or -1 before the first.
int64_t retraceIndex(vpc::Nanos t) {
  const int64_t dot =
      static_cast<int64_t>(vpc::dotAt(t)) - int64_t{vpc::kRetraceFirstLine} * vpc::kDotsPerLine;
  return dot < 0 ? -1 : dot / vpc::kDotsPerFrame;
}

struct Soak : vpc::MachineHooks {
  void beforeKeyTest(vpc::Machine& m, uint32_t pass) override {
    const int64_t r = retraceIndex(m.now());
    if (pass == 1) {
      firstPassRetrace = r;
    } else {
      const int64_t frames = r - lastRetrace;
      if (frames == 1) {
        ++onePerRefresh;
      } else if (frames == 2) {
        ++waitedAnExtraFrame;
        // Only a tick's work covering the whole retrace can make a pass miss it.
        if (m.ticksDelivered() == lastTicks) ++extraFrameWithoutTick;
      } else {
        ++otherSpacing;
      }
    }
    lastRetrace = r;
    lastTicks = m.ticksDelivered();
    passes = pass;
  }
  void atCheckpoint(vpc::Machine&) override { rss.push_back(residentKb()); }

  uint32_t passes = 0;
  int64_t firstPassRetrace = 0, lastRetrace = 0;
  uint64_t onePerRefresh = 0, waitedAnExtraFrame = 0, extraFrameWithoutTick = 0, otherSpacing = 0;
  uint64_t lastTicks = 0;
  std::vector<long> rss;
};

// The player's ticks, seen by its callback: the machine's tick number of each one.
uint64_t g_playerTicks = 0, g_firstTick = 0, g_lastTick = 0, g_gaps = 0;
void onPlayerTick() {
  const uint64_t k = vpc::Machine::current().ticksDelivered();
  if (g_playerTicks == 0) g_firstTick = k;
  else if (k != g_lastTick + 1) ++g_gaps;
  g_lastTick = k;
  ++g_playerTicks;
}

// The program at load, with the player's callback counting its ticks.
void reloadCountingTicks() {
  intro::restoreLoadState();
  player::EntryArgs callback;
  callback.callbackFlag = 1;
  callback.callback = &onPlayerTick;
  player::playerEntry(player::kSetCallback, callback);
}

void BM_OneHourShow(benchmark::State& state) {
  for (auto _ : state) {
    // The emulated card without an audio sink: registers and timers exact, no synthesis, so
    // the run measures the program, the machine and the card, not the sound.
    vpcrun::ShowRun run({&reloadCountingTicks, &intro::runIntro}, {});
    vpc::Machine& machine = run.machine();
    uint64_t chipWrites = 0;
    run.card()->setWriteObserver([&chipWrites](vpc::Nanos, uint8_t, uint8_t) { ++chipWrites; });
    Soak soak;
    soak.rss.reserve(128);
    const long rssBefore = residentKb();
    machine.addHooks(&soak, 60'000'000'000ull);  // a memory sample every virtual minute
    run.escAtPass(kPasses);
    g_playerTicks = g_firstTick = g_lastTick = g_gaps = 0;
    const uint8_t code = run.run();
    const long rssAfter = residentKb();  // includes the end path and the exit's unwinding
    player::restoreLoadState();

    const vpc::Nanos end = machine.now();
    uint64_t ticksDue = static_cast<uint64_t>(static_cast<unsigned __int128>(end) * vpc::kPitHz /
                                              (vpc::kPitDivisor * 1000000000ull));
    while (vpc::tickDueNs(ticksDue + 1) <= end) ++ticksDue;
    while (ticksDue > 0 && vpc::tickDueNs(ticksDue) > end) --ticksDue;
    const int64_t retracesByEnd = retraceIndex(end) + 1;

    // Every pass's key test falls one retrace after the last, or two when a tick's work
    // covered the whole retrace; the frames since the first pass are exactly those spacings.
    const bool framesExact =
        soak.otherSpacing == 0 && soak.extraFrameWithoutTick == 0 &&
        soak.lastRetrace - soak.firstPassRetrace ==
            static_cast<int64_t>(soak.onePerRefresh + 2 * soak.waitedAnExtraFrame);
    const bool ticksExact = machine.ticksDelivered() == ticksDue && g_gaps == 0;
    // Sampled every virtual minute while the show runs. By the end of the first minute every
    // path of the show has run; from there on nothing may grow.
    if (soak.rss.empty()) soak.rss.push_back(rssBefore);
    long rssMax = soak.rss.front();
    for (long v : soak.rss) rssMax = v > rssMax ? v : rssMax;
    const long rssMinute1 = soak.rss.front();

    state.counters["passes"] = soak.passes;
    state.counters["virtual_s"] = static_cast<double>(end) / 1e9;
    state.counters["ticks"] = static_cast<double>(machine.ticksDelivered());
    state.counters["ticks_due"] = static_cast<double>(ticksDue);
    state.counters["player_ticks"] = static_cast<double>(g_playerTicks);
    state.counters["player_tick_gaps"] = static_cast<double>(g_gaps);
    state.counters["retraces"] = static_cast<double>(retracesByEnd);
    state.counters["passes_one_frame"] = static_cast<double>(soak.onePerRefresh);
    state.counters["passes_two_frames"] = static_cast<double>(soak.waitedAnExtraFrame);
    state.counters["two_frames_without_tick"] = static_cast<double>(soak.extraFrameWithoutTick);
    state.counters["chip_writes"] = static_cast<double>(chipWrites);
    state.counters["rss_before_kb"] = static_cast<double>(rssBefore);
    state.counters["rss_minute1_kb"] = static_cast<double>(rssMinute1);
    state.counters["rss_last_minute_kb"] = static_cast<double>(soak.rss.back());
    state.counters["rss_max_running_kb"] = static_cast<double>(rssMax);
    state.counters["rss_after_exit_kb"] = static_cast<double>(rssAfter);
    state.counters["rss_samples"] = static_cast<double>(soak.rss.size());
    std::fprintf(
        stderr,
        "soak: %u passes, %.6f virtual s, ticks %llu of %llu due (player %llu, gaps %llu), "
        "retraces %lld, first pass at retrace %lld, passes one frame %llu, two frames %llu (%llu "
        "without a tick), "
        "chip writes %llu, rss kB before %ld, minute 1 %ld, max running %ld, last minute %ld, "
        "after exit %ld\n",
        soak.passes, static_cast<double>(end) / 1e9,
        static_cast<unsigned long long>(machine.ticksDelivered()),
        static_cast<unsigned long long>(ticksDue), static_cast<unsigned long long>(g_playerTicks),
        static_cast<unsigned long long>(g_gaps), static_cast<long long>(retracesByEnd),
        static_cast<long long>(soak.firstPassRetrace),
        static_cast<unsigned long long>(soak.onePerRefresh),
        static_cast<unsigned long long>(soak.waitedAnExtraFrame),
        static_cast<unsigned long long>(soak.extraFrameWithoutTick),
        static_cast<unsigned long long>(chipWrites), rssBefore, rssMinute1, rssMax, soak.rss.back(),
        rssAfter);
    if (code != 4 || soak.passes != kPasses)
      state.SkipWithError("the show did not end as it should");
    else if (!ticksExact) state.SkipWithError("ticks not exact to the virtual clock");
    else if (!framesExact) state.SkipWithError("frames not exact to the virtual clock");
    else if (rssMax != rssMinute1) state.SkipWithError("memory grew while the show ran");
  }
}
BENCHMARK(BM_OneHourShow)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
