// The song's map before play: its pass, its loop point, and the steps from position to
// position through the endless play.
#include "vpcrun/song_map.h"

#include <gtest/gtest.h>

#include "platform/vpc/timing.h"
#include "player/module.h"
#include "vpcrun/tests/looping_module.h"

namespace vpcrun {
namespace {

TEST(SongMap, KnowsThePassTheLoopPointAndEveryPositionStep) {
  const SongMap map = mapSong(loopingModule());
  // A position is 64 rows of 2 ticks (the default speed); the first tick plays row 0 of position 0.
  const auto at = [](uint64_t position) { return vpc::tickDueNs(1 + 128 * position); };
  ASSERT_EQ(map.positionNs, (std::vector<uint64_t>{at(0), at(1), at(2)}));
  EXPECT_EQ(map.passNs, at(3));
  EXPECT_EQ(map.loopNs, at(1));
  // Through the loop: pass 2 plays positions 1 and 2 again (song positions 3 and 4), pass 3
  // from song position 5. Times in a later pass follow from the first to the nanosecond or so.
  const uint64_t half = (at(1) - at(0)) / 2;
  const struct {
    uint64_t t, next, previous;
  } cases[] = {
      {0, at(0), 0},
      {at(1) + half, at(2), at(1)},
      {at(3) + 10, at(4), at(2)},  // just into pass 2: the one before is pass 1's last
      {at(5) + half, at(6), at(5)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(static_cast<double>(map.nextPosition(c.t)), static_cast<double>(c.next), 2) << c.t;
    EXPECT_NEAR(static_cast<double>(map.previousPosition(c.t)), static_cast<double>(c.previous), 2)
        << c.t;
  }
  EXPECT_EQ(map.inPass(at(3) + 5), at(1) + 5);
}

}  // namespace
}  // namespace vpcrun
