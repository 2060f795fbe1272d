#include <gtest/gtest.h>

#include <vector>

#include "platform/pc.h"
#include "platform/tests/beam.h"
#include "platform/tests/recording_device.h"
#include "platform/vpc/machine.h"

namespace vpc {
namespace {

TEST(Timing, TickDueTimesAreExact) {
  EXPECT_EQ(tickDueNs(1), 54925402u);  // 65536 / 1193182 s, rounded up
  // 18.2065 ticks a second: one hour holds 65,543 whole ticks.
  EXPECT_LE(tickDueNs(65543), 3600000000000u);
  EXPECT_GT(tickDueNs(65544), 3600000000000u);
}

// --- The port bus -------------------------------------------------------------------------

uint8_t g_value;
Nanos g_time;
void busProgram() {
  g_value = pc::inPort(0x300);
  pc::outPort(0x301, 0x42);
  g_time = Machine::current().now();
  pc::terminateProgram(0);
}

TEST(PortBus, UnattachedPortsFloatAndEveryAccessCostsBusTime) {
  Machine m;
  RecordingDevice rec;
  m.bus().attach(0x301, 0x301, &rec);
  m.run(&busProgram);
  EXPECT_EQ(g_value, 0xFF);
  EXPECT_EQ(g_time, 2 * kBusAccessNs);
  ASSERT_EQ(rec.writes().size(), 1u);
  EXPECT_EQ(rec.writes()[0], (RecordingDevice::Write{kBusAccessNs, 0x301, 0x42}));
}

// --- The timer tick -----------------------------------------------------------------------

std::vector<Nanos> g_tickTimes;
int g_depth, g_maxDepth, g_chained;
pc::TickVector g_saved;

void countingHandler() {
  g_maxDepth = std::max(g_maxDepth, ++g_depth);
  g_tickTimes.push_back(Machine::current().now());
  // A handler that takes longer than a tick period must not be entered again.
  for (int i = 0; i < 60000; ++i) pc::inPort(0x300);
  --g_depth;
}

void tickProgram() {
  pc::setTimerTickVector(pc::makeTickVector(&countingHandler));
  while (g_tickTimes.size() < 3) pc::inPort(0x300);
  pc::terminateProgram(0);
}

TEST(TimerTick, DeliveredAtFirstCallAtOrAfterDueAndNeverNested) {
  g_tickTimes.clear();
  g_depth = g_maxDepth = 0;
  Machine m;
  m.run(&tickProgram);
  ASSERT_GE(g_tickTimes.size(), 3u);
  // The program's accesses fall on a 1 us grid from 0; the first one at or after the due time.
  const Nanos firstDue = tickDueNs(1);
  EXPECT_EQ(g_tickTimes[0], (firstDue + kBusAccessNs - 1) / kBusAccessNs * kBusAccessNs);
  // 60 ms of handler: the interrupted access completes, and the next call takes the tick that
  // fell due meanwhile.
  EXPECT_EQ(g_tickTimes[1], g_tickTimes[0] + 60001 * kBusAccessNs);
  EXPECT_EQ(g_maxDepth, 1);
}

void chainedHandler() { ++g_chained; }
void chainingHandler() {
  ++g_depth;
  pc::chainTickVector(g_saved);
}
void chainProgram() {
  g_saved = pc::getTimerTickVector();
  pc::setTimerTickVector(pc::makeTickVector(&chainingHandler));
  while (g_depth < 2) pc::inPort(0x300);
  pc::terminateProgram(0);
}

TEST(TimerTick, VectorsAreSavedRestoredAndChained) {
  Machine m;
  g_depth = g_chained = 0;
  m.setTickVector(m.makeTickVector(&chainedHandler));
  m.run(&chainProgram);
  EXPECT_EQ(g_depth, 2);
  EXPECT_EQ(g_chained, 2);
}

// --- Wait loops ---------------------------------------------------------------------------

Nanos g_retraceSeen;
uint64_t g_ticksSeen;
void handlerWithWrites() {
  for (int i = 0; i < 40; ++i) pc::outPort(0x388, 0);
}
void waitProgram() {
  pc::setTimerTickVector(pc::makeTickVector(&handlerWithWrites));
  for (int frame = 0; frame < 200; ++frame) {
    while (pc::readInputStatus() & pc::kStatusRetrace) {
    }
    while (!(pc::readInputStatus() & pc::kStatusRetrace)) {
    }
  }
  g_retraceSeen = Machine::current().now();
  g_ticksSeen = Machine::current().ticksDelivered();
  pc::terminateProgram(0);
}

// The same program read by read: every status read costs one bus access, and a tick is
// delivered (its handler's 40 accesses) at the first read at or after its due time.
TEST(WaitLoops, SkippingIsTheSameAsReadingEveryMicrosecond) {
  Nanos t = 0, due = tickDueNs(1);
  uint64_t ticks = 0;
  auto read = [&] {
    if (t >= due) {
      ++ticks;
      due = tickDueNs(ticks + 1);
      t += 40 * kBusAccessNs;
    }
    const uint8_t v = test::inputStatusAt(t);
    t += kBusAccessNs;
    return v;
  };
  t = 0;  // setTimerTickVector costs no bus time
  for (int frame = 0; frame < 200; ++frame) {
    while (read() & 8) {
    }
    while (!(read() & 8)) {
    }
  }
  Machine m;
  m.run(&waitProgram);
  EXPECT_EQ(g_retraceSeen, t);
  EXPECT_EQ(g_ticksSeen, ticks);
  EXPECT_GT(ticks, 10u);
}

}  // namespace
}  // namespace vpc
