// The views in the terminal's cells: how they share the lines at the sizes people use, a wave
// in braille dots, and the tracker's rows fitted to the width with the playing row marked.
#include "app/fmplay/views_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "app/fmplay/tests/test_modules.h"

namespace fmplay {
namespace {

// What a terminal shows of a line: the reverse video's codes take no columns.
std::string shown(const std::string& line) {
  return std::regex_replace(line, std::regex("\x1b\\[[0-9]*m"), "");
}

TEST(ViewsBlock, TheViewsShareTheLinesTheBlockLeaves) {
  // The lines the head and the keys leave: 17 of 80 x 24, 53 of 200 x 60.
  const struct {
    ViewMode mode;
    int columns, lines;
    int scopeCells, scopeRows, channels, before, after;
  } cases[] = {
      {ViewMode::kAll, 79, 17, 25, 2, 7, 3, 3},
      {ViewMode::kAll, 199, 53, 65, 6, 9, 15, 15},
      {ViewMode::kScopes, 79, 17, 25, 4, 0, 0, 0},
      {ViewMode::kTracker, 79, 17, 0, 0, 7, 7, 8},
      {ViewMode::kMeters, 79, 17, 0, 0, 0, 0, 0},
      // A short terminal: the scopes alone, a row each; too narrow for a cell: no tracker.
      {ViewMode::kAll, 79, 8, 25, 1, 0, 0, 0},
      {ViewMode::kAll, 12, 17, 2, 4, 0, 0, 0},
      {ViewMode::kAll, 79, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + std::to_string(c.columns) + "x" +
                 std::to_string(c.lines));
    const ViewsLayout l = layoutViews(c.mode, c.columns, c.lines);
    EXPECT_EQ(l.scopeCells, c.scopeCells);
    EXPECT_EQ(l.scopeRows, c.scopeRows);
    EXPECT_EQ(l.trackerChannels, c.channels);
    EXPECT_EQ(l.trackerBefore, c.before);
    EXPECT_EQ(l.trackerAfter, c.after);
    const int used = (l.scopeCells ? 3 * (l.scopeRows + 1) : 0) +
                     (l.trackerChannels ? 2 + l.trackerBefore + l.trackerAfter : 0);
    if (c.lines >= 6) {
      EXPECT_LE(used, c.lines);
    }
  }
  EXPECT_EQ(nextView(nextView(nextView(nextView(ViewMode::kAll)))), ViewMode::kAll);
}

TEST(ViewsBlock, AWaveInBrailleDots) {
  // Top to bottom and back over four points: the dots of one cell a column, joined.
  const float ramp[] = {1, -1, -1, 1};
  EXPECT_EQ(scopeCells(ramp, 2, 1, 1, true), std::vector<std::string>{"\u28b1\u2878"});
  // A flat line through the middle of two rows (eight dots): the second row's top dots.
  const float flat[4] = {};
  EXPECT_EQ(scopeCells(flat, 2, 2, 1, true),
            (std::vector<std::string>{"\u2800\u2800", "\u2809\u2809"}));
  // Clipped at the edges; without UTF-8 a letter a cell.
  const float loud[] = {3, 3, -3, -3};
  EXPECT_EQ(scopeCells(loud, 2, 1, 1, false), std::vector<std::string>{"'|"});
  EXPECT_EQ(scopeCells(flat, 2, 1, 1, false), std::vector<std::string>{"--"});
}

TEST(ViewsBlock, TheScopesGridAndTheTrackerFitTheWidth) {
  auto m = testing::tuneModule();
  views::TrackerView tracker(m);
  StatusView v;
  v.muted = 1 << 4;
  v.tick.meters[0] = 15;
  for (int columns : {79, 199, 40}) {
    SCOPED_TRACE(columns);
    const ViewsLayout l = layoutViews(ViewMode::kAll, columns, 30);
    ScopeFrame frame;
    for (size_t c = 0; c < frame.points.size(); ++c) {
      frame.points[c].resize(static_cast<size_t>(2 * l.scopeCells));
      for (size_t k = 0; k < frame.points[c].size(); ++k)
        frame.points[c][k] = 0.3f * std::sin(static_cast<float>(k) * 0.4f);
      frame.peak[c] = 0.3f;
    }
    std::vector<std::string> lines = scopeLines(frame, l, v, true);
    ASSERT_EQ(lines.size(), static_cast<size_t>(3 * (l.scopeRows + 1)));
    EXPECT_EQ(lines[0].rfind("0 \u2588", 0), 0u) << lines[0];
    EXPECT_NE(lines[l.scopeRows + 1].find("4 muted"), std::string::npos);
    std::vector<views::TrackerRow> rows;
    tracker.rows(0, 4, l.trackerBefore, l.trackerAfter, rows);
    const auto t = trackerLines(rows, l, v.muted, false);
    lines.insert(lines.end(), t.begin(), t.end());
    for (const auto& line : lines) EXPECT_LE(displayWidth(shown(line)), columns) << line;
    ASSERT_EQ(t.size(), rows.size() + 1);
    const std::string playing = t[static_cast<size_t>(l.trackerBefore) + 1];
    EXPECT_EQ(playing.rfind("\x1b[7m>04|C#2      |...      |...      ", 0), 0u) << playing;
    EXPECT_EQ(playing.find("|E-3 up3  |") != std::string::npos, l.trackerChannels > 4) << playing;
    EXPECT_EQ(t[0].find("|4 muted  |"), l.trackerChannels > 4 ? 43u : std::string::npos) << t[0];
  }
}

}  // namespace
}  // namespace fmplay
