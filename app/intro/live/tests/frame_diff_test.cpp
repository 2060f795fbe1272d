#include "app/intro/live/frame_diff.h"

#include <gtest/gtest.h>

#include <vector>

namespace live {
namespace {

TEST(FrameDiff, RowRunsCoverEveryChangedColumn) {
  struct Case {
    std::vector<int> changed;  // columns of a 320-wide row that differ
    std::vector<Span> runs;
  } cases[] = {
      {{}, {}},
      {{0}, {{0, 1}}},
      {{319}, {{319, 320}}},
      {{10, 11, 12}, {{10, 13}}},
      {{10, 14}, {{10, 15}}},  // closer than the join gap: one run
      {{10, 100, 200}, {{10, 11}, {100, 101}, {200, 201}}},
      {{0, 319}, {{0, 1}, {319, 320}}},  // the two ends
      // More runs than are kept apart: the last ones widen the nearest.
      {{0, 20, 40, 60, 80, 100, 120, 140, 160, 180},
       {{0, 1}, {20, 21}, {40, 41}, {60, 61}, {80, 81}, {100, 101}, {120, 121}, {140, 181}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> was(320, 7), now(320, 7);
    for (int x : c.changed) now[x] = 9;
    const RowChanges got = rowDiff(was.data(), now.data(), 320);
    ASSERT_EQ(got.count, static_cast<int>(c.runs.size())) << c.changed.size();
    for (int i = 0; i < got.count; ++i) {
      EXPECT_EQ(got.runs[i].first, c.runs[i].first);
      EXPECT_EQ(got.runs[i].end, c.runs[i].end);
    }
  }
}

TEST(FrameDiff, OnlyChangedPixelsAreConvertedUntilTheColoursChange) {
  std::vector<uint8_t> indices(320 * 200, 1);
  uint32_t colours[256] = {};
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i);
  ShownFrame shown;
  EXPECT_TRUE(shown.take(indices.data(), colours));  // the first frame is converted whole
  EXPECT_EQ(shown.pixels()[0], 0xFF000001u);

  indices[5 * 320 + 40] = 2;
  EXPECT_FALSE(shown.take(indices.data(), colours));
  for (int y = 0; y < 200; ++y) EXPECT_EQ(shown.changes()[y].count, y == 5 ? 1 : 0) << y;
  EXPECT_EQ(shown.changes()[5].runs[0].first, 40);
  EXPECT_EQ(shown.changes()[5].runs[0].end, 41);
  EXPECT_EQ(shown.pixels()[5 * 320 + 40], 0xFF000002u);

  EXPECT_FALSE(shown.take(indices.data(), colours));  // the same frame again: nothing
  for (int y = 0; y < 200; ++y) EXPECT_TRUE(shown.changes()[y].empty()) << y;

  colours[1] = 0xFF123456u;  // a palette change shows in every pixel of that colour
  EXPECT_TRUE(shown.take(indices.data(), colours));
  EXPECT_EQ(shown.pixels()[0], 0xFF123456u);
  EXPECT_EQ(shown.pixels()[5 * 320 + 40], 0xFF000002u);

  shown.forget();  // the text screen was shown in between
  EXPECT_TRUE(shown.take(indices.data(), colours));
}

}  // namespace
}  // namespace live
