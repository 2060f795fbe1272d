// The entry's functions, the song's start and stop, and the timer handler.
#include <cstring>

#include "platform/tests/beam.h"
#include "platform/vpc/vga.h"
#include "player/refresh.h"
#include "player/state.h"
#include "player/tests/fixture.h"

namespace player::test {
namespace {

// A host's own tick handler, to see chaining.
int g_previousHandlerRuns = 0;
void previousHandler() { ++g_previousHandlerRuns; }
int g_callbackRuns = 0;
uint8_t g_struckSeen = 0;
// The player calls this at the end of a tick's work, after the level meters have run, so it
// samples channel 0's meterStruck while the value for that tick still stands. The next meter step
// clears it again.
void countingCallback() {
  ++g_callbackRuns;
  g_struckSeen = playerState().channels[0].meterStruck;
}

// The handler and the callback are plain functions without a context argument, so what they see
// goes into globals, and the constructor zeroes those for each test.
class EntryTest : public PlayerTest {
 protected:
  EntryTest() {
    module.withInstruments();
    g_previousHandlerRuns = 0;
    g_callbackRuns = 0;
    g_struckSeen = 0;
  }
  // Has to run before the song starts: the start saves whatever vector it finds, and that saved
  // vector is what a stop puts back.
  void installPreviousHandler() { pc::setTimerTickVector(pc::makeTickVector(&previousHandler)); }
  // Flag and pointer are passed separately so that a test can combine a zero flag with a real
  // routine, or a set flag with a null one.
  void setCallback(uint8_t flag, void (*cb)()) {
    EntryArgs a;
    a.callbackFlag = flag;
    a.callback = cb;
    playerEntry(kSetCallback, a);
  }
  // The player keeps pointers into these bytes while a song plays (instrumentTable equals
  // module.data()), so the module is a fixture member and outlives the ticks of the test body.
  ModuleBuilder module{3};
};

TEST_F(EntryTest, StartSongWritesResetGlobalsAndNineInstrumentsInOrder) {
  // The fine tune is the high half of byte 11: record 8 stores 0x80 and channel 8 must end with
  // fineTune 8. A different value in each record shows that channel k got record k.
  for (int k = 0; k < 9; ++k) module.instrumentByte(k, 11, static_cast<uint8_t>(k << 4));
  run([&] { start(module); });
  EXPECT_EQ(writes(), startWrites(module.data()));

  const PlayerState& s = playerState();
  EXPECT_EQ(s.playing, 0xFF);
  EXPECT_EQ(s.timerHooked, 0xFF);
  // A countdown of 1 makes the very first tick play row 0, although the speed is 2 ticks per row.
  EXPECT_EQ(s.tickCountdown, 1);
  EXPECT_EQ(s.speed, 2);
  EXPECT_EQ(s.instrumentTable, module.data());
  EXPECT_EQ(s.orderList, module.data() + 1536);
  EXPECT_EQ(s.patternData, module.data() + 1587);
  EXPECT_EQ(s.oplPort, 0x388);
  for (int k = 0; k < 9; ++k) {
    const ChannelState& c = s.channels[k];
    EXPECT_EQ(c.instrument, k);
    EXPECT_EQ(c.carrierLevel, module.record(k)[2]);
    EXPECT_EQ(c.modulatorLevel, module.record(k)[3]);
    EXPECT_EQ(c.fineTune, k);
    EXPECT_EQ(c.frequency, 0);
    // The AND is 1 only if bit 0 is set in all three flags, so one clean flag is enough to fail
    // it.
    EXPECT_EQ(c.frequencyDirty & c.carrierLevelDirty & c.modulatorLevelDirty, 1);
    EXPECT_EQ(c.levelMeter, 0xFF);
  }
  EXPECT_EQ(machine.tickVector(), machine.makeTickVector(&timerHandler));
}

TEST_F(EntryTest, FirstTickPlaysRowZeroThenARowEverySecondTick) {
  // The arguments of event are pattern, row, channel, note and effect. Order position 0 names
  // pattern 2, so a player that ignored the order list and read pattern 0 would find none of these
  // notes.
  module.order(0, 2).event(2, 0, 0, 14, 0).event(2, 1, 1, 15, 0).event(2, 2, 2, 16, 0);
  size_t afterStart = 0;
  run([&] {
    start(module);
    afterStart = portWrites();
    deliverTicks(1);
  });
  // Row 0: the strike's key-off, then the refresh of every channel (all dirty after the
  // start), channel 8 first.
  std::vector<RegWrite> expected = {{0xB0, 0x00}};
  for (int ch = 8; ch >= 0; --ch) {
    // Only channel 0 has a note in row 0. Note 14 gives 0x256B: 0x6B goes to 0xA0 and 0x25 to
    // 0xB0, where bit 5 is the key-on bit. The other channels write their zero frequency because
    // the start left it dirty.
    const uint16_t f = ch == 0 ? 0x256B : 0;
    expected.push_back({static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(f & 0xFF)});
    expected.push_back({static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(f >> 8)});
    // With fadeLevel 0 the level passes through fadedLevel unchanged: 0x10 gives v = 47, loudness
    // 47 * 63, a = 47, and 63 - 47 is 16 again.
    expected.push_back(
        {static_cast<uint8_t>(0x40 + kCarrier[ch]), static_cast<uint8_t>(0x10 + ch)});
    expected.push_back(
        {static_cast<uint8_t>(0x40 + kModulator[ch]), static_cast<uint8_t>(0x20 + ch)});
  }
  EXPECT_EQ(writes(afterStart), expected);
  EXPECT_EQ(playerState().row, 1);
  EXPECT_EQ(playerState().currentPattern, 2);

  // Rows 1 and 2 come on ticks 3 and 5.
  std::vector<int> rowAfterTick;
  // The second run needs the player's state as loaded and an empty write log, or it would carry on
  // from the first one.
  restoreLoadState();
  chip.clear();
  run([&] {
    start(module);
    for (int t = 1; t <= 6; ++t) {
      deliverTicks(1);
      rowAfterTick.push_back(playerState().row);
    }
  });
  // The countdown starts at 1 and is reloaded with 2, so rows are played on ticks 1, 3 and 5. The
  // recorded value is the next row, already one ahead of the row just played.
  EXPECT_EQ(rowAfterTick, (std::vector<int>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(playerState().channels[2].lastNote, 16);
}

TEST_F(EntryTest, SpeedCommandReplacesTheReloadAndHoldsFromThereOn) {
  // Row 0 sets speed 4 and breaks the pattern: row 0 of the next position comes 4 ticks later.
  module.order(0, 0).order(1, 1).event(0, 0, 3, 0, 0xF3).event(0, 0, 6, 0, 0x01);
  // Effect 0xF3 sets the speed to 3 + 1 = 4. Effect 0x01 on channel 6 is the pattern break: it
  // sets row to 63, and the end of processRow then wraps to row 0 of position 1.
  std::vector<int> positionAfterTick, rowAfterTick;
  run([&] {
    start(module);
    for (int t = 1; t <= 9; ++t) {
      deliverTicks(1);
      positionAfterTick.push_back(playerState().orderPosition);
      rowAfterTick.push_back(playerState().row);
    }
  });
  EXPECT_EQ(positionAfterTick, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // Tick 1 plays the row with both commands and sets the countdown to 4, so the next rows fall on
  // ticks 5 and 9. Had the old reload of 2 stood, row 1 would show up after tick 3.
  EXPECT_EQ(rowAfterTick, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2}));
}

TEST_F(EntryTest, TicksComeAtThePitRateAndTheCallbackSeesTheStrikes) {
  // Fine tune on channel 0: its frequency is written on every tick.
  module.order(0, 0).event(0, 0, 0, 30, 0).instrumentByte(0, 11, 0x70);
  std::vector<vpc::Nanos> firstWriteOfTick;
  run([&] {
    start(module);
    setCallback(1, &countingCallback);
    for (int t = 1; t <= 4; ++t) {
      // The log's length before the tick is the index of the tick's first write. Ticks 2 and 4
      // play no row, so the fine-tuned channel 0 is what gives them a write to time.
      const size_t before = portWrites();
      deliverTicks(1);
      // Guards the index below: without a new write, writes()[before] would lie past the end.
      ASSERT_GT(portWrites(), before);
      firstWriteOfTick.push_back(chip.writes()[before].time);
      if (t == 1) {
        EXPECT_EQ(g_struckSeen, 0xFF);
      }
      // Row 1 strikes nothing and tick 2 plays no row, so the meter step has cleared the mark from
      // tick 1.
      if (t == 2) {
        EXPECT_EQ(g_struckSeen, 0);
      }
    }
  });
  EXPECT_EQ(g_callbackRuns, 4);
  for (int t = 1; t <= 4; ++t) {
    // The first write may not come before the tick is due and must follow within 1000 ns, so
    // lateness does not add up from tick to tick.
    EXPECT_GE(firstWriteOfTick[t - 1], vpc::tickDueNs(t));
    EXPECT_LT(firstWriteOfTick[t - 1], vpc::tickDueNs(t) + 1000);
  }
}

TEST_F(EntryTest, FunctionZeroDuringPlayRestartsAndSavesTheSameVector) {
  run([&] {
    installPreviousHandler();
    const pc::TickVector previous = pc::getTimerTickVector();
    setCallback(1, &countingCallback);
    start(module);
    EXPECT_EQ(playerState().savedTimerVector, previous);
    deliverTicks(5);
    playerEntry(kFadeOut);
    deliverTicks(3);
    // Three ticks of fade leave a non-zero fadeLevel, so the zero check after the restart proves a
    // reset and not an untouched field.
    ASSERT_EQ(playerState().fadeLevel, 3);
    const size_t before = portWrites();
    start(module);
    const auto w = writes(before);
    const auto reset = resetWrites();
    ASSERT_GE(w.size(), reset.size());
    EXPECT_TRUE(std::equal(reset.begin(), reset.end(), w.begin())) << "restart resets the chip";
    const PlayerState& s = playerState();
    // The restart finds the player's own handler installed. If it saved that one, the stop below
    // would put the player's handler back in place of the host's.
    EXPECT_EQ(s.savedTimerVector, previous);
    // The OR is zero only if each of the four fields is zero. The callback, in contrast, has to
    // survive the restart.
    EXPECT_EQ(s.fadeActive | s.fadeLevel | s.orderPosition | s.row, 0);
    EXPECT_EQ(s.tickCountdown, 1);
    EXPECT_EQ(s.userCallback, &countingCallback);
    playerEntry(kStopSong);
    EXPECT_EQ(pc::getTimerTickVector(), previous);
  });
}

TEST_F(EntryTest, StopRemovesTheHandlerThenSilencesAndASecondStopDoesNothing) {
  EntryResult second{};
  size_t afterStop = 0;
  run([&] {
    const pc::TickVector before = pc::getTimerTickVector();
    start(module);
    deliverTicks(3);
    const size_t beforeStop = portWrites();
    const EntryResult r = playerEntry(kStopSong);
    EXPECT_EQ(r.word, 4);
    // The writes of a stop are exactly the reset sequence, with nothing from a tick mixed in.
    EXPECT_EQ(writes(beforeStop), resetWrites());
    EXPECT_EQ(pc::getTimerTickVector(), before);
    EXPECT_EQ(playerState().playing | playerState().timerHooked, 0);
    afterStop = portWrites();
    // The second call still reports word 4 and success, but it must not repeat the reset writes.
    second = playerEntry(kStopSong);
    deliverTicks(3);  // no handler: no more writes
  });
  EXPECT_EQ(second.word, 4);
  EXPECT_FALSE(second.failed);
  EXPECT_EQ(portWrites(), afterStop);
}

TEST_F(EntryTest, PollingAtHalfTheTickRatePlaysAtHalfSpeed) {
  module.order(0, 0);
  std::vector<int> rowsPolledEverySecondTick, rowsPolledTwicePerTick;
  run([&] {
    start(module, 1);
    for (int i = 0; i < 8; ++i) {
      // tickPending is a flag and not a count, so two ticks before one poll are worked off as one.
      // Eight polls over 16 ticks therefore play four rows.
      deliverTicks(2);
      playerEntry(kPoll);
      rowsPolledEverySecondTick.push_back(playerState().row);
    }
  });
  restoreLoadState();
  run([&] {
    start(module, 1);
    for (int i = 0; i < 8; ++i) {
      deliverTicks(1);
      playerEntry(kPoll);
      // The first poll has cleared the flag, so this one finds nothing to do. Polling more often
      // than the tick rate does not speed the song up.
      playerEntry(kPoll);
      rowsPolledTwicePerTick.push_back(playerState().row);
    }
  });
  // Speed 2: a row on polled ticks 1, 3, 5 ...
  EXPECT_EQ(rowsPolledEverySecondTick, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4}));
  EXPECT_EQ(rowsPolledTwicePerTick, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4}));
}

TEST_F(EntryTest, PollingHandlerOnlyNotesTheTick) {
  run([&] {
    start(module, 1);
    setCallback(1, &countingCallback);
    // The callback and the raster display are both switched on so that the handler would have
    // something to do if it did more than set the flag.
    playerEntry(kToggleRasterDisplay);
    const size_t before = portWrites();
    deliverTicks(3);
    EXPECT_EQ(portWrites(), before);
    EXPECT_EQ(playerState().tickPending, 1);
    EXPECT_EQ(g_callbackRuns, 0);
    EXPECT_EQ(playerState().row, 0);
    // Three ticks went by, yet one poll does one tick's work: the callback runs once and the flag
    // is clear afterwards.
    playerEntry(kPoll);
    EXPECT_GT(portWrites(), before);
    EXPECT_EQ(g_callbackRuns, 1);
    EXPECT_EQ(playerState().tickPending, 0);
  });
}

TEST_F(EntryTest, PollWhileStoppedOrWithNoTickPendingOnlyClearsTheFlag) {
  run([&] {
    // Set directly in the player's record, because with no song playing there is no handler to set
    // it.
    state.tickPending = 1;
    EXPECT_EQ(playerEntry(kPoll).word, 2);
    EXPECT_EQ(playerState().tickPending, 0);
    start(module, 1);
    const size_t before = portWrites();
    playerEntry(kPoll);
    EXPECT_EQ(portWrites(), before);
  });
}

TEST_F(EntryTest, StartClearsATickPendingFromAnEarlierPollingSong) {
  run([&] {
    start(module, 1);
    deliverTicks(1);
    ASSERT_EQ(playerState().tickPending, 1);
    start(module, 0);
    EXPECT_EQ(playerState().tickPending, 0);
    // The start leaves the countdown at 1. If the old flag survived, the poll would do a tick's
    // work, play row 0 and reload the countdown.
    const uint8_t countdown = playerState().tickCountdown;
    playerEntry(kPoll);
    EXPECT_EQ(playerState().tickCountdown, countdown) << "no tick's work outside the handler";
  });
}

struct ChainCase {
  uint8_t polling, chaining;
  int previousRuns;  // of 5 ticks
};

// Crosses polling with chaining, since the previous handler has to be reached from both paths of
// the timer handler.
class ChainTest : public EntryTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, PreviousHandlerRunsOnEveryTickOnlyWhenChaining) {
  const ChainCase c = GetParam();
  run([&] {
    installPreviousHandler();
    start(module, c.polling, c.chaining);
    deliverTicks(5);
  });
  EXPECT_EQ(g_previousHandlerRuns, c.previousRuns);
}

// The last case passes 0xFF for chaining where the second passes 1: the flag counts as set for
// either value.
INSTANTIATE_TEST_SUITE_P(Modes, ChainTest,
                         ::testing::Values(ChainCase{0, 0, 0}, ChainCase{0, 1, 5},
                                           ChainCase{1, 0, 0}, ChainCase{1, 0xFF, 5}));

TEST_F(EntryTest, CallbackFlagZeroGoesBackToTheDefault) {
  run([&] {
    start(module);
    setCallback(1, &countingCallback);
    deliverTicks(2);
    EXPECT_EQ(g_callbackRuns, 2);
    // The flag decides here, not the pointer: a real routine is passed along with flag 0 and still
    // must not be called.
    setCallback(0, &countingCallback);
    EXPECT_EQ(playerState().userCallback, &defaultCallback);
    deliverTicks(2);
    EXPECT_EQ(g_callbackRuns, 2);
    setCallback(1, nullptr);  // no routine to call: the default stands in
    EXPECT_EQ(playerState().userCallback, &defaultCallback);
  });
}

TEST_F(EntryTest, ReturnedWords) {
  // The cases run in this order on one player: code 0 starts the song, 1, 3, 5 and 6 act while it
  // plays, and 2 stops it. A known code returns twice its number, such as 5 giving 10. Code 4 is
  // left out because its word is a port.
  struct {
    uint8_t code;
    uint16_t word;
    bool failed;
  } cases[] = {{0, 0, false},  {1, 2, false}, {3, 6, false},     {5, 10, false},
               {6, 12, false}, {2, 4, false}, {7, 0xFFFF, true}, {0xFF, 0xFFFF, true}};
  run([&] {
    for (const auto& c : cases) {
      EntryArgs a;
      a.module = module.data();
      a.moduleBytes = module.size();
      const EntryResult r = playerEntry(c.code, a);
      EXPECT_EQ(r.word, c.word) << int(c.code);
      EXPECT_EQ(r.failed, c.failed) << int(c.code);
    }
  });
}

TEST_F(EntryTest, CodesAboveSixChangeNothing) {
  run([&] {
    start(module);
    deliverTicks(3);
    // The counter is an int because a uint8_t could never exceed 255 and the loop would not end.
    for (int code = 7; code <= 255; ++code) {
      PlayerState before;
      // Copied byte by byte so that padding matches too. A plain struct assignment need not copy
      // padding, and the memcmp below compares it.
      std::memcpy(&before, &state, sizeof state);
      const size_t writesBefore = portWrites();
      const pc::TickVector vector = pc::getTimerTickVector();
      EntryArgs a;
      // A shifted module pointer, set flags and a callback are offered, so that a code which
      // wrongly took any of them in could be caught in the comparison.
      a.module = module.data() + 1;
      a.pollingFlag = a.chainingFlag = a.callbackFlag = 1;
      a.callback = &countingCallback;
      playerEntry(static_cast<uint8_t>(code), a);
      EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0) << code;
      EXPECT_EQ(portWrites(), writesBefore);
      EXPECT_EQ(pc::getTimerTickVector(), vector);
    }
  });
}

TEST_F(EntryTest, FadeRequestDuringPlayAndTwice) {
  std::vector<RegWrite> tick65;
  run([&] {
    start(module);
    deliverTicks(1);
    playerEntry(kFadeOut);
    deliverTicks(30);
    playerEntry(kFadeOut);  // a second request changes nothing
    EXPECT_EQ(playerState().fadeLevel, 30);
    deliverTicks(33);
    EXPECT_EQ(playerState().fadeLevel, 63);
    const size_t before = portWrites();
    // This is tick 65: 1 before the request, then 30, 33 and this one. The 63rd step came at the
    // end of tick 64 and only marked the levels dirty, so the silent levels reach the chip now.
    deliverTicks(1);
    tick65 = writes(before);
    EXPECT_EQ(playerState().fadeLevel, 63);
    EXPECT_EQ(playerEntry(kToggleRasterDisplay).word, 10);
    EXPECT_EQ(playerState().rasterDisplay, 0xFF);
    playerEntry(kToggleRasterDisplay);
    EXPECT_EQ(playerState().rasterDisplay, 0);
  });
  // The tick after the 63rd step writes every carrier at attenuation 63 and the FM modulators
  // as stored.
  for (int ch = 0; ch < 9; ++ch) {
    const auto has = [&](uint8_t reg, uint8_t value) {
      return std::count(tick65.begin(), tick65.end(), RegWrite{reg, value}) == 1;
    };
    // At fadeLevel 63 the factor 63 - 63 makes the loudness 0, so a = 0 and 63 - 0 = 0x3F is
    // written whatever the stored level was.
    EXPECT_TRUE(has(static_cast<uint8_t>(0x40 + kCarrier[ch]), 0x3F)) << ch;
    EXPECT_TRUE(has(static_cast<uint8_t>(0x40 + kModulator[ch]), static_cast<uint8_t>(0x20 + ch)))
        << ch;
  }
}

using vpc::test::Beam;
using vpc::test::beamAt;

TEST_F(EntryTest, RasterDisplayMarksTheTickFromTheTopOfAFrameToTheBlankingAfterTheWork) {
  vpc::RecordingDevice attribute;
  machine.bus().attach(0x3C0, 0x3C0, &attribute);
  run([&] {
    start(module);
    playerEntry(kToggleRasterDisplay);
    deliverTicks(1);
  });
  const auto& a = attribute.writes();
  ASSERT_EQ(a.size(), 6u);
  // Index and data share port 0x3C0. Each marking selects palette register 0, writes its colour
  // (1, then 0 again), and sends 0x20, whose bit 5 turns the display back on after the index write
  // switched it off.
  const uint8_t values[6] = {0x00, 0x01, 0x20, 0x00, 0x00, 0x20};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i].value, values[i]) << i;

  // On the first line of a frame, just as its horizontal blanking begins, after a retrace.
  const Beam on = beamAt(a[0].time);
  EXPECT_EQ(on.line, 0u);
  EXPECT_GE(on.dot, 640u);
  EXPECT_LT(on.dot, 640u + 76u);  // within 3 us of the blanking's start
  const vpc::Nanos retrace = vpc::test::nextRetraceStart(vpc::tickDueNs(1));
  EXPECT_GT(a[0].time, retrace) << "waited for a retrace first";
  EXPECT_LT(a[0].time, retrace + 1'500'000);

  // The tick's chip writes lie between the two markings; the second is at a blanking start.
  const auto& chipWrites = chip.writes();
  // Skips the writes made by the start, which lie before the first tick is due.
  const auto firstTickWrite = std::find_if(chipWrites.begin(), chipWrites.end(), [](const auto& w) {
    return w.time > vpc::tickDueNs(1);
  });
  ASSERT_NE(firstTickWrite, chipWrites.end());
  EXPECT_GT(firstTickWrite->time, a[2].time);
  EXPECT_LT(chipWrites.back().time, a[3].time);
  const Beam off = beamAt(a[3].time);
  EXPECT_LT(off.line, 400u);
  EXPECT_GE(off.dot, 640u);
  EXPECT_LT(off.dot, 640u + 76u);
  // Bit 0 of the input status is 1 while the beam is in blanking, which confirms the dot position
  // by a second route.
  EXPECT_EQ(vpc::test::inputStatusAt(a[3].time) & 1, 1);
}

TEST_F(EntryTest, RasterDisplayInPollingModeShowsNothing) {
  vpc::RecordingDevice attribute;
  machine.bus().attach(0x3C0, 0x3C0, &attribute);
  run([&] {
    start(module, 1);
    playerEntry(kToggleRasterDisplay);
    // The polls do the full tick's work here, so an empty log shows that the work itself does no
    // marking; that belongs to the handler.
    for (int i = 0; i < 3; ++i) {
      deliverTicks(1);
      playerEntry(kPoll);
    }
  });
  EXPECT_TRUE(attribute.writes().empty());
}

TEST_F(EntryTest, RasterDisplayLeavesTheScreenAsItWas) {
  run([&] {
    pc::setVideoMode(0x03);
    start(module);
    playerEntry(kToggleRasterDisplay);
    deliverTicks(2);
  });
  // During the marking palette register 0 points at colour 1. Equality with DAC entry 0 shows that
  // the second marking put it back.
  EXPECT_EQ(machine.vga().textColour(0), machine.vga().dac()[0]);
  EXPECT_TRUE(machine.vga().displayEnabled());
}

}  // namespace
}  // namespace player::test

namespace player::test {
namespace {

TEST_F(EntryTest, RefusalsChangeNothing) {
  run([&] {
    EXPECT_TRUE(playerEntry(kStartSong).failed) << "no module";
    EntryArgs cut;
    cut.module = module.data();
    // A pattern takes 64 rows * 9 channels * 2 bytes = 1152 bytes, so this size is one byte short
    // of the first pattern's end.
    cut.moduleBytes = 1587 + 1151;  // no whole pattern
    EXPECT_TRUE(playerEntry(kStartSong, cut).failed) << "a module without a pattern";
    EXPECT_EQ(playerState().playing, 0);
    EXPECT_EQ(portWrites(), 0u);
    start(module);
    deliverTicks(2);
    const size_t before = portWrites();
    // The timer test writes chip registers, so during play the call answers with the port in use
    // and leaves the chip alone.
    const EntryResult r = playerEntry(kDetectCard);
    EXPECT_EQ(r.word, 0x388);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(portWrites(), before) << "no detection while the song plays";
    EXPECT_EQ(playerState().playing, 0xFF);
  });
}

}  // namespace
}  // namespace player::test
