// The player's views in the terminal's cells: the nine scopes in braille (2 x 4 dots a cell,
// the block from U+2800), the tracker view's rows, and how they share the lines the block has
// below its head. Pure formatting of what views/ computes, kept apart from the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/fmplay/status_view.h"
#include "views/scopes.h"
#include "views/tracker_view.h"

namespace fmplay {

// What the block shows below its head; the view key goes through them in this order.
enum class ViewMode { kAll, kScopes, kTracker, kMeters };
ViewMode nextView(ViewMode mode);

// How the views fill `columns` x `lines` (the lines the head and the keys leave).
struct ViewsLayout {
  int scopeCells = 0;       // a scope's width in cells, three a line; 0: no scopes
  int scopeRows = 0;        // its height in cells, under a line that names the channel
  int trackerChannels = 0;  // 0: no tracker
  int trackerBefore = 0, trackerAfter = 0;  // rows above and below the playing one
};
ViewsLayout layoutViews(ViewMode mode, int columns, int lines);

// One scope as `rows` lines of `cells` cells drawn from 2 * cells points (-1 to 1, times
// `gain`, clipped): braille dots, or a letter a cell where the terminal takes no UTF-8.
std::vector<std::string> scopeCells(std::span<const float> points, int cells, int rows, float gain,
                                    bool utf8);

// The nine scopes' points (2 * scopeCells each) and their peaks, as views::ChannelScopes gave
// them.
struct ScopeFrame {
  std::array<std::vector<float>, views::kScopeChannels> points;
  std::array<float, views::kScopeChannels> peak{};
};
// The scopes in a grid of three a line, each under its channel's number and level meter (or
// "muted"), from StatusView's meters and mute.
std::vector<std::string> scopeLines(const ScopeFrame& frame, const ViewsLayout& layout,
                                    const StatusView& v, bool utf8);

// The tracker view: a line naming the channels, then the rows, the playing one marked (">" and
// reverse video). Cells are the notation's words, kCellColumns wide.
std::vector<std::string> trackerLines(const std::vector<views::TrackerRow>& rows,
                                      const ViewsLayout& layout, uint16_t muted, bool utf8);

}  // namespace fmplay
