#include "app/intro/live/frame_diff.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace live {

RowChanges rowDiff(const uint8_t* was, const uint8_t* now, int width) {
  RowChanges c;
  if (std::memcmp(was, now, static_cast<size_t>(width)) == 0) return c;
  // Eight columns at a time: most of a row that changed at all is still the same. Within a
  // word that differs, its first and last differing bytes bound the run (runs this close are
  // joined anyway).
  // The runs come left to right, so each joins the last one or follows it, where add() would
  // put it; only a row of more runs than are kept apart needs add()'s search.
  auto append = [&c](Span run) {
    if (c.count > 0 && run.first - c.runs[c.count - 1].end < RowChanges::kJoinGap)
      c.runs[c.count - 1].end = std::max(c.runs[c.count - 1].end, run.end);
    else if (c.count < RowChanges::kMaxRuns) c.runs[c.count++] = run;
    else c.add(run);
  };
  const int words = width / 8;
  for (int i = 0; i < words; ++i) {
    const int x = 8 * i;
    uint64_t a, b;
    std::memcpy(&a, was + x, 8);
    std::memcpy(&b, now + x, 8);
    const uint64_t d = a ^ b;
    if (d == 0) continue;
    if constexpr (std::endian::native == std::endian::little)
      append({x + std::countr_zero(d) / 8, x + 8 - std::countl_zero(d) / 8});
    else append({x + std::countl_zero(d) / 8, x + 8 - std::countr_zero(d) / 8});
  }
  for (int x = 8 * words; x < width; ++x)
    if (was[x] != now[x]) append({x, x + 1});
  return c;
}

bool ShownFrame::take(const uint8_t* indices, const uint32_t* colours) {
  const bool all = !valid_ || std::memcmp(colours, colours_, sizeof colours_) != 0;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* in = indices + y * kWidth;
    uint8_t* was = &indices_[y * kWidth];
    RowChanges& c = changes_[y];
    if (all) {
      c.clear();
      c.add({0, kWidth});
    } else {
      c = rowDiff(was, in, kWidth);
    }
    // Runs joined across a gap take the unchanged pixels between along: they convert the same.
    for (int r = 0; r < c.count; ++r)
      for (int x = c.runs[r].first; x < c.runs[r].end; ++x) {
        pixels_[y * kWidth + x] = colours[in[x]];
        was[x] = in[x];
      }
  }
  std::memcpy(colours_, colours, sizeof colours_);
  valid_ = true;
  return all;
}

}  // namespace live
