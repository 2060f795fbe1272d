// The flakes on a screen made for each case: one flake under test, the others parked high up
// in their home columns where nothing is near them.
#include <gtest/gtest.h>

#include <functional>

#include "intro/intro.h"
#include "intro/state.h"
#include "platform/pc.h"
#include "platform/vpc/machine.h"

namespace intro {
namespace {

std::function<void(pc::FrameBufferPtr)> g_case;
void caseProgram() {
  pc::setVideoMode(0x13);
  pc::FrameBufferPtr fb = pc::frameBuffer();
  for (int i = 0; i < 64000; ++i) fb[i] = kBackground;
  for (int i = 0; i < kFlakeCount; ++i) {
    flakeX[i] = static_cast<uint16_t>(4 * i + 2);
    flakeY[i] = 20;
  }
  g_case(fb);
  pc::terminateProgram(0);
}
void runCase(std::function<void(pc::FrameBufferPtr)> body) {
  g_case = std::move(body);
  vpc::Machine m;
  m.run(&caseProgram);
}

struct Step {
  uint16_t x, y;                          // flake 40 before the step
  int solidLeft, solidBelow, solidRight;  // colours under the new position, -1 = leave 48
  uint16_t wantX, wantY;
};

// Puts flake 40 where the case starts it and paints the three pixels it will read; returns the
// offset of the one straight below its new position.
int placeFlake(pc::FrameBufferPtr fb, const Step& c) {
  flakeX[40] = c.x;
  flakeY[40] = c.y;
  const int newY = c.y + 1 == 199 ? 9 : c.y + 1;
  const int under = (newY + 1) * 320 + c.x;
  if (c.solidLeft >= 0) fb[under - 1] = static_cast<uint8_t>(c.solidLeft);
  if (c.solidBelow >= 0) fb[under] = static_cast<uint8_t>(c.solidBelow);
  if (c.solidRight >= 0) fb[under + 1] = static_cast<uint8_t>(c.solidRight);
  return under;
}

TEST(Flakes, SlideLandAndFall) {
  const Step cases[] = {
      // A lone solid pixel with background both sides: left goes first.
      {150, 100, -1, 10, -1, 149, 101},
      // Left blocked by solid, right free: right.
      {150, 100, 5, 10, -1, 151, 101},
      // All three solid: lands, restarts at row 1 of its home column 162.
      {150, 100, 5, 10, 39, 162, 1},
      // Nothing solid below: falls straight even with free diagonals.
      {150, 100, -1, 40, -1, 150, 101},
      // Solid below, diagonals passable but not background: neither slides nor lands.
      {150, 100, 47, 10, 64, 150, 101},
  };
  for (const Step& c : cases)
    runCase([&](pc::FrameBufferPtr fb) {
      placeFlake(fb, c);
      fb[c.y * 320 + c.x] = 33;  // whatever lay under the flake becomes background
      stepFlakes();
      EXPECT_EQ(flakeX[40], c.wantX) << "from column " << c.x;
      EXPECT_EQ(flakeY[40], c.wantY);
      EXPECT_EQ(fb[c.wantY * 320 + c.wantX], kInk);
      EXPECT_EQ(fb[c.y * 320 + c.x], kBackground);
    });
}

TEST(Flakes, ScreenEdgesAreWalls) {
  const Step cases[] = {
      // Column 0: the wall on the left is solid, so a solid pixel below sends it right...
      {0, 100, -2, 10, -1, 1, 101},
      // ...and with solid below and right it lands.
      {0, 100, -2, 10, 20, 162, 1},
      // Column 319: the mirror cases.
      {319, 100, -1, 10, -2, 318, 101},
      {319, 100, 20, 10, -2, 162, 1},
      // Free fall at the edges stays in the column and in its own row.
      {0, 198, -2, -1, -1, 0, 9},
      {319, 198, -1, -1, -2, 319, 9},
  };
  for (const Step& c : cases)
    runCase([&](pc::FrameBufferPtr fb) {
      const int under = placeFlake(fb, c);
      // The pixels beyond the edge in the neighbouring rows must not count.
      if (c.x == 0) fb[under - 1] = kBackground;
      if (c.x == 319 && under + 1 < 64000) fb[under + 1] = kBackground;
      stepFlakes();
      EXPECT_EQ(flakeX[40], c.wantX) << "from column " << c.x << " row " << c.y;
      EXPECT_EQ(flakeY[40], c.wantY);
    });
}

TEST(Flakes, LaterFlakeOnTheSamePixelErasesTheEarlier) {
  runCase([](pc::FrameBufferPtr fb) {
    // Flake 3 falls onto the pixel where flake 4 still sits; flake 4's erase blanks it.
    flakeX[3] = 100, flakeY[3] = 59;
    flakeX[4] = 100, flakeY[4] = 60;
    fb[60 * 320 + 100] = kInk;
    stepFlakes();
    EXPECT_EQ(flakeY[3], 60);
    EXPECT_EQ(fb[60 * 320 + 100], kBackground);
    EXPECT_EQ(fb[61 * 320 + 100], kInk);
  });
}

}  // namespace
}  // namespace intro
