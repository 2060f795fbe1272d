// The tracker view's rows: the notation's words for each cell, the playing row among the rows
// around it, and the rows that come next across a pattern's end, a break and a jump.
#include "views/tracker_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/module.h"
#include "songmodule/check.h"
#include "vpcrun/play_run.h"

namespace views {
namespace {

constexpr size_t kHead = player::kPatternDataOffset;

std::vector<uint8_t> module(size_t patterns) {
  std::vector<uint8_t> m(kHead + patterns * player::kPatternBytes, 0);
  for (size_t i = 1; i < player::kOrderEntries; ++i) m[player::kOrderListOffset + i] = 0xFF;
  return m;
}

void setEvent(std::vector<uint8_t>& m, size_t pattern, size_t row, size_t channel, uint8_t note,
              uint8_t effect) {
  const size_t at = kHead + pattern * player::kPatternBytes + row * player::kRowBytes +
                    channel * player::kEventBytes;
  m[at] = note;
  m[at + 1] = effect;
}

// "C-4 up3"-like text of a cell, and a row's place as "position:row".
std::string text(const songmodule::CellWords& c) { return songmodule::cellText(c); }
std::string place(const TrackerRow& r) {
  return r.blank ? "-" : std::to_string(r.orderPosition) + ":" + std::to_string(r.row);
}
std::vector<std::string> places(const std::vector<TrackerRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(place(r));
  return out;
}

TEST(TrackerView, CellsAreTheNotationsWords) {
  auto m = module(1);
  const struct {
    uint8_t note, effect;
    const char* note_words;
    const char* effect_words;
  } cases[] = {
      {0, 0, "...", ""},
      {50, 0, "C-4", ""},
      {51, 0x12, "C#4", "up3"},
      {97, 0x2F, "B-7", "dn16"},
      {2, 0xA3, "C-0", "car12"},
      {1, 0xB0, "sil", "mod0"},
      {0x7F, 0xCF, "off", "lvl60"},
      {0, 0xF5, "...", "spd6"},
      {0, 0x01, "...", "brk"},
      {0x80, 5, "ins", "i5"},
      {0x80, 0x85, "ins", "$85"},
      {0x62, 0x33, "$62", "$33"},
  };
  for (size_t k = 0; k < std::size(cases); ++k)
    setEvent(m, 0, 2 + k / 9 * 8, k % 9, cases[k].note, cases[k].effect);
  TrackerView view(m);
  std::vector<TrackerRow> rows;
  for (size_t k = 0; k < std::size(cases); ++k) {
    view.rows(0, static_cast<uint8_t>(2 + k / 9 * 8), 0, 0, rows);
    ASSERT_EQ(rows.size(), 1u);
    const songmodule::CellWords& cell = rows[0].cells[k % 9];
    EXPECT_EQ(cell.note, cases[k].note_words) << k;
    EXPECT_EQ(cell.effect, cases[k].effect_words) << k;
  }
  // Every cell fits the notation's widest.
  for (const auto& c : cases)
    EXPECT_LE(text(songmodule::cellWords(c.note, c.effect)).size(),
              size_t{songmodule::kCellColumns});
}

// Stops after a given tick and keeps the report of every tick.
struct UpToTick : vpcrun::PlayHost {
  explicit UpToTick(uint64_t t) : last(t) {}
  Command idle(vpcrun::PlayRun& run) override {
    if (!reports.empty() && reports.back().tick >= last) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onTick(const vpcrun::TickReport& r) override { reports.push_back(r); }
  uint64_t last;
  std::vector<vpcrun::TickReport> reports;
};

TEST(TrackerView, RowsAroundThePlayingOneAtAKnownTick) {
  // Two ticks a row; pattern 0 then pattern 1, which breaks at row 5 and jumps back to
  // position 1.
  auto m = module(2);
  m[player::kOrderListOffset + 1] = 1;
  m[player::kOrderListOffset + 2] = 0x81;
  setEvent(m, 0, 0, 0, 50, 0xF1);
  setEvent(m, 0, 10, 3, 62, 0);
  setEvent(m, 0, 11, 8, 0x80, 2);
  setEvent(m, 1, 5, 4, 0, 0x01);
  setEvent(m, 1, 6, 4, 40, 0);  // after the break: never played
  ASSERT_EQ(songmodule::firstFault(m), std::nullopt);
  UpToTick host(21);  // tick 21 plays row 10 (row r on tick 2r + 1)
  vpcrun::PlayRun run(m);
  run.run(host);
  const vpcrun::TickReport& r = host.reports.back();
  ASSERT_TRUE(r.rowPlayed);
  ASSERT_EQ(r.row, 10);

  TrackerView view(m);
  std::vector<TrackerRow> rows;
  view.rows(r.orderPosition, r.row, 2, 2, rows);
  EXPECT_EQ(places(rows), (std::vector<std::string>{"0:8", "0:9", "0:10", "0:11", "0:12"}));
  EXPECT_TRUE(rows[2].playing);
  EXPECT_FALSE(rows[1].playing || rows[3].playing);
  EXPECT_EQ(text(rows[2].cells[3]), "C-5");
  EXPECT_EQ(text(rows[3].cells[8]), "ins i2");
  EXPECT_EQ(text(rows[2].cells[0]), "...");

  const struct {
    uint8_t position, row;
    int before, after;
    std::vector<std::string> expected;
  } cases[] = {
      // The first row of a pattern: nothing above it.
      {0, 0, 3, 1, {"-", "-", "-", "0:0", "0:1"}},
      // The last row: the next position's first rows below it.
      {0, 63, 1, 2, {"0:62", "0:63", "1:0", "1:1"}},
      // A break: the rows after it never play; then the jump back to position 1.
      {1, 4, 0, 3, {"1:4", "1:5", "1:0", "1:1"}},
      // No rows asked for around it.
      {1, 2, 0, 0, {"1:2"}},
  };
  for (const auto& c : cases) {
    view.rows(c.position, c.row, c.before, c.after, rows);
    EXPECT_EQ(places(rows), c.expected) << int(c.position) << ":" << int(c.row);
    EXPECT_TRUE(rows[static_cast<size_t>(c.before)].playing);
  }
  view.rows(1, 5, 0, 1, rows);
  EXPECT_EQ(text(rows[0].cells[4]), "... brk");
  EXPECT_EQ(rows[1].pattern, 1);
}

TEST(TrackerView, WherePlayStopsNoRowsFollow) {
  // Position 1 names a pattern the module does not have: play stops there.
  auto m = module(1);
  m[player::kOrderListOffset + 1] = 7;
  TrackerView view(m);
  std::vector<TrackerRow> rows;
  view.rows(0, 63, 0, 2, rows);
  EXPECT_EQ(places(rows), (std::vector<std::string>{"0:63", "-", "-"}));
  view.rows(1, 0, 1, 1, rows);
  EXPECT_EQ(places(rows), (std::vector<std::string>{"-", "-", "-"}));
}

}  // namespace
}  // namespace views
