#include "vpcrun/key_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace vpcrun {
namespace {

const PcKey kPressA{{0x1E}, 1, 'a'}, kReleaseA{{0x9E}, 1, 0};
const PcKey kPressB{{0x30}, 1, 'b'}, kReleaseB{{0xB0}, 1, 0};
const PcKey kReleaseEsc{{0x81}, 1, 0};

std::vector<uint8_t> drain(KeyQueue& q) {
  std::vector<uint8_t> codes;
  while (!q.empty()) codes.push_back(q.pop().bytes[0]);
  return codes;
}

// 300 typed letters then Esc: Esc is the first thing the PC sees, not the 601st.
TEST(KeyQueue, EscGoesFirstAndABurstStopsAtTheBiosBuffersSize) {
  KeyQueue q;
  int taken = 0;
  for (int i = 0; i < 300; ++i) taken += q.push(kPressA) + q.push(kReleaseA);
  EXPECT_EQ(taken, static_cast<int>(KeyQueue::kCapacity));
  EXPECT_EQ(q.size(), KeyQueue::kCapacity);
  EXPECT_TRUE(q.push(escapeKey()));
  EXPECT_TRUE(q.push(kReleaseEsc));
  EXPECT_EQ(drain(q), (std::vector<uint8_t>{0x01, 0x81}));
}

// A held key's auto-repeat goes in only while nothing waits, so it repeats at the pace the
// program reads and stops with the key's release.
TEST(KeyQueue, AutoRepeatOnlyIntoAnEmptyQueue) {
  KeyQueue q;
  EXPECT_TRUE(q.push(kPressB));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(q.push(kPressB, true));
  EXPECT_EQ(drain(q), (std::vector<uint8_t>{0x30}));
  EXPECT_TRUE(q.push(kPressB, true));
  EXPECT_TRUE(q.push(kReleaseB));  // a release is no repeat
  EXPECT_EQ(drain(q), (std::vector<uint8_t>{0x30, 0xB0}));
  // A key the PC's keyboard does not have is no key at all.
  EXPECT_FALSE(q.push(PcKey{}));
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace vpcrun
