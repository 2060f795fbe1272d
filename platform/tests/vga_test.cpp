#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/tests/beam.h"
#include "platform/vpc/machine.h"

namespace vpc {
namespace {

using test::inputStatusAt;
using test::nextRetraceEnd;
using test::nextRetraceStart;

// Nanoseconds at the start of (frame, line, dot).
Nanos at(uint64_t frame, uint32_t line, uint32_t dot) {
  return nanosAtDot(frame * kDotsPerFrame + uint64_t{line} * kDotsPerLine + dot);
}

TEST(VgaStatus, BitsFollowTheBeam) {
  struct Case {
    uint32_t line, dot;
    uint8_t status;
  } cases[] = {
      {0, 0, 0x00},     {0, 639, 0x00},   {0, 640, 0x01},   {0, 799, 0x01},   {1, 0, 0x00},
      {399, 639, 0x00}, {399, 640, 0x01}, {400, 0, 0x01},   {411, 799, 0x01}, {412, 0, 0x09},
      {413, 799, 0x09}, {414, 0, 0x01},   {448, 799, 0x01},
  };
  for (uint64_t frame : {0ull, 1ull, 70000ull})
    for (const Case& c : cases) {
      EXPECT_EQ(inputStatusAt(at(frame, c.line, c.dot)), c.status)
          << "frame " << frame << " line " << c.line << " dot " << c.dot;
      // The register reads the same, and holds it to the end of the span it reports.
      Vga vga;
      Nanos until;
      EXPECT_EQ(vga.readInputStatus(at(frame, c.line, c.dot), &until), c.status);
      EXPECT_EQ(inputStatusAt(until), c.status);
      EXPECT_NE(inputStatusAt(until + 1), c.status);
      // The retrace bit alone holds to the next retrace edge, over every change of the other.
      const Nanos t = at(frame, c.line, c.dot), retraceUntil = Vga::retraceBitStableUntil(t);
      EXPECT_EQ(retraceUntil + 1, c.status & 8 ? nextRetraceEnd(t) : nextRetraceStart(t));
    }
}

TEST(VgaStatus, SteppedSpansMatchDirectReadsOverAFrame) {
  Vga vga;
  for (Nanos t = at(3, 0, 0); t < at(4, 5, 0); t += 997) {
    Nanos until;
    ASSERT_EQ(vga.readInputStatus(t, &until), inputStatusAt(t)) << t;
  }
}

TEST(VgaStatus, RefreshIsSeventyHertz) {
  const Nanos first = nextRetraceStart(0);
  const Nanos after70 = [&] {
    Nanos t = first;
    for (int i = 0; i < 70; ++i) t = nextRetraceStart(t);
    return t;
  }();
  // 70 frames of 449 lines at 31,468.75 lines per second.
  EXPECT_NEAR(static_cast<double>(after70 - first), 70 * 449 / 31468.75 * 1e9, 1.0);
}

TEST(VgaModes, ModeSetClearsAndLoadsColours) {
  Vga vga;
  vga.setMode(0x13);
  vga.frameBuffer()[123] = 7;
  vga.setMode(0x13);
  EXPECT_EQ(vga.frameBuffer()[123], 0);
  vga.setMode(0x03);
  EXPECT_EQ(vga.textScreen()[0], ' ');
  EXPECT_EQ(vga.textScreen()[1], 0x07);
  // The 16 standard text colours through the palette registers: 6 is brown, 14 yellow.
  EXPECT_EQ(vga.textColour(6), (Rgb6{42, 21, 0}));
  EXPECT_EQ(vga.textColour(14), (Rgb6{63, 63, 21}));
  EXPECT_EQ(vga.textColour(8), (Rgb6{21, 21, 21}));
  EXPECT_EQ(vga.textColour(1), (Rgb6{0, 0, 42}));
}

TEST(VgaModes, DacTakesSixBitTriples) {
  Vga vga;
  const uint8_t rgb[6] = {1, 2, 3, 63, 0, 32};
  vga.setDac(254, 2, rgb);
  EXPECT_EQ(vga.dac()[254], (Rgb6{1, 2, 3}));
  EXPECT_EQ(vga.dac()[255], (Rgb6{63, 0, 32}));
  EXPECT_EQ(dacTo8(63), 255);
  EXPECT_EQ(dacTo8(32), 130);  // 32 * 255 / 63 = 129.5, rounded
}

TEST(VgaAttributeController, IndexDataAndFlipFlopReset) {
  Vga vga;
  vga.setMode(0x03);
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  vga.setDac(0, 2, rgb);
  vga.out(Vga::kAttributePort, 0x00, 0);  // index 0, screen blanked
  EXPECT_FALSE(vga.displayEnabled());
  vga.out(Vga::kAttributePort, 0x01, 0);  // data
  vga.out(Vga::kAttributePort, 0x20, 0);  // index 0 with the palette back on
  EXPECT_TRUE(vga.displayEnabled());
  EXPECT_EQ(vga.textColour(0), (Rgb6{4, 5, 6}));  // text colour 0 now shows DAC entry 1
  // After an index the controller waits for data; a status read makes the next byte an index.
  vga.in(Vga::kInputStatusPort, 0);
  vga.out(Vga::kAttributePort, 0x00, 0);
  EXPECT_FALSE(vga.displayEnabled());
  EXPECT_EQ(vga.textColour(0), (Rgb6{4, 5, 6}));
}

}  // namespace
}  // namespace vpc
