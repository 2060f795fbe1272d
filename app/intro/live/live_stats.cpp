/*
 * Turns the figures gathered over a live run into lines of text, printing nothing itself; the
 * underrun and sound lines appear only when there is something to tell, so the number of lines
 * varies.
 */
#include "app/intro/live/live_stats.h"

#include <algorithm>

#include "hostio/diagnostics.h"

namespace live {
namespace {

// A count of zero gives 0.0, where the division would give NaN.
double mean(double sum, uint64_t count) { return count ? sum / static_cast<double>(count) : 0.0; }

}  // namespace

std::vector<std::string> statsReport(const LiveStats& s) {
  using hostio::printed;
  using ull = unsigned long long;
  std::vector<std::string> out;
  // The casts match %llu, since uint64_t may be unsigned long on some platforms.
  out.push_back(
      printed("renderer %s at %.2f Hz; %llu passes drawn, %llu frames shown, %llu presents",
              s.renderer.c_str(), s.refreshHz, static_cast<ull>(s.pace.passesDrawn),
              static_cast<ull>(s.framesShown), static_cast<ull>(s.presents)));
  if (s.audio.underruns) {
    std::string times = "underruns at";
    // The count can exceed kTimes, so the loop stops there; times are in milliseconds, and 1500
    // prints as 1.50 s.
    for (uint64_t i = 0; i < std::min<uint64_t>(s.audio.underruns, AudioStats::kTimes); ++i)
      times += printed(" %.2f s", static_cast<double>(s.audio.underrunTimes[i]) / 1000.0);
    out.push_back(times);
  }
  // Seconds become milliseconds here; both means divide by latencyCount.
  if (s.deviceRate)
    out.push_back(
        printed("sound %d Hz, device buffer %d samples; latency mean %.1f ms, max %.1f ms "
                "(resampler %.1f ms); %llu underruns (%llu samples), %llu samples dropped",
                s.deviceRate, s.deviceBuffer, 1000.0 * mean(s.pace.latencySum, s.pace.latencyCount),
                1000.0 * s.pace.latencyMax, 1000.0 * mean(s.pace.heldSum, s.pace.latencyCount),
                static_cast<ull>(s.audio.underruns), static_cast<ull>(s.audio.missingSamples),
                static_cast<ull>(s.audio.overflows)));
  out.push_back(printed("longest present %.1f ms, latest wake %.1f ms late", s.longestPresentMs,
                        s.latestWakeMs));
  // 3 s of processor time over 60 s gives 5.0%; several busy threads can pass 100%.
  out.push_back(printed("%.1f s, processor %.2f s user+system: %.1f%% of one core", s.wallSeconds,
                        s.processorSeconds,
                        s.wallSeconds > 0 ? 100.0 * s.processorSeconds / s.wallSeconds : 0.0));
  return out;
}

}  // namespace live
