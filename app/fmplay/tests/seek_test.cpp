// A seek through the index of snapshots: what a run that begins at a snapshot hands on is what
// a run from the start hands on there, every sample of the mix and of each channel, every tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/fmplay/tests/test_modules.h"
#include "intro/assets/assets.h"
#include "platform/vpc/opl2_card.h"
#include "platform/vpc/timing.h"
#include "vpcrun/play_run.h"
#include "vpcrun/seek_index.h"

namespace fmplay {
namespace {

using namespace fmplay::testing;

// Plays to `endNs` (fading from the first pass's end when `fadeAtPass`), keeping all it is
// handed. It commands nothing before its end or its fade, and says so unless told not to.
struct Keeper : vpcrun::PlayHost {
  uint64_t endNs = 0;
  bool fadeAtPass = false;
  bool saysQuiet = true;
  bool indexAhead = false;  // at its first wait, the run indexes the whole song ahead
  bool faded = false;
  std::vector<int16_t> mix;
  std::vector<int16_t> channel[opl2::kChannels];
  std::vector<vpcrun::TickReport> ticks;

  Command idle(vpcrun::PlayRun& run) override {
    if (indexAhead) {
      EXPECT_TRUE(run.extendIndex(~uint64_t{0} / 2));
      indexAhead = false;
    }
    if (fadeAtPass && !faded && run.nextTickBeginsPass()) {
      faded = true;
      return Command::kFade;
    }
    if (run.nextTickNs() > endNs) {
      run.renderAudioTo(endNs);
      return Command::kStop;
    }
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onSamples(const int16_t* s, size_t n) override { mix.insert(mix.end(), s, s + n); }
  void onChannels(const int16_t* const* ch, size_t n) override {
    for (int c = 0; c < opl2::kChannels; ++c) channel[c].insert(channel[c].end(), ch[c], ch[c] + n);
  }
  void onTick(const vpcrun::TickReport& r) override { ticks.push_back(r); }
  bool quietUntil(uint64_t ns, uint32_t passes) const override {
    return saysQuiet && ns < endNs && (!fadeAtPass || passes < 1);
  }
};

constexpr uint16_t kMuted = 0x0A;  // channels 1 and 3

Keeper play(const std::vector<uint8_t>& m, Keeper host, uint64_t startNs, vpcrun::SeekIndex* index,
            uint16_t muted = kMuted) {
  vpcrun::PlayRun run(
      m,
      {.renderAudio = true, .channels = true, .startNs = startNs, .muted = muted, .index = index});
  EXPECT_EQ(run.run(host), 0);
  EXPECT_EQ(run.card()->muted(), muted);
  return host;
}

// `seek`'s samples, channels and ticks are `whole`'s from `startNs` on (`whole` begins at
// `wholeNs`).
void expectTail(const Keeper& whole, const Keeper& seek, uint64_t startNs, uint64_t wholeNs = 0) {
  const size_t first =
      std::min(whole.mix.size(), static_cast<size_t>(vpc::Opl2Card::sampleAtOrAfter(startNs) -
                                                     vpc::Opl2Card::sampleAtOrAfter(wholeNs)));
  ASSERT_EQ(seek.mix.size(), whole.mix.size() - first);
  EXPECT_TRUE(std::equal(seek.mix.begin(), seek.mix.end(), whole.mix.begin() + first));
  for (int c = 0; c < opl2::kChannels; ++c) {
    ASSERT_EQ(seek.channel[c].size(), seek.mix.size()) << "channel " << c;
    EXPECT_TRUE(std::equal(seek.channel[c].begin(), seek.channel[c].end(),
                           whole.channel[c].begin() + first))
        << "channel " << c;
  }
  ASSERT_FALSE(seek.ticks.empty());
  for (const vpcrun::TickReport& t : seek.ticks) {
    const vpcrun::TickReport& w = whole.ticks.at(t.tick - 1);
    ASSERT_EQ(w.tick, t.tick);
    EXPECT_EQ(std::tie(w.timeNs, w.rowPlayed, w.orderPosition, w.row, w.passes, w.fadeLevel),
              std::tie(t.timeNs, t.rowPlayed, t.orderPosition, t.row, t.passes, t.fadeLevel))
        << "tick " << t.tick;
    EXPECT_TRUE(std::equal(std::begin(w.meters), std::end(w.meters), std::begin(t.meters)));
  }
}

uint64_t passBeginNs(const Keeper& k) {
  for (const auto& t : k.ticks)
    if (t.passes == 1) return t.timeNs;
  ADD_FAILURE() << "no second pass";
  return 0;
}

class Seek : public ::testing::Test {
 protected:
  const std::vector<uint8_t> module_ = tuneModule();  // a pass of 256 ticks, 14 s
  Keeper host_ = [] {
    Keeper k;
    k.endNs = 20'000'000'000;  // into the second pass
    return k;
  }();
  Keeper whole_ = play(module_, host_, 0, nullptr);
};

TEST_F(Seek, FromTheIndexEqualsThePlayFromTheStart) {
  vpcrun::SeekIndex index;
  Keeper ahead = host_;
  ahead.indexAhead = true;
  ahead.endNs = 0;
  play(module_, ahead, 0, &index, 0);  // the index made with nothing muted
  ASSERT_TRUE(index.complete());
  ASSERT_GE(index.size(), 14u);
  const uint64_t tick30 = vpc::tickDueNs(30), pass = passBeginNs(whole_);
  const uint64_t lastTick = whole_.ticks.back().timeNs;
  const struct {
    const char* what;
    uint64_t ns;
    bool fromSnapshot;
  } cases[] = {
      {"the start", 0, false},
      {"mid-row", tick30 + (vpc::tickDueNs(31) - tick30) / 2, true},
      {"a pass's start", pass, true},
      {"the last tick", lastTick, true},
      {"past the index", pass + 3'000'000'000, true},
      {"past the end", host_.endNs + 1'000'000'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Keeper seek = play(module_, host_, c.ns, &index);
    if (c.ns >= host_.endNs) {
      EXPECT_TRUE(seek.mix.empty());
      continue;
    }
    expectTail(whole_, seek, c.ns);
    // Begun at a snapshot: the ticks before it were never played.
    EXPECT_EQ(seek.ticks.front().tick > 1, c.fromSnapshot);
  }
}

TEST_F(Seek, BackAndForthInARowWithTheIndexTheSeeksThemselvesMade) {
  vpcrun::SeekIndex index;
  for (const uint64_t ns : {9'300'000'000ull, 2'500'000'000ull, 12'100'000'000ull, 2'600'000'000ull,
                            0ull, 19'999'000'000ull, 5'000'000'000ull}) {
    SCOPED_TRACE(ns);
    expectTail(whole_, play(module_, host_, ns, &index), ns);
  }
  EXPECT_GE(index.size(), 19u);
}

TEST_F(Seek, AHostThatCannotSayItWasQuietBeginsAtTheStart) {
  vpcrun::SeekIndex index;
  play(module_, host_, 15'000'000'000, &index);
  Keeper unsure = host_;
  unsure.saysQuiet = false;
  const Keeper seek = play(module_, unsure, 8'000'000'000, &index);
  expectTail(whole_, seek, 8'000'000'000);
  EXPECT_EQ(seek.ticks.front().tick, 1u);
}

// The index holds the song as it plays before any fade: a run that fades adds nothing after
// its fade, and a seek past a host's fade begins before it, so the fade comes as it came.
TEST_F(Seek, AFadeIsTheHostsOwnAndStaysOutOfTheIndex) {
  Keeper fading = host_;
  fading.fadeAtPass = true;
  const Keeper wholeFade = play(module_, fading, 0, nullptr);
  const uint64_t pass = passBeginNs(wholeFade);
  vpcrun::SeekIndex index;
  play(module_, fading, 0, &index);
  EXPECT_LE(index.last()->timeNs(), pass);
  play(module_, host_, 0, &index);  // now with snapshots of the second pass, without a fade
  ASSERT_GT(index.last()->timeNs(), pass + 3'000'000'000);
  for (const uint64_t ns : {pass + 3'000'000'000, uint64_t{6'000'000'000}}) {
    SCOPED_TRACE(ns);
    expectTail(wholeFade, play(module_, fading, ns, &index), ns);
    expectTail(whole_, play(module_, host_, ns, &index), ns);
  }
}

TEST_F(Seek, AnIndexOfAnotherModuleIsEmptiedFirst) {
  vpcrun::SeekIndex index;
  play(module_, host_, 15'000'000'000, &index);
  auto other = module_;
  setEvent(other, 0, 8, 5, 40);
  Keeper otherWhole = play(other, host_, 0, nullptr);
  expectTail(otherWhole, play(other, host_, 12'000'000'000, &index), 12'000'000'000);
}

// The intro's song (the rhythm channels, every effect it uses) near the end of its pass and
// into the next, against a run from the start that drops the samples before 3:20.
TEST(SeekTheIntrosSong, FromItsIndexAsFromTheStart) {
  const std::vector<uint8_t> song(assets::songModule,
                                  assets::songModule + sizeof assets::songModule);
  constexpr uint64_t from = 200'000'000'000;
  Keeper host;
  host.endNs = 222'000'000'000;
  const Keeper whole = play(song, host, from, nullptr);
  vpcrun::SeekIndex index;
  Keeper ahead = host;
  ahead.indexAhead = true;
  ahead.endNs = 0;
  play(song, ahead, 0, &index);
  EXPECT_GE(index.size(), 217u);
  for (const uint64_t ns :
       {from + 12'345'678, uint64_t{216'900'000'000}, uint64_t{219'000'000'000}}) {
    SCOPED_TRACE(ns);
    const Keeper seek = play(song, host, ns, &index);
    expectTail(whole, seek, ns, from);
    EXPECT_GT(seek.ticks.front().tick, 3600u);
  }
}

}  // namespace
}  // namespace fmplay
