#include "app/intro/live/frame_diff.h"

#include <cstring>

namespace live {

RowChanges rowDiff(const uint8_t* was, const uint8_t* now, int width) {
  RowChanges c;
  if (std::memcmp(was, now, static_cast<size_t>(width)) == 0) return c;
  for (int x = 0; x < width;) {
    if (now[x] == was[x]) {
      ++x;
      continue;
    }
    const int first = x;
    while (x < width && now[x] != was[x]) ++x;
    c.add({first, x});
  }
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
