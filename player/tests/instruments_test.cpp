// State at load, reset, instrument and note programming.
#include <cstring>

#include "player/instruments.h"
#include "player/state.h"
#include "player/tests/fixture.h"

namespace player::test {
namespace {

using InstrumentTest = PlayerTest;

// Not built on PlayerTest, so it calls restoreLoadState itself. The instrument loads as 0xFF,
// which is no record number (0 to 127), so the first setInstrument on a channel cannot be taken
// for a repeat.
TEST(PlayerStateTest, LoadValues) {
  restoreLoadState();
  const PlayerState& s = playerState();
  EXPECT_EQ(s.userCallback, &defaultCallback);
  EXPECT_EQ(s.oplPort, 0x388);
  EXPECT_EQ(s.playing | s.timerHooked | s.pollingMode | s.tickPending | s.rasterDisplay |
                s.chainOldHandler | s.tickCountdown | s.speed | s.fadeActive | s.fadeLevel |
                s.orderPosition | s.currentPattern | s.row,
            0);
  EXPECT_EQ(s.savedTimerVector, nullptr);
  EXPECT_EQ(s.instrumentTable, nullptr);
  for (const ChannelState& c : s.channels) {
    EXPECT_EQ(c.frequency, 0);
    EXPECT_EQ(c.frequencyDirty, 1);
    EXPECT_EQ(c.carrierLevelDirty, 1);
    EXPECT_EQ(c.modulatorLevelDirty, 1);
    EXPECT_EQ(c.instrument, 0xFF);
    EXPECT_EQ(c.levelMeter, 0xFF);
    EXPECT_EQ(
        c.carrierLevel | c.modulatorLevel | c.fineTune | c.lastNote | c.noteStruck | c.meterStruck,
        0);
  }
}

TEST_F(InstrumentTest, ResetSilencesTheChipAndKeepsFineTuneAndMeterStruck) {
  for (ChannelState& c : state.channels) {
    // These start values differ from the idle ones in every field except fineTune (7) and
    // meterStruck (0xFF), the two that resetPlayer must leave alone, so a field it misses shows.
    c = {0x2345, 0, 0x11, 0x22, 0, 0, 7, 40, 1, 3, 9, 0xFF};
  }
  state.speed = 5;
  run([] { resetPlayer(); });
  EXPECT_EQ(writes(), resetWrites());
  for (const ChannelState& c : state.channels) {
    const ChannelState idle{0, 1, 0, 0, 1, 1, 7, 0, 0, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&c, &idle, sizeof c), 0);
  }
  EXPECT_EQ(state.speed, 5);
}

// A word is the key-on bit 0x2000, the block in bits 10 to 12 and the frequency number below. Note
// 14 is note 2 one block up, 0x216B + 0x400 = 0x256B, and note 97 is block 7 with note 13's number
// 0x2AE. Note 1 is silent and has no key bit.
TEST(NoteTableTest, Words) {
  struct {
    int note;
    uint16_t word;
  } cases[] = {{1, 0x0000},  {2, 0x216B},  {3, 0x2181}, {13, 0x22AE},
               {14, 0x256B}, {50, 0x316B}, {97, 0x3EAE}};
  for (const auto& c : cases) EXPECT_EQ(noteTable.word[c.note - 1], c.word) << c.note;
}

TEST_F(InstrumentTest, SameInstrumentAgainDoesNothing) {
  ModuleBuilder m;
  m.withInstruments();
  run([&] {
    start(m);
    state.channels[4].carrierLevel = 0x08;  // as an effect command would have set it
    state.channels[4].fineTune = 3;
    const size_t before = portWrites();
    // start() has already put instrument 4 on channel 4, so this call is a repeat and must keep
    // the level and fine tune set since then.
    setInstrument(4, 4);
    EXPECT_EQ(portWrites(), before);
  });
  EXPECT_EQ(state.channels[4].carrierLevel, 0x08);
  EXPECT_EQ(state.channels[4].fineTune, 3);
}

TEST_F(InstrumentTest, NewInstrumentTakesLevelsAndFineTuneAndLeavesTheFrequency) {
  ModuleBuilder m;
  m.withInstruments().instrument(0x41, {1, 2, 0xC5, 0x46, 3, 4, 5, 6, 7, 8, 9, 0xA7});
  run([&] {
    start(m);
    state.channels[2].frequency = 0x2A55;
    state.channels[2].frequencyDirty = 0;
    state.channels[2].carrierLevelDirty = 0;
    state.channels[2].modulatorLevelDirty = 0;
    const size_t before = portWrites();
    setInstrument(2, 0x41);
    // The level registers get the record's bytes as they stand, 0xC5 and 0x46. The dirty flags
    // checked below make the next refresh write the levels again, where fadedLevel turns carrier
    // 0xC5 into 0x45 if no fade is on.
    EXPECT_EQ(writes(before), (std::vector<RegWrite>{{0xB2, 0x00},
                                                     {0xC2, 7},
                                                     {0x25, 1},
                                                     {0x22, 2},
                                                     {0x65, 3},
                                                     {0x62, 4},
                                                     {0x85, 5},
                                                     {0x82, 6},
                                                     {0xE5, 8},
                                                     {0xE2, 9},
                                                     {0x45, 0xC5},
                                                     {0x42, 0x46}}));
  });
  const ChannelState& c = state.channels[2];
  EXPECT_EQ(c.instrument, 0x41);
  EXPECT_EQ(c.carrierLevel, 0xC5);
  EXPECT_EQ(c.modulatorLevel, 0x46);
  EXPECT_EQ(c.carrierLevelDirty, 1);
  EXPECT_EQ(c.modulatorLevelDirty, 1);
  // The fine tune is the high nibble of the record's last byte, 0xA7.
  EXPECT_EQ(c.fineTune, 0xA);
  EXPECT_EQ(c.frequency, 0x2A55);
  EXPECT_EQ(c.frequencyDirty, 0);
}

// Note 0x7F clears bit 13, 0x3EAE becoming 0x1EAE, so the pitch is kept while the note dies away.
// The register write waits for the next refresh.
TEST_F(InstrumentTest, KeyOffClearsOnlyTheKeyBitAndWritesNothing) {
  run([&] {
    state.channels[3] = {0x3EAE, 0, 0, 0, 0, 0, 0, 97, 0, 0, 0xFF, 0};
    noteOn(3, 0x7F);
    EXPECT_EQ(portWrites(), 0u);
    EXPECT_EQ(state.channels[3].frequency, 0x1EAE);
    EXPECT_EQ(state.channels[3].frequencyDirty, 1);
    EXPECT_EQ(state.channels[3].lastNote, 97);
    EXPECT_EQ(state.channels[3].noteStruck, 0);
    state.channels[3].frequencyDirty = 0;
    noteOn(3, 0x7F);  // already released
    EXPECT_EQ(state.channels[3].frequency, 0x1EAE);
    EXPECT_EQ(state.channels[3].frequencyDirty, 1);
  });
}

// The chip restarts an envelope only when the key bit goes from 0 to 1, so noteOn itself writes 0
// to the channel's 0xB0 register. Without that release, the refresh would only change the pitch of
// a note still held.
TEST_F(InstrumentTest, StrikeReleasesTheKeyAtOnceAndLeavesTheKeyOnToTheRefresh) {
  struct {
    uint8_t note;
    uint16_t frequency;
  } cases[] = {{14, 0x256B}, {1, 0x0000}};  // note 1 is silent but still a strike
  for (const auto& c : cases) {
    chip.clear();
    run([&] {
      state.channels[6] = {0x3333, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0};
      noteOn(6, c.note);
    });
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xB6, 0x00}})) << int(c.note);
    EXPECT_EQ(state.channels[6].frequency, c.frequency);
    EXPECT_EQ(state.channels[6].frequencyDirty, 1);
    EXPECT_EQ(state.channels[6].lastNote, c.note);
    EXPECT_EQ(state.channels[6].noteStruck, 1);
  }
}

TEST_F(InstrumentTest, NotesOutsideTheTableAreIgnored) {
  run([&] {
    // 97 is the last note in the table, and 127 is left out here because it is the key-off.
    for (uint8_t note : {98, 126, 129, 255}) noteOn(0, note);
  });
  EXPECT_EQ(portWrites(), 0u);
  EXPECT_EQ(state.channels[0].frequency, 0);
  EXPECT_EQ(state.channels[0].noteStruck, 0);
}

}  // namespace
}  // namespace player::test
