// Nine oscilloscopes of what each channel plays, as every view of the player draws them (the
// terminal, the page, a video): the data only, each front end draws it in its own cells.
//
// Feed it each channel's values as the run hands them (PlayHost::onChannels, with
// PlayOptions::channels), and ask for a channel's window ending at the chip sample heard now.
// A window is triggered: it begins at a rising crossing of the middle of the channel's range,
// placed between samples, so that a held note stands still frame after frame as on a
// tracker's scopes. Of the crossings in the stretch searched it takes the one whose window is
// most like the channel's window before (a wave of the chip has several crossings a period,
// and troughs that differ by a step of its output), or, with no window before it to hold to,
// the one after the deepest trough. Where no crossing lies in the stretch (silence, a note too
// low for the stretch), the window runs free: it ends at the sample heard.
//
//   views::ChannelScopes scopes;                      // restart(first) after a seek
//   void onChannels(const int16_t* const* ch, size_t n) override { scopes.feed(ch, n); }
//   ...
//   float points[160];
//   auto w = scopes.window(c, opl2::sampleAtOrAfterNs(heardNs), points);
//   // points[k] in -1..1, w.triggered, w.peak
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace views {

inline constexpr int kScopeChannels = 9;

// What a window spans, in the chip's samples (49,716 a second).
struct ScopeSpan {
  uint32_t samples = 1024;  // the width of the window (about 21 ms)
  uint32_t search = 1024;   // how far back the trigger is looked for: a note's period at least
};

struct ScopeWindow {
  bool triggered = false;  // false: no crossing was found, the window runs free
  float peak = 0;          // the largest magnitude in the window, in the points' scale
};

class ChannelScopes {
 public:
  // Values kept per channel: a window, its search and the audio a live host keeps queued ahead
  // of what is heard must fit.
  static constexpr uint32_t kHistory = 16384;
  // A channel's value at its loudest (opl2/opl2.h): the points' 1.0.
  static constexpr float kFullScale = 16384.0f;

  ChannelScopes();

  // The next `count` values of each channel, as onChannels hands them (a null channel: zeros).
  void feed(const int16_t* const* channels, size_t count);
  // A new stream whose first value is chip sample `first` (a run that begins after a seek).
  void restart(uint64_t first = 0);
  // The chip sample after the last fed.
  uint64_t end() const { return end_; }

  // Channel `c`'s window ending at chip sample `end` (clamped to what was fed), sampled at
  // points.size() evenly spaced places; points outside what was fed are 0. Asked once a frame
  // for each channel: the window is held to the one before it.
  ScopeWindow window(int channel, uint64_t end, std::span<float> points,
                     const ScopeSpan& span = {});

 private:
  // A window's outline, as few points as tell one crossing of a period from another.
  static constexpr int kOutline = 48;
  struct Held {
    std::array<float, kOutline> outline{};
    bool shown = false;  // an outline of a window that showed something
    uint32_t samples = 0;
  };
  // The value between samples at `x` (0 outside what is kept).
  float valueAt(int channel, double x, uint64_t oldest) const;
  void outline(int channel, double start, double step, uint64_t oldest,
               std::array<float, kOutline>& out) const;

  int16_t at(int channel, uint64_t sample) const {
    return history_[channel][sample & (kHistory - 1)];
  }

  std::array<std::vector<int16_t>, kScopeChannels> history_;
  std::array<Held, kScopeChannels> held_;
  uint64_t first_ = 0;  // the first sample of the stream
  uint64_t end_ = 0;
};

}  // namespace views
