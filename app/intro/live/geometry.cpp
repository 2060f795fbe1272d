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

std::vector<SharpScaler::Span> SharpScaler::reach(const std::vector<Tap>& taps, int source) {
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
  rows_.assign(static_cast<size_t>(source.h) * output.w, 0);
}

void SharpScaler::scaleChanged(const uint32_t* picture, const Span* changed, uint32_t* out,
                               int pitch, std::vector<Area>* written) {
  const int ow = output_.w;
  auto columns = [&](int sy) -> Span {  // output columns to redo for source row sy
    if (!changed) return {0, ow};
    const Span c = changed[sy];
    if (c.first >= c.end) return {};
    return {reachX_[c.first].first, reachX_[c.end - 1].end};
  };
  for (int y = 0; y < source_.h; ++y) {
    const Span cols = columns(y);
    if (cols.first >= cols.end) continue;
    const uint32_t* in = picture + static_cast<size_t>(y) * source_.w;
    uint32_t* row = &rows_[static_cast<size_t>(y) * ow];
    if (wholeX_) {
      const int k = wholeX_;
      for (int sx = cols.first / k; sx < cols.end / k; ++sx)
        std::fill(row + sx * k, row + sx * k + k, in[sx]);
    } else {
      for (int x = cols.first; x < cols.end; ++x) {
        const Tap t = xs_[x];
        row[x] = t.w == 0 ? in[t.first] : blend(in[t.first], in[t.first + 1], t.w);
      }
    }
  }
  for (int y = 0; y < output_.h; ++y) {
    const Tap t = ys_[y];
    Span cols = columns(t.first);
    if (t.w) {
      const Span more = columns(t.first + 1);
      if (more.first < more.end)
        cols = cols.first < cols.end ? Span{std::min(cols.first, more.first), std::max(cols.end, more.end)}
                                     : more;
    }
    if (cols.first >= cols.end) continue;
    if (written) {
      Area* last = written->empty() ? nullptr : &written->back();
      if (last && last->y + last->h == y && last->x == cols.first && last->w == cols.end - cols.first)
        ++last->h;
      else
        written->push_back({cols.first, y, cols.end - cols.first, 1});
    }
    const uint32_t* a = &rows_[static_cast<size_t>(t.first) * ow];
    uint32_t* o = out + static_cast<size_t>(y) * pitch;
    if (t.w == 0) {
      std::copy(a + cols.first, a + cols.end, o + cols.first);
    } else {
      const uint32_t* b = a + ow;
      for (int x = cols.first; x < cols.end; ++x) o[x] = blend(a[x], b[x], t.w);
    }
  }
}

}  // namespace live
