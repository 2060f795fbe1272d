// The pass rule on the player's state alone, tick by tick: what each tick played and where a
// pass begins, without running the player.
#include "vpcrun/pass_tracker.h"

#include <gtest/gtest.h>

namespace vpcrun {
namespace {

// The player's state at the end of one tick: its countdown and speed, and the next row.
struct TickState {
  uint8_t countdown, speed, nextPosition, nextRow;
  bool playing = true;
};

struct Expected {
  bool rowPlayed;
  uint8_t position, row;
  bool entered, passBegan;
  uint32_t passes;
  bool nextBeginsPass;
};

player::PlayerState stateOf(const TickState& t) {
  player::PlayerState s;
  s.playing = t.playing ? 0xFF : 0;
  s.tickCountdown = t.countdown;
  s.speed = t.speed;
  s.orderPosition = t.nextPosition;
  s.row = t.nextRow;
  return s;
}

TEST(PassTracker, FollowsTheRowsPlayedAndFindsWherePassesBegin) {
  struct Case {
    const char* name;
    std::vector<std::pair<TickState, Expected>> ticks;
  };
  const Case cases[] = {
      {"two ticks a row: the row is played at the reload, not between",
       {{{2, 2, 0, 1}, {true, 0, 0, true, false, 0, false}},
        {{1, 2, 0, 1}, {false, 0, 0, false, false, 0, false}},
        {{2, 2, 1, 0}, {true, 0, 1, false, false, 0, false}},
        {{1, 2, 1, 0}, {false, 0, 0, false, false, 0, false}},
        {{2, 2, 0, 0}, {true, 1, 0, true, false, 0, false}},
        // Row 0 of position 0 is next, and position 0 was played: the next tick begins a pass.
        {{1, 2, 0, 0}, {false, 0, 0, false, false, 0, true}},
        {{2, 2, 0, 1}, {true, 0, 0, true, true, 1, false}}}},
      {"a position that jumps to itself at row 0 is a pass of one row",
       {{{1, 1, 0, 0}, {true, 0, 0, true, false, 0, true}},
        {{1, 1, 0, 0}, {true, 0, 0, true, true, 1, true}},
        {{1, 1, 0, 0}, {true, 0, 0, true, true, 2, true}}}},
      {"a jump into the middle of a position played before begins no pass",
       {{{1, 1, 1, 0}, {true, 0, 0, true, false, 0, false}},
        {{1, 1, 0, 5}, {true, 1, 0, true, false, 0, false}},
        {{1, 1, 1, 0}, {true, 0, 5, false, false, 0, true}},
        {{1, 1, 0, 0}, {true, 1, 0, true, true, 1, false}}}},
      {"ticks while no song plays change nothing",
       {{{5, 6, 3, 9, false}, {false, 0, 0, false, false, 0, false}},
        {{1, 1, 0, 0}, {true, 0, 0, true, false, 0, true}},
        {{1, 1, 0, 0, false}, {false, 0, 0, false, false, 0, false}},
        {{1, 1, 0, 0}, {true, 0, 0, true, true, 1, true}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassTracker p;
    uint64_t due = 0;
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& [state, e] = c.ticks[i];
      const player::PlayerState s = stateOf(state);
      const PassTracker::Tick t = p.afterTick(s, due += 100);
      EXPECT_EQ(t.rowPlayed, e.rowPlayed);
      if (t.rowPlayed) {
        EXPECT_EQ(t.orderPosition, e.position);
        EXPECT_EQ(t.row, e.row);
      }
      EXPECT_EQ(t.enteredPosition, e.entered);
      EXPECT_EQ(t.passBegan, e.passBegan);
      EXPECT_EQ(p.passes(), e.passes);
      EXPECT_EQ(p.nextTickBeginsPass(s), e.nextBeginsPass);
    }
  }
}

TEST(PassTracker, KeepsWhenTheLastTwoPassesBegan) {
  PassTracker p;
  const player::PlayerState s = stateOf({1, 1, 0, 0});
  p.afterTick(s, 100);
  EXPECT_EQ(p.passBeganNs(), 0u);  // the first pass begins with the song
  p.afterTick(s, 200);
  p.afterTick(s, 300);
  EXPECT_EQ(p.passes(), 2u);
  EXPECT_EQ(p.passBeganNs(), 300u);
  EXPECT_EQ(p.previousPassBeganNs(), 200u);
}

}  // namespace
}  // namespace vpcrun
