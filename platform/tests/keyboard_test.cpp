#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/vpc/machine.h"

namespace vpc {
namespace {

TEST(Keyboard, ScriptReachesPortBeforeItsKeyTestAndQueuesCharacters) {
  Keyboard kb;
  kb.addScript({{3, 0x1E, 'a'}, {2, 0x9E, 0}, {3, 0x01, 0x1B}});
  EXPECT_EQ(kb.in(Keyboard::kDataPort, 0), 0);
  EXPECT_EQ(kb.in(Keyboard::kDataPort, 0), 0x9E);  // release codes reach the port, no character
  EXPECT_EQ(kb.in(Keyboard::kDataPort, 0), 0x01);  // the later event of the same pass wins
  ASSERT_EQ(kb.queue().size(), 2u);
  EXPECT_EQ(kb.takeCharacter(), 'a');  // oldest first
  EXPECT_EQ(kb.takeCharacter(), 0x1B);
}

TEST(Keyboard, QueueHoldsFifteenKeys) {
  Keyboard kb;
  for (int i = 0; i < 20; ++i) kb.press(0x1E, static_cast<uint8_t>('a' + i));
  EXPECT_EQ(kb.queue().size(), Keyboard::kQueueCapacity);
  EXPECT_EQ(kb.queue().back(), 'a' + 14);
}

uint8_t g_read[3];
void readThree() {
  for (uint8_t& c : g_read) c = pc::readCharNoEcho();
  pc::terminateProgram(9);
}

TEST(DosRead, TakesOldestCharacterAndSurvivesBreak) {
  Machine m;
  m.keyboard().press(0x2E, 'x');
  m.keyboard().requestBreak();
  m.keyboard().press(0x01, 0x1B);
  EXPECT_EQ(m.run(&readThree), 9);
  EXPECT_EQ(g_read[0], 'x');
  EXPECT_EQ(g_read[1], 0x03);  // the break is acted on and the program goes on
  EXPECT_EQ(g_read[2], 0x1B);
  EXPECT_FALSE(m.keyboard().takeBreak());  // none left pending
}

TEST(DosRead, EndOfInputWhenNothingCanCome) {
  Machine m;
  EXPECT_EQ(m.run(&readThree), 9);
  EXPECT_EQ(g_read[0], 0x1A);
}

}  // namespace
}  // namespace vpc
