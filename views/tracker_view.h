// The tracker view's data: the rows around the one playing, nine channels, each cell in the
// song notation's words (songmodule/notation_words.h), as every view of the player shows them.
//
// The rows come in play order: those above the playing row are its pattern's rows before it
// (none above row 0), those below are the rows play reaches next, across a pattern break or a
// pattern's end into the pattern of the next order position (a jump followed), so the view
// shows what is about to play.
//
//   views::TrackerView tracker(module);               // the module stays in place
//   tracker.rows(report.orderPosition, report.row, 4, 8, rows);  // from a TickReport
//   for (const views::TrackerRow& r : rows) ... r.playing, r.row, r.cells[c].note
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "songmodule/notation_words.h"

namespace views {

inline constexpr int kTrackerChannels = 9;

struct TrackerRow {
  bool blank = true;     // no row here: above a pattern's first row, or where play stops
  bool playing = false;  // the row played last
  uint8_t orderPosition = 0;
  uint8_t pattern = 0;
  uint8_t row = 0;
  std::array<songmodule::CellWords, kTrackerChannels> cells;
};

class TrackerView {
 public:
  // `module` must pass the module checks (songmodule/check.h) and stay in place.
  explicit TrackerView(std::span<const uint8_t> module);

  // `before` rows, the row `row` of order position `position` (the playing one), and `after`
  // rows, into `out` (before + 1 + after of them; the vector's room is kept from call to call).
  void rows(uint8_t position, uint8_t row, int before, int after,
            std::vector<TrackerRow>& out) const;

  // Where play goes after `row` of the pattern at `position`: the next row, or row 0 of the
  // next position after a break or row 63. False where play stops (the entry names no pattern).
  bool next(uint8_t& position, uint8_t& row) const;

 private:
  bool playable(uint8_t position) const;
  void fill(TrackerRow& r, uint8_t position, uint8_t row, bool playing) const;

  std::span<const uint8_t> module_;
  uint8_t patterns_ = 0;
};

}  // namespace views
