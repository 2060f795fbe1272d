// The scopes: a held note stands still from frame to frame, a silent channel is a flat line, and
// a window runs free where no crossing is found.
#include "views/scopes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "player/module.h"
#include "songmodule/check.h"
#include "vpcrun/play_run.h"

namespace views {
namespace {

// Feeds channel 0 with wave(i) for i in [0, count) in blocks as a run hands them; the other
// channels are left out (null) and read as zeros.
void feedWave(ChannelScopes& s, uint64_t count, const std::function<int16_t(uint64_t)>& wave) {
  std::vector<int16_t> block(700);
  for (uint64_t at = s.end(); at < count;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), count - at));
    for (size_t i = 0; i < n; ++i) block[i] = wave(at + i);
    const int16_t* ch[kScopeChannels] = {block.data()};
    s.feed(ch, n);
    at += n;
  }
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

TEST(ChannelScopes, APeriodicWaveGivesTheSameWindowAtEveryEnd) {
  // A period of 113 samples; windows taken at ends that are no multiple of it.
  const struct {
    const char* name;
    std::function<int16_t(uint64_t)> wave;
  } waves[] = {
      {"sine", [](uint64_t i) { return int16_t(8000 * std::sin(i % 113 * 2 * M_PI / 113)); }},
      // Above zero alone, as the chip's half-sine and pulse waves are.
      {"half sine",
       [](uint64_t i) {
         return int16_t(std::max(0.0, 8000 * std::sin(i % 113 * 2 * M_PI / 113)));
       }},
      {"pulse", [](uint64_t i) { return int16_t(i % 113 < 30 ? 6000 : 0); }},
      // Two troughs in a period, the second the deeper.
      {"two troughs",
       [](uint64_t i) {
         const double x = i % 113 * 2 * M_PI / 113;
         return int16_t(5000 * std::sin(x) + 3000 * std::sin(2 * x + 1));
       }},
  };
  for (const auto& w : waves) {
    ChannelScopes scopes;
    std::vector<float> first(200), now(200);
    feedWave(scopes, 5000, w.wave);
    const ScopeWindow at = scopes.window(0, scopes.end(), first, {.samples = 600, .search = 300});
    EXPECT_TRUE(at.triggered) << w.name;
    EXPECT_GT(at.peak, 0.3f) << w.name;
    for (uint64_t end : {5001u, 5050u, 5777u, 9000u, 20001u}) {
      feedWave(scopes, end, w.wave);
      EXPECT_TRUE(scopes.window(0, end, now, {.samples = 600, .search = 300}).triggered);
      EXPECT_LT(largestDifference(first, now), 1e-4f) << w.name << " at " << end;
    }
  }
}

TEST(ChannelScopes, SilenceIsAFlatLineAndRunsFree) {
  ChannelScopes scopes;
  feedWave(scopes, 3000, [](uint64_t) { return int16_t(0); });
  std::vector<float> points(64, 1.0f);
  for (int c : {0, 5}) {
    const ScopeWindow w = scopes.window(c, scopes.end(), points);
    EXPECT_FALSE(w.triggered);
    EXPECT_EQ(w.peak, 0.0f);
    EXPECT_TRUE(std::all_of(points.begin(), points.end(), [](float v) { return v == 0.0f; }));
  }
  // Before anything is fed, and past what was fed: zeros, no fault.
  ChannelScopes empty;
  EXPECT_FALSE(empty.window(0, 100, points).triggered);
  EXPECT_EQ(points[0], 0.0f);
}

TEST(ChannelScopes, NoCrossingInTheSearchRunsFreeToTheEnd) {
  // A ramp falls and never rises: the window is the last samples, ending at `end`.
  ChannelScopes scopes;
  feedWave(scopes, 4000, [](uint64_t i) { return int16_t(20000 - i); });
  std::vector<float> points(4);
  const ScopeWindow w = scopes.window(0, 3000, points, {.samples = 400, .search = 400});
  EXPECT_FALSE(w.triggered);
  EXPECT_FLOAT_EQ(points[0] * ChannelScopes::kFullScale, 20000.0f - 2600);
  EXPECT_FLOAT_EQ(points[3] * ChannelScopes::kFullScale, 20000.0f - 2900);
  // A feed longer than the history keeps its last values.
  std::vector<int16_t> many(ChannelScopes::kHistory + 5000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int16_t>(30000 - i);
  const int16_t* ch[kScopeChannels] = {many.data()};
  ChannelScopes once;
  once.feed(ch, many.size());
  once.window(0, once.end(), points, {.samples = 400, .search = 400});
  EXPECT_FLOAT_EQ(points[0] * ChannelScopes::kFullScale, 30000.0f - (many.size() - 400));
  // After a restart (a seek) the stream begins at the sample given.
  scopes.restart(10000);
  feedWave(scopes, 10500, [](uint64_t i) { return int16_t(20000 - i); });
  scopes.window(0, 10500, points, {.samples = 400, .search = 400});
  EXPECT_FLOAT_EQ(points[0] * ChannelScopes::kFullScale, 20000.0f - 10100);
}

// A note held on the chip: channel 0's window stands still frame after frame at 30 frames a
// second, where the same window run free moves. The windows are taken as the values come, as
// a live view takes them.
struct HeldNote : vpcrun::PlayHost {
  static constexpr uint64_t kFrame = 49716 / 30;
  static constexpr uint64_t kFirst = 30000;  // the attack is long over
  Command idle(vpcrun::PlayRun& run) override {
    if (frames.size() > 30) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onChannels(const int16_t* const* ch, size_t n) override {
    scopes.feed(ch, n);
    running.feed(ch, n);
    for (uint64_t at = kFirst + frames.size() * kFrame; at <= scopes.end(); at += kFrame) {
      Frame f{std::vector<float>(160), std::vector<float>(160), std::vector<float>(160)};
      f.triggered = scopes.window(0, at, f.held, {.samples = 1024, .search = 1024}).triggered;
      running.window(0, at, f.free, {.samples = 1024, .search = 0});
      f.silentPeak = scopes.window(4, at, f.silent).peak;
      frames.push_back(std::move(f));
    }
  }
  struct Frame {
    std::vector<float> held, free, silent;
    bool triggered = false;
    float silentPeak = 1;
  };
  ChannelScopes scopes;
  ChannelScopes running;  // the same values, windows run free
  std::vector<Frame> frames;
};

TEST(ChannelScopes, AHeldNoteOnTheChipStandsStill) {
  std::vector<uint8_t> m(player::kPatternDataOffset + player::kPatternBytes, 0);
  for (size_t i = 1; i < player::kOrderEntries; ++i) m[player::kOrderListOffset + i] = 0xFF;
  // Record 0: both operators sustained at full level, a fast attack, no decay; FM with feedback.
  const uint8_t voice[12] = {0x21, 0x21, 0x00, 0x10, 0xF0, 0xF0, 0x00, 0x00, 0x06, 0, 0, 0};
  std::copy(std::begin(voice), std::end(voice), m.begin());
  m[player::kPatternDataOffset] = 45;  // G-3 on channel 0, held
  ASSERT_EQ(songmodule::firstFault(m), std::nullopt);
  HeldNote host;
  vpcrun::PlayRun run(m, {.channels = true});
  run.run(host);
  ASSERT_GT(host.frames.size(), 30u);

  const auto& first = host.frames[0];
  EXPECT_GT(*std::max_element(first.held.begin(), first.held.end()), 0.1f);
  float moved = 0;
  for (size_t k = 0; k < host.frames.size(); ++k) {
    const auto& f = host.frames[k];
    ASSERT_TRUE(f.triggered) << k;
    EXPECT_LT(largestDifference(first.held, f.held), 0.03f) << "frame " << k;
    moved = std::max(moved, largestDifference(first.free, f.free));
    // The channels that play nothing stay flat.
    EXPECT_EQ(f.silentPeak, 0.0f);
  }
  EXPECT_GT(moved, 0.1f);  // the test would see a window that does not stand still
}

}  // namespace
}  // namespace views
