// Register access and card detection.
#include <algorithm>
#include <memory>

#include "platform/vpc/vga.h"
#include "player/chip.h"
#include "player/state.h"
#include "player/tests/fixture.h"

namespace player::test {
namespace {

// A card that answers the timer test: status 0x00 after the flags are reset, `expired` once
// timer 1 has run out. Bits 0-4 of the status carry noise that the test must mask.
class FakeCard : public vpc::PortDevice {
 public:
  explicit FakeCard(uint16_t base, uint8_t expired = 0xC0, uint8_t idle = 0x00)
      : base_(base), expired_(expired), idle_(idle) {}
  uint8_t in(uint16_t port, vpc::Nanos time) override {
    if (port != base_) return 0xFF;
    return static_cast<uint8_t>((time >= timer1Due_ ? expired_ : idle_) | 0x06);
  }
  void out(uint16_t port, uint8_t value, vpc::Nanos time) override {
    if (port == base_) {
      reg_ = value;
      return;
    }
    ++registerWrites;
    if (reg_ == 0x02) preset_ = value;
    if (reg_ != 0x04) return;
    if (value & 0x80) {
      timer1Due_ = vpc::kNever;  // IRQ reset: the flags clear, the others bits are ignored
    } else if ((value & 0x01) && !(value & 0x40)) {
      timer1Due_ = time + (256u - preset_) * 80000u;
    }
  }
  int registerWrites = 0;

 private:
  uint16_t base_;
  uint8_t expired_, idle_;
  uint8_t reg_ = 0, preset_ = 0;
  vpc::Nanos timer1Due_ = vpc::kNever;
};

using ChipTest = PlayerTest;

TEST_F(ChipTest, WriteIsAddressSixReadsDataTwentyEightReadsAtTheCurrentPort) {
  vpc::RecordingDevice other;
  machine.bus().attach(0x220, 0x221, &other);
  vpc::Nanos t0 = 0;
  run([&] {
    t0 = machine.now();
    oplWrite(0xA3, 0x5C);
    state.oplPort = 0x220;
    oplWrite(0x40, 0x3F);
  });
  using W = vpc::RecordingDevice::Write;
  EXPECT_EQ(chip.writes(), (std::vector<W>{{t0, 0x388, 0xA3}, {t0 + 7000, 0x389, 0x5C}}));
  EXPECT_EQ(chip.reads(), 34u);
  // The second write starts after the first one's 36 bus accesses.
  EXPECT_EQ(other.writes(), (std::vector<W>{{t0 + 36000, 0x220, 0x40}, {t0 + 43000, 0x221, 0x3F}}));
}

TEST_F(ChipTest, RetraceEndWaitsAreOneFrameApart) {
  vpc::Nanos first = 0, second = 0;
  run([&] {
    waitRetraceEnd();
    first = machine.now();
    waitRetraceEnd();
    second = machine.now();
  });
  // The first retrace of the machine ends at line 414 of frame 0.
  const vpc::Nanos end0 = vpc::nanosAtDot(414 * 800);
  EXPECT_GE(first, end0);
  EXPECT_LT(first, end0 + 3000);
  EXPECT_NEAR(static_cast<double>(second - first), 1e9 / 70.086, 3000);
  // The read that ended the wait saw the first line after the retrace.
  EXPECT_EQ(vpc::dotAt(second - 1000) % vpc::kDotsPerFrame / vpc::kDotsPerLine, 414u);
}

// The six timer-register writes every candidate receives at its own ports.
const std::vector<RegWrite> kTimerTest = {{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF},
                                          {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}};

struct DetectCase {
  const char* name;
  // Cards at candidate ports: (port, status after timer 1 ran out, status after reset).
  std::vector<std::array<uint16_t, 3>> cards;
  uint16_t word;
  bool failed;
  uint16_t portAfter;
};

class DetectTest : public PlayerTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectTest, FindsTheFirstCandidateThatPassesTheTimerTest) {
  const DetectCase& c = GetParam();
  machine.bus().attach(0x388, 0x389, nullptr);
  std::vector<std::unique_ptr<FakeCard>> cards;
  for (const auto& [port, expired, idle] : c.cards) {
    cards.push_back(std::make_unique<FakeCard>(port, static_cast<uint8_t>(expired),
                                               static_cast<uint8_t>(idle)));
    machine.bus().attach(port, port + 1, cards.back().get());
  }
  // Every other candidate gets a recording device, which reads 0xFF like an empty port.
  std::vector<std::unique_ptr<vpc::RecordingDevice>> empty(8);
  for (int i = 0; i < 8; ++i) {
    const uint16_t p = candidatePorts[i];
    if (machine.bus().deviceAt(p)) continue;
    empty[i] = std::make_unique<vpc::RecordingDevice>();
    machine.bus().attach(p, p + 1, empty[i].get());
  }
  EntryResult result{};
  run([&] { result = playerEntry(kDetectCard); });
  EXPECT_EQ(result.word, c.word);
  EXPECT_EQ(result.failed, c.failed);
  EXPECT_EQ(playerState().oplPort, c.portAfter);

  // Candidates before the one found (all of them on failure) got exactly the timer test at
  // their own ports; the ones after it got nothing.
  const int found = c.failed ? 8
                             : static_cast<int>(std::find(std::begin(candidatePorts),
                                                          std::end(candidatePorts), c.word) -
                                                std::begin(candidatePorts));
  for (int i = 0; i < 8; ++i) {
    if (!empty[i]) continue;
    SCOPED_TRACE(candidatePorts[i]);
    if (i < found) EXPECT_EQ(registerWrites(*empty[i], candidatePorts[i]), kTimerTest);
    else EXPECT_TRUE(empty[i]->writes().empty());
  }
  for (size_t i = 0; i < cards.size(); ++i) {
    const int idx = static_cast<int>(
        std::find(std::begin(candidatePorts), std::end(candidatePorts), c.cards[i][0]) -
        std::begin(candidatePorts));
    EXPECT_EQ(cards[i]->registerWrites, idx <= found ? 6 : 0) << c.cards[i][0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectTest,
    ::testing::Values(
        DetectCase{
            "EarlierOfTwoCards", {{0x228, 0xC0, 0x00}, {0x388, 0xC0, 0x00}}, 0x228, false, 0x228},
        DetectCase{"OnlyTheLast", {{0x388, 0xC0, 0x00}}, 0x388, false, 0x388},
        DetectCase{"NoCardAtAll", {}, 0xFFFF, true, 0x388},
        DetectCase{"Timer2FlagToo", {{0x218, 0xE0, 0x00}}, 0xFFFF, true, 0x388},
        DetectCase{"IrqWithoutTimer1", {{0x218, 0x80, 0x00}}, 0xFFFF, true, 0x388},
        DetectCase{"FlagsNotClearedByReset", {{0x218, 0xC0, 0x40}}, 0xFFFF, true, 0x388},
        DetectCase{"FailingCardBeforeAGoodOne",
                   {{0x238, 0xE0, 0x00}, {0x258, 0xC0, 0x00}},
                   0x258,
                   false,
                   0x258}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChipTest, StatusFFFailsAfterBothWaits) {
  // A port that reads 0xFF gives a first status of 0xE0; the test still runs to its end.
  machine.bus().attach(0x388, 0x389, nullptr);
  vpc::RecordingDevice at218;
  machine.bus().attach(0x218, 0x219, &at218);
  run([&] { EXPECT_EQ(detectOpl(), kNoCard); });
  const auto& w = at218.writes();
  ASSERT_EQ(w.size(), 12u);
  // The second pair of writes comes a whole frame after the timer start.
  EXPECT_GT(w[8].time - w[7].time, 14'000'000u);
}

TEST_F(ChipTest, CardAtTheLastCandidateIsFoundAfterSevenFailedOnesAboutAFifthOfASecondIn) {
  machine.bus().attach(0x388, 0x389, nullptr);
  FakeCard card(0x388);
  machine.bus().attach(0x388, 0x389, &card);
  vpc::Nanos done = 0;
  EntryResult r{};
  run([&] {
    r = playerEntry(kDetectCard);
    done = machine.now();
  });
  EXPECT_EQ(r.word, 0x388);
  EXPECT_FALSE(r.failed);
  // Two frames per candidate tried: 16 retrace ends, the last 449 lines after the 15th.
  const vpc::Nanos end16 = vpc::nanosAtDot((414 + 15 * 449) * 800);
  EXPECT_GE(done, end16);
  EXPECT_LT(done, end16 + 200'000);
  EXPECT_NEAR(static_cast<double>(done) / 1e9, 0.227, 0.002);
}

}  // namespace
}  // namespace player::test
