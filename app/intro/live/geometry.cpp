#include "app/intro/live/geometry.h"

#include <algorithm>
#include <vector>

namespace live {

Size pictureUnit(bool aspect43) { return aspect43 ? Size{320, 240} : Size{320, 200}; }

int initialScale(Size desktop, bool aspect43) {
  const Size unit = pictureUnit(aspect43);
  int scale = 1;
  while (unit.w * (scale + 1) * 5 <= desktop.w * 4 && unit.h * (scale + 1) * 5 <= desktop.h * 4)
    ++scale;
  return scale;
}

Rect fitPicture(Size window, bool aspect43) {
  const Size unit = pictureUnit(aspect43);
  if (window.w <= 0 || window.h <= 0) return {};
  Rect r;
  // Width-limited unless the window is relatively taller than the picture.
  if (static_cast<int64_t>(window.w) * unit.h <= static_cast<int64_t>(window.h) * unit.w) {
    r.w = window.w;
    r.h = static_cast<int>((static_cast<int64_t>(window.w) * unit.h + unit.w / 2) / unit.w);
  } else {
    r.h = window.h;
    r.w = static_cast<int>((static_cast<int64_t>(window.h) * unit.w + unit.h / 2) / unit.h);
  }
  r.w = std::max(1, std::min(r.w, window.w));
  r.h = std::max(1, std::min(r.h, window.h));
  r.x = (window.w - r.w) / 2;
  r.y = (window.h - r.h) / 2;
  return r;
}

Size prescaleFactors(Size source, Size output) {
  auto up = [](int out, int src) { return std::max(1, (out + src - 1) / src); };
  return {up(output.w, source.w), up(output.h, source.h)};
}

namespace {

uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = ((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8 & 0xFF00FFu;
  const uint32_t g = ((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8 & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// Output columns [from, to) of row `a` (blended with row `b` by `w` when w > 0) blown up K
// times across, from and to on a source pixel's edge: each source pixel once, copied K
// times. A window of whole steps has one of the small scales, known here to the compiler, so
// that the copies become a few stores and the divisions none.
template <int K>
void copyAcross(const uint32_t* a, const uint32_t* b, uint32_t w, int from, int to, uint32_t* out) {
  const int first = from / K, end = to / K;
  uint32_t* dst = out + from;
  if (w == 0) {
    for (int sx = first; sx < end; ++sx, dst += K)
      for (int j = 0; j < K; ++j) dst[j] = a[sx];
  } else {
    for (int sx = first; sx < end; ++sx, dst += K) {
      const uint32_t v = blend(a[sx], b[sx], w);
      for (int j = 0; j < K; ++j) dst[j] = v;
    }
  }
}

void copyAcross(int k, const uint32_t* a, const uint32_t* b, uint32_t w, int from, int to,
                uint32_t* out) {
  switch (k) {
    case 1: return copyAcross<1>(a, b, w, from, to, out);
    case 2: return copyAcross<2>(a, b, w, from, to, out);
    case 3: return copyAcross<3>(a, b, w, from, to, out);
    case 4: return copyAcross<4>(a, b, w, from, to, out);
    case 5: return copyAcross<5>(a, b, w, from, to, out);
    case 6: return copyAcross<6>(a, b, w, from, to, out);
    default: break;
  }
  uint32_t* dst = out + from;
  for (int sx = from / k, end = to / k; sx < end; ++sx) {
    const uint32_t v = w == 0 ? a[sx] : blend(a[sx], b[sx], w);
    for (int j = 0; j < k; ++j) *dst++ = v;
  }
}

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::taps(int source, int output, int factor) {
  // Output pixel o has its centre at (o + 0.5) * P / output - 0.5 in the blown-up picture of
  // P = source * factor pixels; that lies between two of them, each a copy of source pixel
  // p / factor. In fixed point, 1/256 of a blown-up pixel.
  std::vector<Tap> t(output);
  const int64_t P = static_cast<int64_t>(source) * factor;
  for (int o = 0; o < output; ++o) {
    int64_t c = ((2 * o + 1) * P * 256 / output - 256) / 2;  // centre, x256
    if (c < 0) c = 0;
    int64_t p = c >> 8;
    uint32_t frac = static_cast<uint32_t>(c & 255);
    if (p >= P - 1) p = P - 1, frac = 0;
    const int s0 = static_cast<int>(p / factor), s1 = static_cast<int>((p + 1) / factor);
    t[o] = {s0, s0 == s1 ? 0u : frac};
  }
  return t;
}

std::vector<Span> SharpScaler::reach(const std::vector<Tap>& taps, int source) {
  std::vector<Span> r(source, Span{static_cast<int>(taps.size()), 0});
  for (int o = 0; o < static_cast<int>(taps.size()); ++o) {
    const int last = taps[o].w ? taps[o].first + 1 : taps[o].first;
    for (int s = taps[o].first; s <= last; ++s) {
      r[s].first = std::min(r[s].first, o);
      r[s].end = std::max(r[s].end, o + 1);
    }
  }
  return r;
}

void SharpScaler::configure(Size source, Size output) {
  if (source == source_ && output == output_) return;
  source_ = source;
  output_ = output;
  const Size k = prescaleFactors(source, output);
  xs_ = taps(source.w, output.w, k.w);
  ys_ = taps(source.h, output.h, k.h);
  reachX_ = reach(xs_, source.w);
  wholeX_ = output.w == source.w * k.w ? k.w : 0;
  mixed_.assign(source.w, 0);
}

void RowChanges::add(Span run) {
  if (run.first >= run.end) return;
  // Insert in order, then join neighbours that touch or nearly do.
  int at = 0;
  while (at < count && runs[at].first < run.first) ++at;
  if (count == kMaxRuns) {
    // Full: widen the nearest run instead.
    int best = 0, bestGap = 1 << 30;
    for (int i = 0; i < count; ++i) {
      const int gap = std::max(0, std::max(runs[i].first - run.end, run.first - runs[i].end));
      if (gap < bestGap) bestGap = gap, best = i;
    }
    runs[best] = {std::min(runs[best].first, run.first), std::max(runs[best].end, run.end)};
    at = -1;
  } else {
    for (int i = count; i > at; --i) runs[i] = runs[i - 1];
    runs[at] = run;
    ++count;
  }
  int out = 0;
  for (int i = 1; i < count; ++i) {
    if (runs[i].first - runs[out].end < kJoinGap)
      runs[out].end = std::max(runs[out].end, runs[i].end);
    else runs[++out] = runs[i];
  }
  count = out + 1;
}

void SharpScaler::scaleChanged(const uint32_t* picture, const RowChanges* changed, uint32_t* out,
                               int pitch, std::vector<Area>* written) {
  const int ow = output_.w;
  // The output columns of a source row's changed runs.
  auto columns = [&](int sy, Span* cols) -> int {
    if (!changed) {
      cols[0] = {0, ow};
      return 1;
    }
    const RowChanges& c = changed[sy];
    for (int i = 0; i < c.count; ++i)
      cols[i] = {reachX_[c.runs[i].first].first, reachX_[c.runs[i].end - 1].end};
    return c.count;
  };
  Span cols[2 * RowChanges::kMaxRuns];
  // One output pixel across, from source row `in`.
  auto across = [&](const uint32_t* in, int x) {
    const Tap t = xs_[x];
    return t.w == 0 ? in[t.first] : blend(in[t.first], in[t.first + 1], t.w);
  };
  // Areas that reach down to the line above, to be lengthened by this one.
  std::vector<size_t>& open = open_;
  std::vector<size_t>& nextOpen = nextOpen_;
  open.clear();
  // The output lines a frame changes are seldom in the cache (the display has read them
  // since, and each line of the window lies in a page of its own): asking for all of them
  // first has the memory fetch them side by side, not one at a time as the stores reach them.
  if (changed) {
    for (int y = 0; y < output_.h; ++y) {
      const Tap t = ys_[y];
      uint32_t* o = out + static_cast<size_t>(y) * pitch;
      for (int k = 0; k < (t.w ? 2 : 1); ++k) {
        const RowChanges& c = changed[t.first + k];
        for (int i = 0; i < c.count; ++i) {
          const int from = reachX_[c.runs[i].first].first, to = reachX_[c.runs[i].end - 1].end;
          for (int x = from; x < to; x += 16) __builtin_prefetch(o + x, 1, 3);
          __builtin_prefetch(o + to - 1, 1, 3);
        }
      }
    }
  }
  for (int y = 0; y < output_.h; ++y) {
    const Tap t = ys_[y];
    if (changed && changed[t.first].empty() && !(t.w && !changed[t.first + 1].empty())) {
      open.clear();
      continue;
    }
    int n = columns(t.first, cols);
    if (t.w) {
      // A blended line shows two source rows: the union of both rows' runs.
      n += columns(t.first + 1, cols + n);
      std::sort(cols, cols + n, [](const Span& a, const Span& b) { return a.first < b.first; });
      int m = 0;
      for (int i = 1; i < n; ++i) {
        if (cols[i].first <= cols[m].end) cols[m].end = std::max(cols[m].end, cols[i].end);
        else cols[++m] = cols[i];
      }
      if (n) n = m + 1;
    }
    nextOpen.clear();
    size_t nextAbove = 0;  // the first area above that may still join
    const uint32_t* a = picture + static_cast<size_t>(t.first) * source_.w;
    uint32_t* o = out + static_cast<size_t>(y) * pitch;
    for (int r = 0; r < n; ++r) {
      const Span c = cols[r];
      // Straight from the source rows: they are small and warm, the output is large and cold.
      if (wholeX_) {
        // Whole columns across: each source pixel (or the blend of two rows) once, copied k
        // times. The runs' output columns begin and end on a source pixel's edge.
        copyAcross(wholeX_, a, a + source_.w, t.w, c.first, c.end, o);
      } else if (t.w == 0) {
        for (int x = c.first; x < c.end; ++x) o[x] = across(a, x);
      } else {
        // The two rows blended once per source pixel, then across: a third of the blends of
        // blending each output pixel's two taps.
        const uint32_t* b = a + source_.w;
        const int first = xs_[c.first].first;
        const int last = std::min(source_.w - 1, xs_[c.end - 1].first + 1);
        for (int sx = first; sx <= last; ++sx) mixed_[sx] = blend(a[sx], b[sx], t.w);
        for (int x = c.first; x < c.end; ++x) o[x] = across(mixed_.data(), x);
      }
      if (!written) continue;
      // Joined to an area of the line above with the same columns, if there is one. Both
      // lines' runs go left to right, so one walk along the areas above finds it.
      size_t index = written->size();
      while (nextAbove < open.size() && (*written)[open[nextAbove]].x < c.first) ++nextAbove;
      if (nextAbove < open.size()) {
        const Area& ar = (*written)[open[nextAbove]];
        if (ar.x == c.first && ar.w == c.end - c.first) index = open[nextAbove++];
      }
      if (index == written->size()) written->push_back({c.first, y, c.end - c.first, 0});
      ++(*written)[index].h;
      nextOpen.push_back(index);
    }
    open.swap(nextOpen);
  }
}

}  // namespace live
