/*
 * Builds a window of song rows in play order around a given row, reading straight from the
 * module's order list and pattern data. rows() blanks the window, copies the earlier rows of the
 * same pattern, then steps next() forward for the later ones, and fill() turns each row into
 * cells. playable() guards the order list lookups, so fill() relies on its caller having checked
 * the position.
 */
#include "views/tracker_view.h"

#include "player/module.h"

namespace views {

TrackerView::TrackerView(std::span<const uint8_t> module)
    : module_(module), patterns_(player::patternsOfModule(static_cast<uint32_t>(module.size()))) {}

bool TrackerView::playable(uint8_t position) const {
  // The bound comes first, because the lookup below would otherwise read past the order list.
  if (position >= player::kOrderEntries) return false;
  const uint8_t entry = module_[player::kOrderListOffset + position];
  return !player::isJump(entry) && entry < patterns_;
}

bool TrackerView::next(uint8_t& position, uint8_t& row) const {
  if (!playable(position)) return false;
  const uint8_t pattern = module_[player::kOrderListOffset + position];
  const uint8_t* events =
      player::rowEvents(module_.data() + player::kPatternDataOffset, pattern, row);
  // A break in any channel ends the pattern after this row; an instrument change's second
  // byte is a record, no effect.
  bool ends = row + 1 >= player::kPatternRows;
  for (uint8_t c = 0; c < kTrackerChannels && !ends; ++c) {
    const player::PatternEvent e = player::eventAt(events, c);
    ends = e.note != player::kInstrumentChange && e.effect == player::kPatternBreak;
  }
  if (!ends) {
    ++row;
    return true;
  }
  // Both arguments have already moved on when this returns false, so a caller must not use them as
  // a row then.
  position = player::nextOrderPosition(module_.data() + player::kOrderListOffset, position);
  row = 0;
  return playable(position);
}

void TrackerView::fill(TrackerRow& r, uint8_t position, uint8_t row, bool playing) const {
  r.blank = false;
  r.playing = playing;
  r.orderPosition = position;
  r.pattern = module_[player::kOrderListOffset + position];
  r.row = row;
  const uint8_t* events =
      player::rowEvents(module_.data() + player::kPatternDataOffset, r.pattern, row);
  for (uint8_t c = 0; c < kTrackerChannels; ++c) {
    const player::PatternEvent e = player::eventAt(events, c);
    r.cells[c] = songmodule::cellWords(e.note, e.effect);
  }
}

void TrackerView::rows(uint8_t position, uint8_t row, int before, int after,
                       std::vector<TrackerRow>& out) const {
  before = before > 0 ? before : 0;
  after = after > 0 ? after : 0;
  out.resize(static_cast<size_t>(before + 1 + after));
  // The vector is reused between calls, so old flags must go; the other fields of a blank row may
  // still hold earlier values.
  for (TrackerRow& r : out) {
    r.blank = true;
    r.playing = false;
  }
  if (!playable(position) || row >= player::kPatternRows) return;
  // With row 2 and before 4, above runs -2, -1, 0, 1: the first two entries stay blank.
  for (int k = 0; k < before; ++k) {
    const int above = row - before + k;
    if (above >= 0) fill(out[k], position, static_cast<uint8_t>(above), false);
  }
  fill(out[before], position, row, true);
  for (int k = 0; k < after; ++k) {
    if (!next(position, row)) break;
    fill(out[before + 1 + k], position, row, false);
  }
}

}  // namespace views
