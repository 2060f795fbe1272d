/*
 * Tests the module checks and the order walk on modules built by makeModule and then altered in
 * place. One table spoils a three-pattern module one way at a time and compares the first fault's
 * whole text. The other tests look at the full fault list, an order list over no patterns, and
 * modules that must pass. Offsets written as 1536 + i address entry i of the order list.
 */
#include "songmodule/check.h"

#include <gtest/gtest.h>

#include <functional>

#include "songmodule/order_walk.h"
#include "songmodule/tests/test_module.h"

namespace songmodule::test {
namespace {

// One way to break a module: spoil alters a fresh three-pattern module, and message is the fault
// text expected. A message that ends in a comma and a space is only the start, and kSizes
// completes it.
struct BadModule {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* message;
};

const std::string kSizes =
    "which is not the size of a module: a module has 1587 + 1152 * k bytes for k patterns, k at "
    "least 1 (2739, 3891, 5043 and so on)";

TEST(Check, FindsEachBrokenLimitWithItsPlace) {
  const BadModule cases[] = {
      {"empty", [](auto& m) { m.clear(); }, "the file has 0 bytes, "},
      {"no pattern", [](auto& m) { m.resize(1587); }, "the file has 1587 bytes, "},
      {"a byte too many", [](auto& m) { m.push_back(0); }, "the file has 5044 bytes, "},
      {"a byte short", [](auto& m) { m.pop_back(); }, "the file has 5042 bytes, "},
      {"pattern beyond the count",
       [](auto& m) {
         setOrder(m, {0, 1, 3, 0xFF});
       },
       "order position 2: pattern 3 is beyond the module's 3 patterns (0 to 2)"},
      {"pattern beyond a single pattern",
       [](auto& m) {
         // The resize comes first and cuts the module to 1587 + 1152 = 2739 bytes, one pattern, so
         // that entry 1 is already too high.
         m.resize(2739), setOrder(m, {0, 1});
       },
       "order position 1: pattern 1 is beyond the module's 1 pattern (pattern 0)"},
      {"pattern beyond the count at a jump's target",
       [](auto& m) {
         // 0xB0 at position 1 leads to 48, the value of its low seven bits, so the 40 there is
         // reached and found beyond 3 patterns.
         setOrder(m, {0, 0xB0}), m[1536 + 48] = 40;
       },
       "order position 48: pattern 40 is beyond the module's 3 patterns (0 to 2)"},
      {"jump at position 0",
       [](auto& m) {
         setOrder(m, {0x81, 0});
       },
       "order position 0: entry 0x81 is a jump, but play starts here and takes it as a pattern "
       "number"},
      {"jump whose target is a jump",
       [](auto& m) {
         setOrder(m, {0, 1, 0x83, 0xFF});
       },
       "order position 2: jump 0x83 to position 3 lands on another jump (0xFF), which play "
       "would take as a pattern number"},
      {"jump to itself",
       [](auto& m) {
         setOrder(m, {0, 1, 0x82});
       },
       "order position 2: jump 0x82 to position 2 lands on another jump (0x82), which play "
       "would take as a pattern number"},
      {"no jump before position 50",
       [](auto& m) {
         // Every entry names pattern 1, which exists, so running off the end is the only fault
         // left.
         for (size_t i = 0; i < player::kOrderEntries; ++i) m[1536 + i] = 1;
       },
       "order position 50: play runs past the end of the order list; no jump comes before it"},
      {"note byte 98", [](auto& m) { noteAt(m, 1, 63, 8) = 98; },
       "pattern 1, row 63, channel 8: note byte 0x62 is not valid"},
      {"note byte 126", [](auto& m) { noteAt(m, 0, 0, 0) = 126; },
       "pattern 0, row 0, channel 0: note byte 0x7E is not valid"},
      {"note byte 0x81", [](auto& m) { noteAt(m, 0, 5, 3) = 0x81; },
       "pattern 0, row 5, channel 3: note byte 0x81 is not valid"},
      {"note byte 0x90", [](auto& m) { noteAt(m, 2, 9, 4) = 0x90; },
       "pattern 2, row 9, channel 4: note byte 0x90 is not valid"},
      {"note byte 0xFF in an unplayed pattern", [](auto& m) { noteAt(m, 1, 0, 0) = 0xFF; },
       "pattern 1, row 0, channel 0: note byte 0xFF is not valid"},
      {"the first of two bad notes",
       [](auto& m) {
         // The resize adds a fourth pattern, whose new bytes are 0 and so valid notes. Row 17 is
         // scanned before row 18, whatever the channels, so 0x9A is the one reported.
         m.resize(1587 + 4 * 1152), noteAt(m, 3, 17, 5) = 0x9A, noteAt(m, 3, 18, 0) = 0x99;
       },
       "pattern 3, row 17, channel 5: note byte 0x9A is not valid"},
  };
  for (const BadModule& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = makeModule(3);
    c.spoil(m);
    const auto fault = firstFault(m);
    // Ends the test when no fault is found, since fault is dereferenced below.
    ASSERT_TRUE(fault);
    std::string expected = c.message;
    if (expected.ends_with(", ")) expected += kSizes;
    EXPECT_EQ(fault->text(), expected);
  }
}

TEST(Check, ListsEveryFaultWithAPlaceAFrontEndCanPointAt) {
  auto m = makeModule(1);
  // The walk holds each position once, so the jump back does not report pattern 2 again. The
  // jump's target holds a number, not a jump, so just two order faults arise.
  setOrder(m, {0, 2, 3, 0x81});  // patterns 2 and 3 of 1, then back to position 1
  noteAt(m, 0, 4, 7) = 0x90;
  const std::vector<Fault> faults = moduleFaults(m);
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0].place.kind, Place::Kind::kOrderPosition);
  EXPECT_EQ(faults[0].place.position, 1);
  EXPECT_EQ(faults[1].place.position, 2);
  EXPECT_EQ(faults[2].place.kind, Place::Kind::kEvent);
  EXPECT_EQ(faults[2].place.pattern, 0);
  EXPECT_EQ(faults[2].place.row, 4);
  EXPECT_EQ(faults[2].place.channel, 7);
}

// An order list read against no patterns at all (a song being written, before its first
// pattern) says so, with no count that runs below 0.
TEST(Check, AnOrderListOverNoPatternsSaysThereAreNone) {
  const auto m = makeModule(1);
  // Called directly because moduleFaults refuses a size with no pattern before it reads the order
  // list. Entry 0 fails as 0 >= 0.
  const std::vector<Fault> faults = orderFaults(orderListOf(m), 0);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].text(),
            "order position 0: pattern 0 is beyond the module's patterns: it has none");
}

TEST(Check, AcceptsWhatPlayNeverReaches) {
  // The patterns are 0 to 10, and the order below names each of them at least once, hence the
  // count of 11 at the end.
  auto m = makeModule(11);
  // 32 positions, 0xFF after them, and 17 at position 50, which play never reaches and which
  // names no pattern of the module.
  const uint8_t order[32] = {0, 1, 2, 2, 3, 3, 4, 4, 3, 3, 5, 6,  7,  7, 8, 8,
                             2, 4, 4, 3, 3, 4, 4, 5, 6, 7, 7, 10, 10, 8, 8, 9};
  for (size_t i = 0; i < 32; ++i) m[1536 + i] = order[i];
  m[1536 + 50] = 17;
  EXPECT_EQ(firstFault(m), std::nullopt);
  const OrderWalk walk = walkOrder(orderListOf(m));
  EXPECT_EQ(walk.positions.size(), 32u);
  EXPECT_EQ(walk.loopTarget, 0);
  EXPECT_EQ(reachablePatterns(m).count(), 11u);
  EXPECT_FALSE(reachablePatterns(m).test(17));
}

TEST(Check, AcceptsEveryValidNoteAndJumpForm) {
  auto m = makeModule(1);
  const uint8_t notes[] = {0, 1, 2, 85, 97, 127, 128};
  for (size_t i = 0; i < std::size(notes); ++i) noteAt(m, 0, i, i) = notes[i];
  noteAt(m, 0, 7, 0) = 0x80;
  // Byte 7 * 18 + 1 is the second byte of row 7, channel 0, beside the 0x80 set above; the check
  // does not test it.
  m[kHeadBytes + 7 * 18 + 1] = 0xFF;  // an instrument change names instrument 0x7F
  EXPECT_EQ(firstFault(m), std::nullopt);

  struct Jump {
    std::vector<std::pair<size_t, uint8_t>> entries;  // over 0 at position 0, 0xFF elsewhere
    std::vector<uint8_t> positions;
    uint8_t loopTarget;
  };
  const Jump jumps[] = {
      {{{1, 0x80}}, {0}, 0},
      {{{1, 0}, {2, 0}, {3, 0x81}}, {0, 1, 2}, 1},
      {{{1, 0xB1}}, {0}, 0},                            // 0xB1 and up go to position 0
      {{{1, 0xB0}, {48, 0}, {49, 0}}, {0, 48, 49}, 0},  // 0xB0 goes to 48
  };
  for (const Jump& j : jumps) {
    auto mm = makeModule(1);
    for (auto [i, v] : j.entries) mm[1536 + i] = v;
    // Every jump target in the table holds pattern 0, so no jump lands on another jump.
    EXPECT_EQ(firstFault(mm), std::nullopt);
    const OrderWalk w = walkOrder(orderListOf(mm));
    EXPECT_EQ(w.positions, j.positions);
    EXPECT_EQ(w.loopTarget, j.loopTarget);
  }
}

}  // namespace
}  // namespace songmodule::test
