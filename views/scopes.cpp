#include "views/scopes.h"

#include <algorithm>
#include <cmath>

namespace views {

static_assert((ChannelScopes::kHistory & (ChannelScopes::kHistory - 1)) == 0,
              "the history is a ring indexed by a mask");

namespace {

// Crossings looked at a window: a stretch of noise round the middle cannot make the search
// costly.
constexpr size_t kMostCrossings = 64;
// An outline that shows less than this is no shape to hold to (a note just begun after
// silence is triggered afresh).
constexpr float kShownPeak = 0.01f;

}  // namespace

ChannelScopes::ChannelScopes() {
  for (auto& h : history_) h.assign(kHistory, 0);
}

void ChannelScopes::restart(uint64_t first) {
  first_ = end_ = first;
  for (auto& h : history_) std::fill(h.begin(), h.end(), 0);
  held_ = {};
}

void ChannelScopes::feed(const int16_t* const* channels, size_t count) {
  // Only the last kHistory values of a long feed can be kept.
  const size_t skip = count > kHistory ? count - kHistory : 0;
  for (int c = 0; c < kScopeChannels; ++c) {
    int16_t* ring = history_[c].data();
    const int16_t* from = channels[c];
    uint64_t at = end_ + skip;
    for (size_t i = skip; i < count; ++i, ++at) ring[at & (kHistory - 1)] = from ? from[i] : 0;
  }
  end_ += count;
}

float ChannelScopes::valueAt(int c, double x, uint64_t oldest) const {
  if (x < static_cast<double>(oldest)) return 0;
  const uint64_t i = static_cast<uint64_t>(x);
  if (i >= end_) return 0;
  if (i + 1 >= end_) return at(c, i) / kFullScale;
  const double f = x - static_cast<double>(i);
  return static_cast<float>((at(c, i) * (1 - f) + at(c, i + 1) * f) / kFullScale);
}

void ChannelScopes::outline(int c, double start, double step, uint64_t oldest,
                            std::array<float, kOutline>& out) const {
  for (int k = 0; k < kOutline; ++k) out[k] = valueAt(c, start + step * k, oldest);
}

ScopeWindow ChannelScopes::window(int c, uint64_t end, std::span<float> points,
                                  const ScopeSpan& span) {
  ScopeWindow w;
  if (points.empty()) return w;
  end = std::clamp(end, first_, end_);
  const uint64_t oldest = std::max(first_, end_ > kHistory ? end_ - kHistory : uint64_t{0});
  const uint32_t width = std::max<uint32_t>(span.samples, 2);
  const double outlineStep = static_cast<double>(width) / kOutline;
  Held& held = held_[c];
  if (held.samples != width) held = {.samples = width};
  // The window begins at a sample in [lo, hi]: free-running it begins at hi.
  const uint64_t hi = end > width ? end - width : 0;
  const uint64_t lo = std::max(oldest + 1, hi > span.search ? hi - span.search : uint64_t{0});
  double start = static_cast<double>(hi);
  if (lo <= hi) {
    // The middle of the range searched, so that a wave above zero alone (the chip's half and
    // pulse waves) crosses it too; a crossing counts once the wave has been well below it.
    int lowest = 32767, highest = -32768;
    for (uint64_t i = lo - 1; i <= hi; ++i) {
      const int v = at(c, i);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
    if (highest - lowest >= 2) {
      const int middle = (lowest + highest) / 2;
      const int armBelow = middle - (highest - lowest) / 8;
      struct Crossing {
        double at;
        int trough;
      };
      Crossing crossings[kMostCrossings];
      size_t found = 0;
      int trough = 32767;
      bool armed = false;
      for (uint64_t i = lo; i <= hi && found < kMostCrossings; ++i) {
        const int before = at(c, i - 1), now = at(c, i);
        trough = std::min(trough, before);
        if (before < armBelow) armed = true;
        if (armed && before < middle && now >= middle) {
          const double x = static_cast<double>(i - 1) +
                           static_cast<double>(middle - before) / static_cast<double>(now - before);
          crossings[found++] = {x, trough};
          trough = 32767;
          armed = false;
        }
      }
      if (found) {
        size_t best = 0;
        const bool hold =
            held.shown && std::any_of(held.outline.begin(), held.outline.end(),
                                      [](float v) { return std::fabs(v) >= kShownPeak; });
        if (hold) {
          double bestDistance = 1e300;
          std::array<float, kOutline> o;
          for (size_t k = 0; k < found; ++k) {
            outline(c, crossings[k].at, outlineStep, oldest, o);
            double d = 0;
            for (int p = 0; p < kOutline; ++p)
              d += (o[p] - held.outline[p]) * (o[p] - held.outline[p]);
            if (d < bestDistance) {
              bestDistance = d;
              best = k;
            }
          }
        } else {
          // The deepest trough; of equal ones the latest.
          for (size_t k = 1; k < found; ++k)
            if (crossings[k].trough <= crossings[best].trough) best = k;
        }
        start = crossings[best].at;
        w.triggered = true;
      }
    }
  }
  // A window that ran free is no shape to hold the next to.
  held.shown = w.triggered;
  if (w.triggered) outline(c, start, outlineStep, oldest, held.outline);
  // The points between samples, linearly: a trigger between two samples moves the window by
  // less than a sample, so a note whose period is no whole number of samples stands still.
  const double step = static_cast<double>(width) / static_cast<double>(points.size());
  float peak = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    points[k] = valueAt(c, start + step * static_cast<double>(k), oldest);
    peak = std::max(peak, std::fabs(points[k]));
  }
  w.peak = peak;
  return w;
}

}  // namespace views
