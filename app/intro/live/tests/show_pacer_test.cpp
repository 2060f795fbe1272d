// The pacing core on a small program, with a display whose wall clock moves only when the
// pacer sleeps: how far the show runs ahead, the frames handed to each refresh, and keys
// reaching the PC one key test apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/intro/live/show_pacer.h"
#include "platform/pc.h"

namespace live {
namespace {

constexpr WallNs kRefresh = 16666667;
constexpr int kPasses = 140;  // two seconds at 70 passes a second

std::vector<uint8_t> g_scanCodes;  // what the program read at each key test

// Draws the pass number into the first pixel, waits for the retrace, tests the keyboard.
void passesProgram() {
  pc::setVideoMode(0x13);
  for (int pass = 1; pass <= kPasses; ++pass) {
    pc::frameBuffer()[0] = static_cast<uint8_t>(pass);
    while (pc::readInputStatus() & pc::kStatusRetrace) {
    }
    while (!(pc::readInputStatus() & pc::kStatusRetrace)) {
    }
    g_scanCodes.push_back(pc::readScanCode());
  }
  pc::terminateProgram(0);
}

class FakeDisplay final : public PacedDisplay {
 public:
  ShowPacer* pacer = nullptr;
  WallNs now = 0, nextPresent = 0;
  std::vector<uint32_t> shownPasses;
  std::vector<uint8_t> shownPixels;
  WallNs worstAhead = 0, worstBehind = 0;
  vpc::Machine* machine = nullptr;

  WallNs wallNow() const override { return now; }
  void service(vpc::Machine& m, WallNs t, bool mayPresent) override {
    const WallNs lead = static_cast<WallNs>(m.now()) - t;
    worstAhead = std::max(worstAhead, lead);
    worstBehind = std::min(worstBehind, lead);
    if (!mayPresent || t < nextPresent || !pacer->newFrame()) return;
    shownPasses.push_back(pacer->frame().pass);
    shownPixels.push_back(pacer->frame().indices[0]);
    pacer->frameTaken();
    nextPresent += kRefresh;
  }
  bool presentDue(WallNs t) const override { return t >= nextPresent && pacer->newFrame(); }
  WallNs nextService() const override { return pacer->newFrame() ? nextPresent : now + kRefresh; }
  // Time moves only here; a sleep that cannot move it would never end.
  void sleepUntil(WallNs t) override {
    EXPECT_GT(t, now);
    now = std::max(now + 1, t);
  }
  void soundLost(const char*) override {}
};

TEST(ShowPacer, SilentShowKeepsToTheWallClockAndEachRefreshGetsANewerFrame) {
  g_scanCodes.clear();
  vpc::Machine m;
  FakeDisplay display;
  ShowPacer pacer(display, nullptr, nullptr, kRefresh);
  display.pacer = &pacer;
  m.addHooks(&pacer, ShowPacer::kCheckpointNs);
  m.run(&passesProgram);

  // Never more than one refresh ahead of the wall clock (with the 3 ms it may run on for a
  // frame to show, and the checkpoint that ends the burst), nor behind it by more than a
  // checkpoint.
  EXPECT_LE(display.worstAhead, kRefresh + 3000000 + static_cast<WallNs>(ShowPacer::kCheckpointNs));
  EXPECT_GE(display.worstBehind, -static_cast<WallNs>(ShowPacer::kCheckpointNs));
  // Two seconds of 60 Hz refreshes, each with a frame newer than the one before, the pass's
  // own picture.
  EXPECT_GE(display.shownPasses.size(), 115u);
  for (size_t i = 0; i < display.shownPasses.size(); ++i) {
    EXPECT_EQ(display.shownPixels[i], static_cast<uint8_t>(display.shownPasses[i]));
    if (i) EXPECT_GT(display.shownPasses[i], display.shownPasses[i - 1]);
  }
  EXPECT_EQ(pacer.figures().passesDrawn, static_cast<uint64_t>(kPasses));
}

TEST(ShowPacer, AKeyTapReachesThePcOneKeyTestApartAndNothingFollowsTheEnd) {
  g_scanCodes.clear();
  vpc::Machine m;
  FakeDisplay display;
  ShowPacer pacer(display, nullptr, nullptr, kRefresh);
  display.pacer = &pacer;
  m.addHooks(&pacer, ShowPacer::kCheckpointNs);
  // A press and its release in one batch, as a front end's events come.
  pacer.pressKey(translateKey(4 /* A */, true, {}));
  pacer.pressKey(translateKey(4, false, {}));
  pacer.requestEnd();
  pacer.pressKey(translateKey(5 /* B */, true, {}));
  m.run(&passesProgram);

  ASSERT_GE(g_scanCodes.size(), 3u);
  EXPECT_EQ(g_scanCodes[0], 0x1E);
  EXPECT_EQ(g_scanCodes[1], 0x9E);
  EXPECT_EQ(g_scanCodes[2], 0x01);  // the end's Esc, and the B after it never comes
  EXPECT_EQ(g_scanCodes.back(), 0x01);
  EXPECT_TRUE(pacer.endRequested());
}

}  // namespace
}  // namespace live
