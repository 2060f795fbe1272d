#include "app/fmplay/views_block.h"

#include <algorithm>
#include <cmath>

namespace fmplay {
namespace {

constexpr int kScopesALine = 3;
constexpr int kScopeGap = 2;           // columns between scopes
constexpr int kTrackerRowColumns = 3;  // the mark and the row's two digits
constexpr int kTrackerCellColumns = 1 + songmodule::kCellColumns;  // a bar and the cell

constexpr float kMostGain = 32;

// A braille cell's dot bits by column and row (U+2800 + bits).
constexpr uint8_t kDotBits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

void appendBraille(std::string& s, uint8_t bits) {
  const char32_t c = 0x2800 + bits;
  s += static_cast<char>(0xE0 | (c >> 12));
  s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (c & 0x3F));
}

// Without UTF-8: a letter for where the dots of a cell lie.
char asciiCell(uint8_t bits) {
  if (!bits) return ' ';
  int top = 99, bottom = -1;
  for (int col = 0; col < 2; ++col)
    for (int row = 0; row < 4; ++row)
      if (bits & kDotBits[col][row]) top = std::min(top, row), bottom = std::max(bottom, row);
  if (bottom - top >= 2) return '|';
  const int middle = top + bottom;  // 0 to 6
  return middle <= 1 ? '\'' : middle >= 5 ? '.' : '-';
}

std::string padded(std::string s, int columns) {
  const int w = displayWidth(s);
  if (w < columns) s.append(static_cast<size_t>(columns - w), ' ');
  return s;
}

}  // namespace

ViewMode nextView(ViewMode mode) {
  switch (mode) {
    case ViewMode::kAll: return ViewMode::kScopes;
    case ViewMode::kScopes: return ViewMode::kTracker;
    case ViewMode::kTracker: return ViewMode::kMeters;
    case ViewMode::kMeters: return ViewMode::kAll;
  }
  return ViewMode::kAll;
}

ViewsLayout layoutViews(ViewMode mode, int columns, int lines) {
  ViewsLayout l;
  if (mode == ViewMode::kMeters || lines <= 0) return l;
  const int cells = (columns - kScopeGap * (kScopesALine - 1)) / kScopesALine;
  const int channels =
      std::clamp((columns - kTrackerRowColumns) / kTrackerCellColumns, 0, views::kTrackerChannels);
  // A scope line of the grid: its label line and its rows.
  auto scopesFor = [&](int room, int most) {
    l.scopeCells = std::max(cells, 2);
    l.scopeRows = std::clamp(room / kScopesALine - 1, 1, most);
    return kScopesALine * (l.scopeRows + 1);
  };
  auto trackerFor = [&](int room) {
    if (channels == 0 || room < 2) return;
    l.trackerChannels = channels;
    const int rows = room - 1;  // under the line that names the channels
    l.trackerBefore = (rows - 1) / 2;
    l.trackerAfter = rows - 1 - l.trackerBefore;
  };
  switch (mode) {
    case ViewMode::kScopes: scopesFor(lines, 8); break;
    case ViewMode::kTracker: trackerFor(lines); break;
    case ViewMode::kAll: {
      // Each about half; the tracker needs its names and three rows at least, or it is left
      // to its own view.
      constexpr int kLeastTracker = 4;
      const int smallestScopes = kScopesALine * 2;
      if (channels == 0 || lines < smallestScopes + kLeastTracker) {
        scopesFor(lines, 6);
        break;
      }
      const int tracker = std::max(kLeastTracker, lines / 2);
      trackerFor(lines - scopesFor(lines - tracker, 6));
      break;
    }
    case ViewMode::kMeters: break;
  }
  return l;
}

std::vector<std::string> scopeCells(std::span<const float> points, int cells, int rows, float gain,
                                    bool utf8) {
  const int width = 2 * cells, height = 4 * rows;
  std::vector<uint8_t> bits(static_cast<size_t>(cells * rows), 0);
  auto dot = [&](int x, int y) {
    bits[static_cast<size_t>((y / 4) * cells + x / 2)] |= kDotBits[x % 2][y % 4];
  };
  int before = -1;
  for (int x = 0; x < width && x < static_cast<int>(points.size()); ++x) {
    const float v = std::clamp(points[static_cast<size_t>(x)] * gain, -1.0f, 1.0f);
    const int y = static_cast<int>(std::lround((1.0f - v) * 0.5f * static_cast<float>(height - 1)));
    // Joined to the point before, so that a steep edge is a line and not scattered dots.
    const int from = before < 0 ? y : (before < y ? before + 1 : before > y ? before - 1 : y);
    for (int k = std::min(from, y); k <= std::max(from, y); ++k) dot(x, k);
    before = y;
  }
  std::vector<std::string> lines(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cells; ++c) {
      const uint8_t b = bits[static_cast<size_t>(r * cells + c)];
      if (utf8) appendBraille(lines[static_cast<size_t>(r)], b);
      else lines[static_cast<size_t>(r)] += asciiCell(b);
    }
  return lines;
}

std::vector<std::string> scopeLines(const ScopeFrame& frame, const ViewsLayout& layout,
                                    const StatusView& v, bool utf8) {
  std::vector<std::string> lines;
  if (layout.scopeCells <= 0) return lines;
  const std::string gap(kScopeGap, ' ');
  for (int first = 0; first < views::kScopeChannels; first += kScopesALine) {
    std::string label;
    std::vector<std::string> rows(static_cast<size_t>(layout.scopeRows));
    for (int c = first; c < first + kScopesALine; ++c) {
      if (c > first) {
        label += gap;
        for (auto& r : rows) r += gap;
      }
      // The channel's number as the notation writes it, and its meter or its mute.
      std::string name = std::to_string(c) + " ";
      name += v.muted >> c & 1
                  ? "muted"
                  : meterBar(v.tick.meters[c], std::min(15, layout.scopeCells - 2), utf8);
      label += padded(name, layout.scopeCells);
      // Each scope fills its height, as a channel's value seldom comes near the chip's full
      // scale; up to a bound, so that the last of a release does not swell into a wave.
      const float peak = frame.peak[static_cast<size_t>(c)];
      const float gain = std::min(kMostGain, 0.9f / std::max(peak, 1e-6f));
      const auto cells = scopeCells(frame.points[static_cast<size_t>(c)], layout.scopeCells,
                                    layout.scopeRows, gain, utf8);
      for (size_t r = 0; r < rows.size(); ++r) rows[r] += cells[r];
    }
    lines.push_back(label);
    lines.insert(lines.end(), rows.begin(), rows.end());
  }
  return lines;
}

std::vector<std::string> trackerLines(const std::vector<views::TrackerRow>& rows,
                                      const ViewsLayout& layout, uint16_t muted, bool utf8) {
  std::vector<std::string> lines;
  if (layout.trackerChannels <= 0) return lines;
  const char* bar = utf8 ? "\u2502" : "|";
  std::string names(kTrackerRowColumns, ' ');
  for (int c = 0; c < layout.trackerChannels; ++c)
    names += bar +
             padded(std::to_string(c) + (muted >> c & 1 ? " muted" : ""), songmodule::kCellColumns);
  lines.push_back(names);
  for (const views::TrackerRow& r : rows) {
    if (r.blank) {
      lines.emplace_back();
      continue;
    }
    std::string line = r.playing ? ">" : " ";
    line += static_cast<char>('0' + r.row / 10);
    line += static_cast<char>('0' + r.row % 10);
    for (int c = 0; c < layout.trackerChannels; ++c)
      line += bar + padded(songmodule::cellText(r.cells[static_cast<size_t>(c)]),
                           songmodule::kCellColumns);
    // The playing row in reverse video, as trackers bar it.
    lines.push_back(r.playing ? "\x1b[7m" + line + "\x1b[27m" : line);
  }
  return lines;
}

}  // namespace fmplay
