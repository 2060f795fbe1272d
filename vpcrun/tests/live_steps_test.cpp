// Live play's limits in virtual time: where a file ends after its passes or seconds, and
// where the fade begins and play ends with --fade.
#include "vpcrun/live_steps.h"

#include <gtest/gtest.h>

#include "platform/vpc/timing.h"
#include "player/module.h"
#include "vpcrun/seek_index.h"
#include "vpcrun/tests/looping_module.h"

namespace vpcrun {
namespace {

// A host that makes audio as fast as it can, as a live one does when the device wants more.
class StepHost final : public PlayHost {
 public:
  explicit StepHost(const LiveLimits& limits) : steps(limits) {}
  Command idle(PlayRun& run) override {
    if (steps.takeFade(false)) {
      fadeAtNs = run.nowNs();
      return Command::kFade;
    }
    if (steps.ending()) return Command::kStop;
    steps.makeAudio(run);
    return Command::kWait;
  }
  void onTick(const TickReport& r) override {
    steps.onTick(r);
    ticks.push_back(r);
  }
  bool quietUntil(uint64_t ns, uint32_t passes) const override {
    return steps.quietUntil(ns, passes);
  }
  LiveSteps steps;
  uint64_t fadeAtNs = 0;
  std::vector<TickReport> ticks;
};

TEST(LiveSteps, EndsAtItsLimitAndFadesBeforeTheEndWhenAsked) {
  const auto at = [](uint64_t position) { return vpc::tickDueNs(1 + 128 * position); };
  // Pass 1 plays positions 0-2, pass 2 positions 1-2 again; pass 3 would begin at at(5).
  const struct {
    const char* name;
    LiveLimits limits;
    uint64_t endNs, fadeAtNs;
    uint32_t passes;  // heard at the end
  } cases[] = {
      {"two passes", {.passes = 2}, at(5), 0, 2},
      {"two passes and a fade of 2 s",
       {.passes = 2, .fadeSeconds = 2.0},
       at(5) + 2'000'000'000,
       at(5),
       2},
      {"1.5 s", {.seconds = 1.5}, 1'500'000'000, 0, 0},
      {"1.5 s and a fade of 0.25 s",
       {.seconds = 1.5, .fadeSeconds = 0.25},
       1'750'000'000,
       1'500'000'000,
       0},
  };
  const auto module = loopingModule();
  for (const auto& c : cases) {
    StepHost host(c.limits);
    PlayRun run(module);
    run.run(host);
    EXPECT_EQ(host.steps.renderedNs(), c.endNs) << c.name;
    // The fade is asked for at the first wait after the limit: within a slice of it.
    EXPECT_NEAR(static_cast<double>(host.fadeAtNs), static_cast<double>(c.fadeAtNs),
                LiveSteps::kSliceNs)
        << c.name;
    EXPECT_EQ(host.steps.heard(0).passes, c.passes) << c.name;
  }
}

// A seek past a limit's fade, through an index of the song made without one, begins before the
// fade and meets it where a play from the start does.
TEST(LiveSteps, ASeekPastTheLimitsFadeMeetsItAsAPlayFromTheStart) {
  const auto m = loopingModule();  // a pass of 384 ticks, 21 s
  SeekIndex index;
  StepHost indexer(LiveLimits{.seconds = 50.0});
  PlayRun(m, {.renderAudio = true, .index = &index}).run(indexer);
  ASSERT_GT(index.last()->timeNs(), 40'000'000'000u);
  const struct {
    LiveLimits limits;
    uint64_t seekNs;
  } cases[] = {
      {{.passes = 1, .fadeSeconds = 5.0}, 23'000'000'000},
      {{.seconds = 12.0, .fadeSeconds = 5.0}, 14'000'000'000},
      {{.passes = 1}, 30'000'000'000},  // past the end
  };
  for (const auto& c : cases) {
    StepHost straight(c.limits), seek(c.limits);
    PlayRun(m, {.renderAudio = true}).run(straight);
    PlayRun(m, {.renderAudio = true, .startNs = c.seekNs, .index = &index}).run(seek);
    ASSERT_FALSE(seek.ticks.empty());
    EXPECT_GT(seek.ticks.front().tick, 1u);
    EXPECT_EQ(seek.ticks.back().tick, straight.ticks.back().tick);
    for (const TickReport& t : seek.ticks) {
      const TickReport& s = straight.ticks.at(t.tick - 1);
      ASSERT_EQ(std::tie(t.fadeLevel, t.passes), std::tie(s.fadeLevel, s.passes)) << t.tick;
    }
  }
}

TEST(LiveLimits, SeveralFilesWithoutLimitsPlayOnePassAndFade) {
  const LiveLimits none{};
  EXPECT_EQ(none.forFiles(1).passes, std::nullopt);
  EXPECT_EQ(none.forFiles(2).passes, 1u);
  EXPECT_EQ(none.forFiles(2).fadeSeconds, LiveLimits::kPlaylistFadeSeconds);
  EXPECT_EQ((LiveLimits{.passes = 3}.forFiles(2).fadeSeconds), std::nullopt);
  EXPECT_EQ((LiveLimits{.fadeSeconds = 1.0}.forFiles(2).fadeSeconds), 1.0);
  EXPECT_EQ((LiveLimits{.seconds = 9.0}.forFiles(2).passes), std::nullopt);
}

}  // namespace
}  // namespace vpcrun
