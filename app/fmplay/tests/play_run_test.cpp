// The run of a module on the player: which row each tick played, where passes begin, and the
// fade.
#include "vpcrun/play_run.h"

#include <gtest/gtest.h>

#include "app/fmplay/tests/test_modules.h"
#include "platform/vpc/opl2_card.h"
#include "songmodule/check.h"

namespace fmplay {
namespace {

using namespace fmplay::testing;

class Recorder : public vpcrun::PlayHost {
 public:
  explicit Recorder(uint64_t ticks) : ticks_(ticks) {}
  Command idle(vpcrun::PlayRun& run) override {
    passAhead.push_back(run.nextTickBeginsPass());
    if (run.nextTickBeginsPass()) passEnds.push_back(lastTick());
    if (lastTick() >= ticks_) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onTick(const vpcrun::TickReport& r) override { reports.push_back(r); }
  uint64_t lastTick() const { return reports.empty() ? 0 : reports.back().tick; }
  std::vector<vpcrun::TickReport> reports;
  std::vector<bool> passAhead;     // before each tick (and once after the last)
  std::vector<uint64_t> passEnds;  // the ticks after which the run saw a pass begin next

 private:
  uint64_t ticks_;
};

std::vector<vpcrun::TickReport> play(const std::vector<uint8_t>& m, uint64_t ticks,
                                     Recorder* out = nullptr) {
  EXPECT_EQ(songmodule::firstFault(m), std::nullopt);
  Recorder rec(ticks);
  vpcrun::PlayRun run(m);
  EXPECT_EQ(run.run(rec), 0);
  if (out) *out = rec;
  return rec.reports;
}

TEST(PlayRun, ReportsTheRowEachTickPlayedThroughSpeedChanges) {
  auto m = emptyModule(1);
  setEvent(m, 0, 0, 4, 40, 0xF0);  // 1 tick per row from row 0 on
  setEvent(m, 0, 10, 8, 0, 0xF3);  // 4 ticks per row from row 10 on
  setEvent(m, 0, 10, 2, 0, 0xF2);  // the lower channel's speed loses
  Recorder rec(0);
  const auto r = play(m, 50, &rec);
  ASSERT_GE(r.size(), 40u);
  const uint64_t first = 0;  // the first tick plays row 0
  ASSERT_EQ(r[0].tick, 1u);
  // Rows 0 to 10 on consecutive ticks, then a row every fourth tick.
  for (int row = 0; row <= 10; ++row) {
    EXPECT_TRUE(r[first + row].rowPlayed) << row;
    EXPECT_EQ(r[first + row].row, row);
  }
  EXPECT_EQ(r[first + 10].speed, 4);
  for (int k = 11; k < 14; ++k) EXPECT_FALSE(r[first + k].rowPlayed) << k;
  EXPECT_TRUE(r[first + 14].rowPlayed);
  EXPECT_EQ(r[first + 14].row, 11);
  EXPECT_TRUE(r[first].enteredPosition);
  EXPECT_EQ(r[first + 1].enteredPosition, false);
}

TEST(PlayRun, APassBeginsWhenPlayComesBackToAPosition) {
  // Position 0 once, then positions 1 and 2 over and over (2 jumps back to 1). Pattern 1
  // ends after row 0 (a pattern break), pattern 0 after 64 rows at 1 tick each.
  auto m = emptyModule(2);
  setEvent(m, 0, 0, 0, 30, 0xF0);
  setEvent(m, 1, 0, 8, 0, 0x01);
  m[1536 + 1] = 1;
  m[1536 + 2] = 0;
  m[1536 + 3] = 0x81;
  Recorder rec(0);
  const auto r = play(m, 300, &rec);
  std::vector<std::pair<uint64_t, uint8_t>> entries;  // tick, position
  for (const auto& t : r)
    if (t.enteredPosition) entries.emplace_back(t.tick, t.orderPosition);
  ASSERT_GE(entries.size(), 5u);
  // 0 at the first row tick, 1 after 64 rows, 2 a row later, 1 after 64 more.
  const uint64_t t0 = entries[0].first;
  EXPECT_EQ(entries[0], std::make_pair(t0, uint8_t{0}));
  EXPECT_EQ(entries[1], std::make_pair(t0 + 64, uint8_t{1}));
  EXPECT_EQ(entries[2], std::make_pair(t0 + 65, uint8_t{2}));
  EXPECT_EQ(entries[3], std::make_pair(t0 + 129, uint8_t{1}));
  EXPECT_EQ(entries[4], std::make_pair(t0 + 130, uint8_t{2}));
  for (const auto& t : r) {
    const uint32_t expected =
        t.tick < t0 + 129 ? 0 : 1 + static_cast<uint32_t>((t.tick - t0 - 129) / 65);
    ASSERT_EQ(t.passes, expected) << "tick " << t.tick;
  }
  // Seen ahead: before ticks t0 + 129, t0 + 194, ... the run knows a pass begins.
  ASSERT_GE(rec.passEnds.size(), 2u);
  EXPECT_EQ(rec.passEnds[0], t0 + 128);
  EXPECT_EQ(rec.passEnds[1], t0 + 193);
}

TEST(PlayRun, ARowThatBreaksAtRowZeroAndJumpsToItselfIsAPassOfOneRow) {
  auto m = emptyModule(1);
  setEvent(m, 0, 0, 0, 30, 0x01);
  m[1536 + 1] = 0x80;
  const auto r = play(m, 30);
  uint32_t entries = 0, lastPasses = 0;
  for (const auto& t : r) {
    entries += t.enteredPosition;
    lastPasses = t.passes;
  }
  EXPECT_GE(entries, 10u);
  EXPECT_EQ(lastPasses, entries - 1);
}

TEST(PlayRun, AFadeCommandRunsFunctionThreeAndTheFadeCompletes) {
  class Fader : public Recorder {
   public:
    Fader() : Recorder(100) {}
    Command idle(vpcrun::PlayRun& run) override {
      if (lastTick() == 20 && !faded_) {
        faded_ = true;
        return Command::kFade;
      }
      return Recorder::idle(run);
    }
    bool faded_ = false;
  } rec;
  // The run reads the module in place: it must outlive the run.
  const auto module = tuneModule();
  vpcrun::PlayRun run(module);
  EXPECT_EQ(run.run(rec), 0);
  ASSERT_GE(rec.reports.size(), 90u);
  for (const auto& r : rec.reports) {
    // One step a tick from the tick after the command; complete (63) after 63 ticks.
    const uint64_t expected = r.tick <= 20 ? 0 : std::min<uint64_t>(r.tick - 20, 63);
    ASSERT_EQ(r.fadeLevel, expected) << "tick " << r.tick;
  }
}

}  // namespace
}  // namespace fmplay

namespace fmplay {
namespace {

// Mute drops a channel from the mix only: the chip goes on computing it, so once unmuted it
// sounds exactly as in a run that never muted it.
TEST(PlayRun, AMutedChannelComesBackExactly) {
  struct Host : vpcrun::PlayHost {
    uint64_t muteFrom = 0, muteTo = 0;
    std::vector<int16_t> samples;
    Command idle(vpcrun::PlayRun& run) override {
      if (run.nowNs() >= 2'000'000'000) return Command::kStop;
      if (vpc::Opl2Card* card = run.card()) {
        const uint64_t next = run.nextTickNs();
        card->setMuted(next > muteFrom && next <= muteTo ? 0x009 : 0);
      }
      run.advanceToNextTick();
      return Command::kWait;
    }
    void onSamples(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
  };
  const auto m = tuneModule();
  Host plain, muted;
  muted.muteFrom = 500'000'000;
  muted.muteTo = 1'000'000'000;
  vpcrun::PlayRun a(m, {.renderAudio = true}), b(m, {.renderAudio = true});
  a.run(plain);
  b.run(muted);
  ASSERT_EQ(plain.samples.size(), muted.samples.size());
  const size_t from = vpc::Opl2Card::sampleAtOrAfter(muted.muteFrom + 60'000'000);
  const size_t back = vpc::Opl2Card::sampleAtOrAfter(muted.muteTo + 60'000'000);
  EXPECT_FALSE(std::equal(plain.samples.begin() + from, plain.samples.begin() + back - 1000,
                          muted.samples.begin() + from));
  EXPECT_TRUE(
      std::equal(plain.samples.begin() + back, plain.samples.end(), muted.samples.begin() + back));
}

}  // namespace
}  // namespace fmplay
