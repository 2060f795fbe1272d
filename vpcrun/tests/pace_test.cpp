// The pace rule with a fake sound clock and with none.
#include "vpcrun/pace.h"

#include <gtest/gtest.h>

namespace vpcrun {
namespace {

class FakeClock final : public SoundClock {
 public:
  int rate() const override { return 1000; }  // a sample a millisecond
  double unheard(WallNs) const override { return samples; }
  double samples = 0;
};

constexpr WallNs kMs = 1000000;

TEST(Pace, TheSoundStillToBeHeardIsHowFarTheRunIsAhead) {
  FakeClock clock;
  Pace pace(25 * kMs, 45 * kMs);
  struct Case {
    double unheard;
    bool full, drained;
  };
  const Case cases[] = {{0, false, true},   {25, false, true}, {26, false, false},
                        {44, false, false}, {45, true, false}, {80, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unheard);
    clock.samples = c.unheard;
    // The virtual and wall times do not count while there is sound.
    const WallNs a = pace.ahead(&clock, 123456789, 987654321);
    EXPECT_EQ(a, static_cast<WallNs>(c.unheard) * kMs);
    EXPECT_EQ(pace.full(a), c.full);
    EXPECT_EQ(pace.drained(a), c.drained);
    EXPECT_EQ(pace.untilDrained(a), a - 25 * kMs);
  }
}

TEST(Pace, SilentTheWallClockIsTheClockAndAStallIsForgiven) {
  Pace pace(0, 17 * kMs);
  pace.restart(0, 1000 * kMs);
  EXPECT_EQ(pace.ahead(nullptr, 10 * kMs, 1000 * kMs), 10 * kMs);
  EXPECT_EQ(pace.ahead(nullptr, 10 * kMs, 1020 * kMs), -10 * kMs);
  // Behind by a little: the run catches up.
  pace.forgiveStall(nullptr, 10 * kMs, 1200 * kMs);
  EXPECT_EQ(pace.ahead(nullptr, 10 * kMs, 1200 * kMs), -190 * kMs);
  // Behind by more than a quarter second: it takes up from here.
  pace.forgiveStall(nullptr, 10 * kMs, 1300 * kMs);
  EXPECT_EQ(pace.ahead(nullptr, 10 * kMs, 1300 * kMs), 0);
  EXPECT_EQ(pace.ahead(nullptr, 15 * kMs, 1301 * kMs), 4 * kMs);
  // With sound a stall is the device's business.
  FakeClock clock;
  Pace sounding(0, 17 * kMs);
  sounding.forgiveStall(&clock, 0, 5000 * kMs);
  EXPECT_EQ(sounding.ahead(nullptr, 0, 5000 * kMs), -5000 * kMs);
}

}  // namespace
}  // namespace vpcrun
