// Rows, events, effect commands and the order list.
#include <cstring>
#include <random>

#include "player/sequencer.h"
#include "player/state.h"
#include "player/tests/fixture.h"

namespace player::test {
namespace {

class SequencerTest : public PlayerTest {
 protected:
  SequencerTest() { module.withInstruments(); }
  ModuleBuilder module{4};
};

struct SlideCase {
  uint16_t before;
  uint8_t effect;
  uint16_t after;
};

// Effect 0x1n slides up and 0x2n down, by n + 1: 0x12 turns 0xFE into 0xFE + 3 = 0x101, kept as
// 0x01. The high byte holds the key bit, the block and the top frequency bits, which a carry would
// alter.
TEST_F(SequencerTest, SlidesWrapInTheLowByteOnly) {
  const SlideCase cases[] = {
      {0x21FE, 0x12, 0x2101}, {0x2202, 0x25, 0x22FC}, {0x2100, 0x1F, 0x2110},
      {0x2100, 0x20, 0x21FF}, {0x3EFF, 0x10, 0x3E00}, {0x0000, 0x2F, 0x00F0},
  };
  run([&] {
    start(module);
    for (const SlideCase& c : cases) {
      state.channels[2].frequency = c.before;
      state.channels[2].frequencyDirty = 0;
      processEvent(2, {0, c.effect});
      EXPECT_EQ(state.channels[2].frequency, c.after)
          << std::hex << c.before << " " << int(c.effect);
      EXPECT_EQ(state.channels[2].frequencyDirty, 1);
    }
  });
}

// Note 2 loads 0x216B from the table and effect 0x12 adds 3. In the other order the note would
// overwrite the slide and leave 0x216B.
TEST_F(SequencerTest, NoteStrikesFirstThenTheSlideMovesTheTableFrequency) {
  run([&] {
    start(module);
    processEvent(0, {2, 0x12});
  });
  EXPECT_EQ(state.channels[0].frequency, 0x216E);
  EXPECT_EQ(state.channels[0].lastNote, 2);
}

// The level is the low nibble times 4, so 0xA7 sets attenuation 7 * 4 = 28. 0xAn goes to the
// carrier, 0xBn to the modulator, and 0xCn to the carrier, plus the modulator when the channel's
// instrument is additive.
TEST_F(SequencerTest, LevelCommands) {
  module.instrumentByte(5, 8, 0x01);  // instrument 5 additive
  run([&] {
    start(module);
    for (ChannelState& c : state.channels) c.carrierLevelDirty = c.modulatorLevelDirty = 0;
    processEvent(0, {0, 0xA7});  // carrier 28
    processEvent(1, {0, 0xBF});  // modulator 60
    processEvent(4, {0, 0xC3});  // FM: carrier only
    processEvent(5, {0, 0xC3});  // additive: both
  });
  const ChannelState* c = state.channels;
  EXPECT_EQ(c[0].carrierLevel, 28);
  EXPECT_EQ(c[0].carrierLevelDirty, 1);
  EXPECT_EQ(c[0].modulatorLevelDirty, 0);
  EXPECT_EQ(c[1].modulatorLevel, 60);
  EXPECT_EQ(c[1].modulatorLevelDirty, 1);
  EXPECT_EQ(c[1].carrierLevelDirty, 0);
  EXPECT_EQ(c[4].carrierLevel, 12);
  EXPECT_EQ(c[4].modulatorLevel, 0x24);  // the record's own
  EXPECT_EQ(c[4].modulatorLevelDirty, 0);
  EXPECT_EQ(c[5].carrierLevel, 12);
  EXPECT_EQ(c[5].modulatorLevel, 12);
  EXPECT_EQ(c[5].modulatorLevelDirty, 1);
}

TEST_F(SequencerTest, EffectsWithoutActionChangeNothing) {
  run([&] {
    start(module);
    for (uint8_t effect : {0x02, 0x0F, 0x30, 0x47, 0x9F, 0xD5, 0xEF}) {
      PlayerState before;
      // Copying raw memory takes padding bytes along with the fields, so the memcmp below cannot
      // differ on padding alone.
      std::memcpy(&before, &state, sizeof state);
      processEvent(3, {0, effect});
      EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0) << std::hex << int(effect);
    }
  });
}

TEST_F(SequencerTest, InstrumentChangeTakesBitsZeroToSixAndNoEffect) {
  module.instrument(0x41, {1, 2, 0x33, 0x34, 3, 4, 5, 6, 0, 8, 9, 0x50});
  module.instrument(5, {1, 2, 0x35, 0x36, 3, 4, 5, 6, 0, 8, 9, 0x50});
  run([&] {
    start(module);
    // Note byte 0x80 makes the effect byte an instrument number: 0xC1 & 0x7F = 0x41. Read as an
    // effect, 0xC1 would set the level to 1 * 4.
    processEvent(0, {0x80, 0xC1});  // not carrier level 4
    processEvent(1, {0x80, 0x85});
  });
  EXPECT_EQ(state.channels[0].instrument, 0x41);
  EXPECT_EQ(state.channels[0].carrierLevel, 0x33);
  EXPECT_EQ(state.channels[1].instrument, 5);
  EXPECT_EQ(state.channels[1].carrierLevel, 0x35);
}

// The speed is the low nibble plus 1, so 0xF3 asks for 4 and 0xF7 for 8, and no command can give
// 0. Channel 5 is handled after channel 2 and has the last word, and the countdown takes the new
// speed in the same row.
TEST_F(SequencerTest, TwoSpeedCommandsInARowTheHigherChannelWins) {
  module.order(0, 0).event(0, 0, 2, 0, 0xF3).event(0, 0, 5, 0, 0xF7);
  run([&] {
    start(module);
    processRow();
  });
  EXPECT_EQ(state.speed, 8);
  EXPECT_EQ(state.tickCountdown, 8);
  struct {
    uint8_t effect, speed;
  } range[] = {{0xF0, 1}, {0xFF, 16}};
  for (const auto& r : range) {
    run([&] {
      start(module);
      processEvent(0, {0, r.effect});
    });
    EXPECT_EQ(state.speed, r.speed);
  }
}

TEST_F(SequencerTest, PatternBreakEndsThePatternAfterTheWholeRow) {
  module.order(0, 1).order(1, 2);
  module.event(1, 5, 3, 0, 0x01)
      .event(1, 5, 4, 20, 0)
      .event(1, 5, 8, 0x80, 6)
      .event(1, 6, 0, 30, 0);
  run([&] {
    start(module);
    state.row = 5;
    processRow();
  });
  EXPECT_EQ(state.row, 0);
  EXPECT_EQ(state.orderPosition, 1);
  // currentPattern still names the pattern the row came from. Position 1 holds pattern 2, which
  // becomes current only when its own first row plays.
  EXPECT_EQ(state.currentPattern, 1);
  EXPECT_EQ(state.channels[4].lastNote, 20) << "later channels of the row still act";
  EXPECT_EQ(state.channels[8].instrument, 6);
  EXPECT_EQ(state.channels[0].lastNote, 0) << "row 6 never plays";
}

TEST_F(SequencerTest, PatternBreakOnRowZeroMakesAOneRowPatternAndOnRowSixtyThreeChangesNothing) {
  module.order(0, 1).order(1, 2).order(2, 1).event(1, 0, 0, 0, 0x01).event(2, 63, 7, 0, 0x01);
  run([&] {
    start(module);
    processRow();
    EXPECT_EQ(state.orderPosition, 1);
    EXPECT_EQ(state.row, 0);
    state.row = 63;
    // Row 63 ends the pattern by itself, so the break in pattern 2 must not advance the position a
    // second time: it goes from 1 to 2, not 3.
    processRow();
    EXPECT_EQ(state.orderPosition, 2);
    EXPECT_EQ(state.row, 0);
  });
}

struct JumpCase {
  uint8_t entry;
  uint8_t position;  // where play goes on
};

class OrderJumpTest : public SequencerTest, public ::testing::WithParamInterface<JumpCase> {};

// An entry with bit 7 set is a jump to entry & 0x7F, followed as soon as the pattern before it
// ends: 0xB0 goes to 48. The larger targets tried here, 49, 71 and 127, go to 0 instead. Without
// bit 7 the entry is a pattern number, so 0x7F leaves play at position 2 even though the module
// has no pattern 127.
TEST_P(OrderJumpTest, EntryAfterTheEndingPattern) {
  const JumpCase& c = GetParam();
  module.order(0, 1).order(1, 3).order(2, c.entry).order(48, 2).event(3, 63, 0, 0, 0);
  run([&] {
    start(module);
    state.orderPosition = 1;
    state.row = 63;
    processRow();
  });
  EXPECT_EQ(state.currentPattern, 3);
  EXPECT_EQ(state.row, 0);
  EXPECT_EQ(state.orderPosition, c.position);
}

INSTANTIATE_TEST_SUITE_P(Entries, OrderJumpTest,
                         ::testing::Values(JumpCase{0x02, 2}, JumpCase{0x7F, 2}, JumpCase{0x80, 0},
                                           JumpCase{0x81, 1}, JumpCase{0xB0, 48}, JumpCase{0xB1, 0},
                                           JumpCase{0xC7, 0}, JumpCase{0xFF, 0}));

TEST_F(SequencerTest, PlayStopsWhereAnEntryNamesNoPatternOfTheModule) {
  // The module holds patterns 0 and 1 (ModuleBuilder's default); its bytes end there, so a
  // read past them is a fault under the sanitizers.
  struct Case {
    const char* what;
    uint8_t entry1, entry3;
    uint8_t stopsAt;
  } cases[] = {
      {"pattern past the module's end", 2, 0, 1},
      {"the last nameable pattern", 127, 0, 1},
      {"a jump that lands on a jump", 0x83, 0x85, 3},
  };
  // A jump is followed once: 0x83 at position 1 leads to 3, whose 0x85 is a second jump, so play
  // stops there. The ten further rows must change neither the position nor the registers, which
  // shows that the stop holds.
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.withInstruments().order(0, 0).order(1, c.entry1).order(3, c.entry3).order(4, 0xFF);
    m.event(0, 0, 0, 0, 0x01);  // pattern 0 is one row long
    run([&] {
      start(m);
      deliverTicks(2);  // the first row ends position 0
      const size_t before = portWrites();
      for (int i = 0; i < 10; ++i) processRow();
      EXPECT_EQ(state.orderPosition, c.stopsAt) << c.what;
      EXPECT_EQ(state.row, 0) << c.what;
      EXPECT_EQ(state.currentPattern, 0) << c.what;
      EXPECT_EQ(portWrites(), before) << c.what;
    });
  }
}

TEST_F(SequencerTest, AModuleOfAnyBytesIsNeverReadOutside) {
  // Random instruments, order list and events: jumps onto jumps, pattern numbers past the
  // module, note bytes that mean nothing. The sanitizers see a read past the module's bytes.
  std::mt19937 rng(20261221);
  for (int patterns : {1, 3}) {
    ModuleBuilder m(patterns);
    for (int n = 0; n < 128; ++n)
      for (int b = 0; b < 12; ++b) m.instrumentByte(n, b, static_cast<uint8_t>(rng()));
    // About seven entries in eight are 0 to 3 and the rest are random bytes, so play can get
    // through real patterns before it meets a jump or a missing pattern. With one pattern, entries
    // 1 to 3 already name nothing; with three, only 3 does.
    for (int p = 0; p < 51; ++p) m.order(p, static_cast<uint8_t>(rng() % 8 ? rng() % 4 : rng()));
    for (int p = 0; p < patterns; ++p)
      for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 9; ++c)
          m.event(p, r, c, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
    run([&] {
      start(m);
      deliverTicks(1500);
      // The order list has positions 0 to 50, so the position must stay below 51 whatever the jump
      // targets are.
      EXPECT_LT(state.orderPosition, 51);
    });
  }
}

TEST_F(SequencerTest, PlayPastTheLastPositionStartsAgainAtZero) {
  module.order(0, 1).order(50, 1);
  run([&] {
    start(module);
    // Placing play on the last row of position 50 makes a single processRow step over the end of
    // the order list.
    state.orderPosition = 50;
    state.row = 63;
    processRow();
    EXPECT_EQ(state.currentPattern, 1);
    EXPECT_EQ(state.orderPosition, 0);
  });
}

}  // namespace
}  // namespace player::test
