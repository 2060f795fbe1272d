#include "app/intro/live/geometry.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/intro/live/frame_diff.h"

namespace live {
namespace {

TEST(Geometry, InitialScaleFitsEightyPercentOfTheDesktop) {
  struct Case {
    Size desktop;
    bool aspect;
    int scale;
  } cases[] = {
      {{1920, 1080}, true, 3},   // 960x720; 1280x960 would pass 864 lines
      {{2560, 1440}, true, 4},   // 1280x960 within 2048x1152
      {{3840, 2160}, true, 7},   // 2240x1680 within 3072x1728
      {{1280, 1024}, true, 3},   // 960x720 within 1024x819
      {{1920, 1080}, false, 4},  // 1280x800 within 1536x864
      {{640, 480}, true, 1},     // never below 1
      {{320, 200}, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(initialScale(c.desktop, c.aspect), c.scale) << c.desktop.w << "x" << c.desktop.h;
}

TEST(Geometry, PictureIsLetterboxedAndCentred) {
  EXPECT_EQ(fitPicture({960, 720}, true), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(fitPicture({1920, 1080}, true), (Rect{240, 0, 1440, 1080}));  // bars left, right
  EXPECT_EQ(fitPicture({800, 1000}, true), (Rect{0, 200, 800, 600}));     // bars top, bottom
  EXPECT_EQ(fitPicture({1920, 1080}, false), (Rect{96, 0, 1728, 1080}));  // 16:10
  EXPECT_EQ(fitPicture({0, 100}, true), (Rect{}));
}

TEST(Geometry, PrescaleCoversTheOutputByWholePixels) {
  EXPECT_EQ(prescaleFactors({320, 200}, {960, 720}), (Size{3, 4}));   // 960x800, then shrunk
  EXPECT_EQ(prescaleFactors({320, 200}, {1280, 800}), (Size{4, 4}));  // exact, no second step
  EXPECT_EQ(prescaleFactors({320, 200}, {200, 150}), (Size{1, 1}));
  EXPECT_EQ(prescaleFactors({640, 400}, {1440, 1080}), (Size{3, 3}));
}

TEST(Geometry, SharpScaleCopiesWholeScalesAndBlendsOnlyAtEdges) {
  // Two columns, two rows: black, white / white, black.
  const uint32_t k = 0xFF000000u, w = 0xFFFFFFFFu;
  const std::vector<uint32_t> src = {k, w, w, k};
  std::vector<uint32_t> out(4 * 5);
  SharpScaler scaler;
  scaler.configure({2, 2}, {4, 5});  // x2 across, x2.5 down
  scaler.scale(src.data(), out.data(), 4);
  auto px = [&](int x, int y) { return out[y * 4 + x] & 0xFFFFFFu; };
  const uint32_t expected[5][4] = {
      {0, 0, 0xFFFFFF, 0xFFFFFF},
      {0, 0, 0xFFFFFF, 0xFFFFFF},
      {0x808080, 0x808080, 0x808080, 0x808080},  // the one line across the edge: half and half
      {0xFFFFFF, 0xFFFFFF, 0, 0},
      {0xFFFFFF, 0xFFFFFF, 0, 0},
  };
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, y), expected[y][x]) << x << "," << y;
}

TEST(Geometry, SharpScaleOfTheShowBlendsAtMostOneLinePerSourceLine) {
  // 320x200 at 960x720: every column a copy, and of the 720 lines at most one between each
  // pair of source lines is blended; every source line shows unblended at its centre.
  std::vector<uint32_t> src(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) src[y * 320 + x] = 0xFF000000u | (y & 1 ? 0xFFFFFFu : 0u);
  std::vector<uint32_t> out(960 * 720);
  SharpScaler scaler;
  scaler.configure({320, 200}, {960, 720});
  scaler.scale(src.data(), out.data(), 960);
  int blended = 0;
  for (int y = 0; y < 720; ++y) {
    const uint32_t v = out[y * 960] & 0xFFFFFFu;
    if (v != 0 && v != 0xFFFFFFu) ++blended;
    for (int x = 1; x < 960; ++x) ASSERT_EQ(out[y * 960 + x], out[y * 960]) << y;
  }
  EXPECT_LE(blended, 199);
  for (int y = 0; y < 200; ++y) {
    const int centre = static_cast<int>((y + 0.5) * 720 / 200);
    EXPECT_EQ(out[centre * 960], src[y * 320]) << y;
  }
}

TEST(Geometry, SharpScaleOfChangedRunsRedrawsWhatAWholeScaleWould) {
  // A frame of noise, then one with the changes a show makes and worse: single pixels, runs at
  // both edges, a whole row, more runs in a row than it keeps apart, neighbouring rows.
  std::mt19937 random(7);
  std::vector<uint8_t> before(320 * 200), after;
  for (uint8_t& v : before) v = static_cast<uint8_t>(random() % 8);
  after = before;
  auto change = [&](int x, int y) { after[y * 320 + x] ^= 8; };
  for (int i = 0; i < 300; ++i) change(static_cast<int>(random() % 320), random() % 200);
  for (int x = 0; x < 5; ++x) change(x, 20), change(319 - x, 21);
  for (int x = 0; x < 320; ++x) change(x, 100);
  for (int x = 0; x < 320; x += 17) change(x, 150);
  for (int y = 180; y < 184; ++y) change(60, y);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x1F3D5B);

  for (const Size out : {Size{960, 720}, Size{1280, 960}, Size{1440, 1080}, Size{320, 240},
                         Size{1003, 751}, Size{640, 400}}) {
    ShownFrame shown;
    shown.take(before.data(), colours);
    SharpScaler scaler;
    scaler.configure({320, 200}, out);
    std::vector<uint32_t> window(static_cast<size_t>(out.w) * out.h, 0);
    scaler.scale(shown.pixels(), window.data(), out.w);
    const std::vector<uint32_t> old = window;
    ASSERT_FALSE(shown.take(after.data(), colours));
    std::vector<SharpScaler::Area> areas;
    scaler.scaleChanged(shown.pixels(), shown.changes(), window.data(), out.w, &areas);
    std::vector<uint32_t> whole(window.size(), 0);
    scaler.scale(shown.pixels(), whole.data(), out.w);
    std::vector<bool> sent(window.size(), false);
    for (const SharpScaler::Area& a : areas) {
      ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.w > 0 && a.h > 0 && a.x + a.w <= out.w &&
                  a.y + a.h <= out.h);
      for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x) sent[static_cast<size_t>(y) * out.w + x] = true;
    }
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        const size_t i = static_cast<size_t>(y) * out.w + x;
        ASSERT_EQ(window[i], whole[i]) << out.w << "x" << out.h << " at " << x << "," << y;
        if (old[i] != whole[i]) {
          ASSERT_TRUE(sent[i]) << out.w << "x" << out.h << " at " << x << "," << y;
        }
      }
  }
}

}  // namespace
}  // namespace live
