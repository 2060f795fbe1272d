// The show's pacer on a small program, with a display whose wall clock moves only when the
// pacer sleeps, and a sound device that plays as that clock goes: how far the show runs ahead
// of what is heard, silent and with sound, the frames handed to each refresh, and keys
// reaching the PC one key test apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "vpcrun/show_pacer.h"

#include "audio/sink.h"
#include "platform/pc.h"

namespace vpcrun {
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
  std::function<void()> onService;  // the front end's events at each look

  WallNs wallNow() const override { return now; }
  void service(vpc::Machine& m, WallNs t, bool mayPresent) override {
    if (onService) onService();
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
    if (i) {
      EXPECT_GT(display.shownPasses[i], display.shownPasses[i - 1]);
    }
  }
  EXPECT_EQ(pacer.figures().passesDrawn, static_cast<uint64_t>(kPasses));
}

// A device that plays at its rate as the fake wall clock goes, from the moment it is started,
// taking what was queued; it counts what it would have played and had not (an underrun).
class FakeDevice final : public SoundDevice, public audio::Sink {
 public:
  static constexpr int kRate = 48000, kBuffer = 512;
  explicit FakeDevice(const FakeDisplay& clock) : clock_(clock) {}

  int rate() const override { return kRate; }
  int deviceBuffer() const override { return kBuffer; }
  size_t queued() const override { return static_cast<size_t>(written_ - played()); }
  bool started() const override { return started_; }
  void start() override {
    started_ = true;
    startedAt_ = clock_.now;
  }
  uint64_t played() const override {
    if (!started_) return 0;
    const uint64_t due = static_cast<uint64_t>((clock_.now - startedAt_) * kRate / 1000000000);
    return std::min(due, written_);
  }
  double unheard(WallNs) const override {
    return static_cast<double>(queued()) + (started_ ? kBuffer : 0);
  }
  bool ranDry() const {
    return started_ && (clock_.now - startedAt_) * kRate / 1000000000 > WallNs(written_);
  }

  void write(const int16_t*, size_t count) override {
    underruns += ranDry();
    written_ += count;
  }
  uint64_t underruns = 0;

 private:
  const FakeDisplay& clock_;
  uint64_t written_ = 0;
  bool started_ = false;
  WallNs startedAt_ = 0;
};

TEST(ShowPacer, WithSoundTheDeviceIsTheClockAndNeverRunsDry) {
  g_scanCodes.clear();
  vpc::Machine m;
  vpc::Opl2Card card;
  m.bus().attach(card.basePort(), card.basePort() + 1, &card);
  FakeDisplay display;
  FakeDevice device(display);
  card.setSink(&device);
  ShowPacer pacer(display, &device, &card, kRefresh);
  display.pacer = &pacer;
  m.addHooks(&pacer, ShowPacer::kCheckpointNs);
  m.run(&passesProgram);

  EXPECT_TRUE(device.started());
  EXPECT_EQ(device.underruns, 0u);
  // The show keeps just ahead of what is heard: never more than its queue target, the
  // device's buffer, a refresh's burst and a frame's extra beyond it.
  const PaceFigures& f = pacer.figures();
  ASSERT_GT(f.latencyCount, 0u);
  EXPECT_LE(f.latencyMax,
            0.012 + 2.0 * FakeDevice::kBuffer / FakeDevice::kRate + 0.017 + 0.003 + 0.002);
  EXPECT_GE(display.shownPasses.size(), 115u);
  for (size_t i = 1; i < display.shownPasses.size(); ++i)
    EXPECT_GT(display.shownPasses[i], display.shownPasses[i - 1]);
}

TEST(ShowPacer, AKeyTapReachesThePcOneKeyTestApartAndNothingFollowsTheEnd) {
  g_scanCodes.clear();
  vpc::Machine m;
  FakeDisplay display;
  ShowPacer pacer(display, nullptr, nullptr, kRefresh);
  display.pacer = &pacer;
  m.addHooks(&pacer, ShowPacer::kCheckpointNs);
  // A press and its release in one batch, as a front end's events come; the end once the PC
  // has seen them, and a key after it.
  pacer.pressKey({{0x1E}, 1, 'a'});
  pacer.pressKey({{0x9E}, 1, 0});
  display.onService = [&] {
    if (g_scanCodes.size() < 2 || pacer.endRequested()) return;
    pacer.requestEnd();
    pacer.pressKey({{0x30}, 1, 'b'});
  };
  m.run(&passesProgram);

  ASSERT_GE(g_scanCodes.size(), 3u);
  EXPECT_EQ(g_scanCodes[0], 0x1E);
  EXPECT_EQ(g_scanCodes[1], 0x9E);
  const auto esc = std::find(g_scanCodes.begin(), g_scanCodes.end(), 0x01);
  ASSERT_NE(esc, g_scanCodes.end());
  // Until the end's Esc the port keeps the last code, and the B after it never comes.
  EXPECT_TRUE(std::all_of(g_scanCodes.begin() + 2, esc, [](uint8_t c) { return c == 0x9E; }));
  EXPECT_EQ(g_scanCodes.back(), 0x01);
  EXPECT_TRUE(pacer.endRequested());
}

// 300 letters typed (or one auto-repeated) in a burst, then Esc: the PC sees Esc at its next
// key test rather than after working through the letters one pass each.
TEST(ShowPacer, EscAfterABurstIsSeenAtTheNextKeyTest) {
  for (const bool repeats : {false, true}) {
    g_scanCodes.clear();
    vpc::Machine m;
    FakeDisplay display;
    ShowPacer pacer(display, nullptr, nullptr, kRefresh);
    display.pacer = &pacer;
    m.addHooks(&pacer, ShowPacer::kCheckpointNs);
    for (int i = 0; i < 300; ++i) {
      pacer.pressKey({{0x1E}, 1, 'a'}, repeats && i > 0);
      if (!repeats) pacer.pressKey({{0x9E}, 1, 0});
    }
    size_t escAt = 0;  // key tests before Esc was typed
    display.onService = [&] {
      if (escAt || g_scanCodes.size() < 3) return;
      escAt = g_scanCodes.size();
      pacer.pressKey({{0x01}, 1, 0x1B});
    };
    m.run(&passesProgram);
    const char* what = repeats ? "an auto-repeat" : "typed letters";
    ASSERT_NE(escAt, 0u) << what;
    const auto esc = std::find(g_scanCodes.begin(), g_scanCodes.end(), 0x01);
    ASSERT_NE(esc, g_scanCodes.end()) << what;
    EXPECT_LE(static_cast<size_t>(esc - g_scanCodes.begin()), escAt + 1) << what;
  }
}

}  // namespace
}  // namespace vpcrun
