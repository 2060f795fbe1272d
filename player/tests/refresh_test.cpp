// Output refresh, fade and level meters.
#include "player/refresh.h"
#include "player/instruments.h"
#include "player/state.h"
#include "player/tests/fixture.h"

namespace player::test {
namespace {

// Bits 0 to 5 are attenuation, where 63 is the quietest. Level 0x10 at fade 16 leaves a loudness
// of (63 - 16) * (63 - 16) / 63 = 35, written as 63 - 35 = 0x1C. At fade 62 the same level gives
// 47 / 63 = 0, so it reaches 0x3F one step before the fade ends.
TEST(FadedLevelTest, EveryCellOfTheTable) {
  const uint8_t fades[6] = {0, 1, 16, 32, 62, 63};
  struct {
    uint8_t level;
    uint8_t written[6];
  } rows[] = {
      {0x00, {0x00, 0x01, 0x10, 0x20, 0x3E, 0x3F}}, {0x10, {0x10, 0x11, 0x1C, 0x28, 0x3F, 0x3F}},
      {0x3F, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}}, {0x40, {0xC0, 0xC1, 0xD0, 0xE0, 0xFE, 0xFF}},
      {0x80, {0x80, 0x81, 0x90, 0xA0, 0xBE, 0xBF}}, {0xC0, {0x40, 0x41, 0x50, 0x60, 0x7E, 0x7F}},
  };
  restoreLoadState();
  for (const auto& r : rows)
    for (int i = 0; i < 6; ++i) {
      state.fadeLevel = fades[i];
      EXPECT_EQ(fadedLevel(r.level), r.written[i])
          << "level " << int(r.level) << " fade " << int(fades[i]);
    }
  restoreLoadState();
}

// Checks the formula for every level and fade. It is the loudness, not the attenuation, that is
// scaled, and the division rounds down. Key-scale values 1 and 3 change places as 4 - ksl, while 0
// and 2 stay.
TEST(FadedLevelTest, AttenuationIsScaledLoudnessAndKeyScaleOneAndThreeSwap) {
  restoreLoadState();
  for (int fade = 0; fade <= 63; ++fade) {
    state.fadeLevel = static_cast<uint8_t>(fade);
    for (int level = 0; level < 256; ++level) {
      const int t = level & 0x3F;
      const int ksl = level >> 6;
      const int written = fadedLevel(static_cast<uint8_t>(level));
      EXPECT_EQ(written & 0x3F, 63 - (63 - t) * (63 - fade) / 63);
      EXPECT_EQ(written >> 6, (ksl == 1 || ksl == 3) ? 4 - ksl : ksl);
    }
  }
  restoreLoadState();
}

struct MeterCase {
  uint8_t carrier, modulator;
  uint8_t shown;  // the meter after the tick of the strike
};

// The meter is (128 - both attenuations) / 8, so 0 and 63 give 65 / 8 = 8. With no attenuation
// that would be 16, which is shown as 15. 0xFF means idle and lies outside the 0 to 15 range.
TEST(LevelMeterTest, StrikeShowsTheLevelsThenFallsOnePerTickToIdle) {
  const MeterCase cases[] = {
      {0x00, 0x00, 15}, {0x3F, 0x3F, 0},
      {0x00, 0x3F, 8},  {0xC0, 0x40, 15},  // key-scale bits are not counted
      {0x10, 0x08, 13},                    // (128 - 24) / 8
  };
  for (const MeterCase& c : cases) {
    restoreLoadState();
    ChannelState& ch = state.channels[5];
    ch.carrierLevel = c.carrier;
    ch.modulatorLevel = c.modulator;
    ch.noteStruck = 1;
    updateLevelMeters();
    EXPECT_EQ(ch.levelMeter, c.shown);
    EXPECT_EQ(ch.meterStruck, 0xFF);
    EXPECT_EQ(ch.noteStruck, 0);
    // meterStruck marks only the tick of the strike, and the next update clears it. When the meter
    // starts at 0 this loop does not run, and the update after it goes straight to idle.
    for (int k = 1; k <= c.shown; ++k) {
      updateLevelMeters();
      EXPECT_EQ(ch.levelMeter, c.shown - k);
      EXPECT_EQ(ch.meterStruck, 0);
    }
    updateLevelMeters();
    EXPECT_EQ(ch.levelMeter, 0xFF) << "idle on the tick after 0";
    updateLevelMeters();
    EXPECT_EQ(ch.levelMeter, 0xFF);
    for (int other = 0; other < 9; ++other)
      if (other != 5) {
        EXPECT_EQ(state.channels[other].levelMeter, 0xFF);
      }
  }
  restoreLoadState();
}

// The first update shows 15 and the second 14. The new strike with carrier attenuation 63 then
// gives (128 - 63) / 8 = 8, so the meter neither keeps the higher old value nor falls from it.
TEST(LevelMeterTest, NewStrikeSetsTheMeterAfresh) {
  restoreLoadState();
  ChannelState& ch = state.channels[0];
  ch.noteStruck = 1;
  updateLevelMeters();
  updateLevelMeters();
  EXPECT_EQ(ch.levelMeter, 14);
  ch.noteStruck = 1;
  ch.carrierLevel = 0x3F;
  updateLevelMeters();
  EXPECT_EQ(ch.levelMeter, 8);
  restoreLoadState();
}

class RefreshTest : public PlayerTest {
 protected:
  // A started song with no refresh due anywhere.
  void quiet(const ModuleBuilder& m) {
    start(m);
    // Starting a song loads an instrument on each channel, which marks its levels as due, so the
    // flags are cleared here. Clearing the log as well lets a test compare writes() from the
    // beginning.
    for (ChannelState& c : state.channels)
      c.frequencyDirty = c.carrierLevelDirty = c.modulatorLevelDirty = 0;
    chip.clear();
  }
};

// This relies on the default instruments having fine tune 0: a channel with a fine tune writes its
// frequency on each refresh even with no flag set.
TEST_F(RefreshTest, NothingDueWritesNothing) {
  ModuleBuilder m;
  m.withInstruments();
  run([&] {
    quiet(m);
    refreshChannels();
  });
  EXPECT_TRUE(chip.writes().empty());
}

TEST_F(RefreshTest, ChannelEightFirstAndWithinAChannelFrequencyThenCarrierThenModulator) {
  ModuleBuilder m;
  m.withInstruments();
  run([&] {
    quiet(m);
    for (uint8_t ch = 0; ch < 9; ++ch) {
      ChannelState& c = state.channels[ch];
      // Each value carries its channel number, and with levels below 0x40 and no fade they reach
      // the chip unchanged. Channel 8 thus writes 0x08 to 0xA8 and 0x21 to 0xB8.
      c.frequency = static_cast<uint16_t>(0x2100 + ch);
      c.carrierLevel = static_cast<uint8_t>(0x30 + ch);
      c.modulatorLevel = static_cast<uint8_t>(0x20 + ch);
    }
    // Channel 7: frequency only; channel 4: modulator only; channel 1: carrier only; the rest
    // everything.
    for (uint8_t ch = 0; ch < 9; ++ch) {
      ChannelState& c = state.channels[ch];
      c.frequencyDirty = ch != 4 && ch != 1;
      c.carrierLevelDirty = ch != 7 && ch != 4;
      c.modulatorLevelDirty = ch != 7 && ch != 1;
    }
    refreshChannels();
  });
  std::vector<RegWrite> expected;
  for (int ch = 8; ch >= 0; --ch) {
    if (ch != 4 && ch != 1) {
      expected.push_back({static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(ch)});
      expected.push_back({static_cast<uint8_t>(0xB0 + ch), 0x21});
    }
    if (ch != 7 && ch != 4)
      expected.push_back(
          {static_cast<uint8_t>(0x40 + kCarrier[ch]), static_cast<uint8_t>(0x30 + ch)});
    if (ch != 7 && ch != 1)
      expected.push_back(
          {static_cast<uint8_t>(0x40 + kModulator[ch]), static_cast<uint8_t>(0x20 + ch)});
  }
  EXPECT_EQ(writes(), expected);
  for (const ChannelState& c : state.channels)
    EXPECT_EQ(c.frequencyDirty | c.carrierLevelDirty | c.modulatorLevelDirty, 0);
}

TEST_F(RefreshTest, FineTuneWritesTheFrequencyOnEveryCallAndItsCarryIsDropped) {
  ModuleBuilder m;
  m.withInstruments();
  run([&] {
    quiet(m);
    state.channels[3].fineTune = 7;
    // The fine tune is added to the low byte only: 0xFC + 7 = 0x103 is written as 0x03, and 0xB3
    // still gets 0x29. The sum is not stored back, or the pitch would creep up with each of the
    // three calls.
    state.channels[3].frequency = 0x29FC;
    for (int i = 0; i < 3; ++i) refreshChannels();
  });
  const RegWrite pair[2] = {{0xA3, 0x03}, {0xB3, 0x29}};
  EXPECT_EQ(writes(),
            (std::vector<RegWrite>{pair[0], pair[1], pair[0], pair[1], pair[0], pair[1]}));
}

struct FadeCase {
  const char* name;
  uint8_t connection;
  uint8_t fade;
  uint8_t carrierWritten, modulatorWritten;
};

class FadedRefreshTest : public RefreshTest, public ::testing::WithParamInterface<FadeCase> {};

// In FM only the carrier is heard directly, and fading the modulator would change the timbre; in
// additive connection both are heard. Bit 0 of record byte 8 selects additive. At fade 32 an
// additive modulator of 0x10 becomes 63 - 47 * 31 / 63 = 40, which is 0x28.
TEST_P(FadedRefreshTest, CarrierAlwaysFadedModulatorOnlyWhenAdditive) {
  const FadeCase& c = GetParam();
  ModuleBuilder m;
  m.withInstruments().instrumentByte(0, 8, c.connection);
  run([&] {
    quiet(m);
    state.fadeLevel = c.fade;
    state.channels[0].carrierLevel = 0xC0;  // key-scale 3, attenuation 0
    state.channels[0].modulatorLevel = 0x10;
    state.channels[0].carrierLevelDirty = state.channels[0].modulatorLevelDirty = 1;
    refreshChannel(0);
  });
  EXPECT_EQ(writes(),
            (std::vector<RegWrite>{{0x43, c.carrierWritten}, {0x40, c.modulatorWritten}}));
}

// The last argument turns each case's name field into the test's name, so the names must be
// unique.
INSTANTIATE_TEST_SUITE_P(Cases, FadedRefreshTest,
                         ::testing::Values(FadeCase{"FmNoFade", 0, 0, 0x40, 0x10},
                                           FadeCase{"FmFullFade", 0, 63, 0x7F, 0x10},
                                           FadeCase{"AdditiveNoFade", 1, 0, 0x40, 0x10},
                                           FadeCase{"AdditiveHalfFade", 1, 32, 0x60, 0x28},
                                           FadeCase{"AdditiveFullFade", 1, 63, 0x7F, 0x3F}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each step raises fadeLevel by one and marks both levels of each channel as due, which is how the
// new fade reaches the chip at the next refresh. The flags are cleared before each step so that an
// old 1 cannot pass for a new one.
TEST(FadeStepTest, StepsToSixtyThreeOnlyWhileActive) {
  restoreLoadState();
  for (ChannelState& c : state.channels) c.carrierLevelDirty = c.modulatorLevelDirty = 0;
  fadeStep();
  EXPECT_EQ(state.fadeLevel, 0);
  EXPECT_EQ(state.channels[8].carrierLevelDirty, 0);
  state.fadeActive = 0xFF;
  for (int i = 1; i <= 63; ++i) {
    for (ChannelState& c : state.channels) c.carrierLevelDirty = c.modulatorLevelDirty = 0;
    fadeStep();
    EXPECT_EQ(state.fadeLevel, i);
    for (const ChannelState& c : state.channels)
      EXPECT_EQ(c.carrierLevelDirty & c.modulatorLevelDirty, 1);
  }
  for (ChannelState& c : state.channels) c.carrierLevelDirty = c.modulatorLevelDirty = 0;
  fadeStep();
  EXPECT_EQ(state.fadeLevel, 63);
  EXPECT_EQ(state.channels[0].carrierLevelDirty, 0) << "faded: no more level writes asked for";
  restoreLoadState();
}

}  // namespace
}  // namespace player::test
