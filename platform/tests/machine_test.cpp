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

// A wait is a chain of phases, each reading the status while one bit is set (or clear), and
// then one other port access, as the intro's key test or the player's attribute writes end
// theirs. The timer tick's handler makes 40 accesses and may wait on the status itself, as the
// player's raster display does. No phase ends on its first read when that reads as the read
// that ended the phase before it: the machine takes a read that repeats the one before for a
// wait that goes on.
struct Phase {
  uint8_t bit;
  bool whileSet;
};
using Phases = std::vector<Phase>;

struct WaitCase {
  const char* name;
  Phases program, handler;
  Nanos checkpointPeriod;
};

const WaitCase* g_case;
Nanos g_end;
uint64_t g_ticksSeen;
constexpr Nanos kWaitSpan = 1000000000;  // a second of passes: 70 frames, 18 ticks

void runPhases(const Phases& phases) {
  for (const Phase& p : phases)
    while (((pc::readInputStatus() & p.bit) != 0) == p.whileSet) {
    }
}
void waitHandler() {
  for (int i = 0; i < 40; ++i) pc::outPort(0x388, 0);
  runPhases(g_case->handler);
}
void waitProgram() {
  pc::setTimerTickVector(pc::makeTickVector(&waitHandler));
  while (Machine::current().now() < kWaitSpan) {
    runPhases(g_case->program);
    pc::inPort(0x300);
  }
  g_end = Machine::current().now();
  g_ticksSeen = Machine::current().ticksDelivered();
  pc::terminateProgram(0);
}

// The same program read by read: every status read costs one bus access, and a tick is
// delivered (its handler run, never nested) at the first access at or after its due time.
struct ReadByRead {
  const WaitCase& c;
  Nanos t = 0, due = tickDueNs(1);
  uint64_t ticks = 0;
  bool inTick = false;

  void tickIfDue() {
    if (t < due || inTick) return;
    ++ticks;
    due = tickDueNs(ticks + 1);
    inTick = true;
    t += 40 * kBusAccessNs;
    run(c.handler);
    inTick = false;
  }
  void access() {
    tickIfDue();
    t += kBusAccessNs;
  }
  void run(const Phases& phases) {
    for (const Phase& p : phases)
      for (;;) {
        tickIfDue();
        const uint8_t v = test::inputStatusAt(t);
        t += kBusAccessNs;
        if (((v & p.bit) != 0) != p.whileSet) break;
      }
  }
};

class CheckpointHooks : public MachineHooks {};

TEST(WaitLoops, SkippingIsTheSameAsReadingEveryMicrosecond) {
  const Phase retraceOn{pc::kStatusRetrace, false}, retraceOff{pc::kStatusRetrace, true};
  const Phase shown{pc::kStatusBlanked, false}, blanked{pc::kStatusBlanked, true};
  // The intro's wait for a retrace's start; the player's for a retrace's end and then for a
  // blanking interval's start, in the tick's handler too; and four waits in a row on the
  // display-enable bit, the most that may follow one another for the skipping to hold.
  const Phases intro{retraceOff, retraceOn},
      raster{retraceOff, retraceOn, retraceOff, blanked, shown};
  const WaitCase cases[] = {
      {"retrace start", intro, {}, kNever},
      {"retrace start, checkpoints every ms", intro, {}, 1000000},
      {"raster display in the handler", intro, raster, kNever},
      {"retrace end, then blanking start", raster, {}, 1000000},
      {"four blanking edges", {blanked, shown, blanked, shown}, {}, kNever},
      {"four blanking edges after the retrace",
       {retraceOff, retraceOn, retraceOff, blanked, shown, blanked, shown},
       raster,
       kNever},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadByRead model{c};
    while (model.t < kWaitSpan) {
      model.run(c.program);
      model.access();
    }
    g_case = &c;
    Machine m;
    CheckpointHooks hooks;
    m.addHooks(&hooks, c.checkpointPeriod);
    m.run(&waitProgram);
    EXPECT_EQ(g_end, model.t);
    EXPECT_EQ(g_ticksSeen, model.ticks);
    EXPECT_GT(model.ticks, 10u);
  }
}

}  // namespace
}  // namespace vpc
