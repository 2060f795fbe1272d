// The player's video picture at 1920x1080: the song's title and what its file says of it, the
// time in the pass and the pass's length, the pass, a progress bar, and a column for each of
// the nine channels: its number, its scope, its meter and its cells of the tracker view, the
// playing row marked across them. Only draws: what it shows comes from the run (SongFrame).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/fmplay/canvas.h"
#include "player/state.h"
#include "views/tracker_view.h"

namespace fmplay {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// Where everything is, in one place.
struct SongLayout {
  static constexpr int kWidth = 1920, kHeight = 1080;
  static constexpr int kMargin = 48;
  static constexpr int kRowNumbers = 64;  // the tracker's row numbers, left of the columns
  static constexpr int kColumnGap = 8;
  static constexpr int kColumnWidth =
      (kWidth - 2 * kMargin - kRowNumbers - (player::kChannels - 1) * kColumnGap) /
      player::kChannels;
  static constexpr int kTrackerRows = 11;  // the playing one in the middle
  static constexpr int kCellScale = 2;     // 16x32 dots a character

  static constexpr Box title{kMargin, 40, kWidth - 2 * kMargin, 64};
  static constexpr Box about{kMargin, 116, kWidth - 2 * kMargin, 32};
  static constexpr Box time{kMargin, 176, 13 * 32, 64};  // "123:45 / 67:89"
  static constexpr Box pass{kMargin + 13 * 32 + 32, 208, 400, 32};
  static constexpr Box state{kWidth / 2, 208, kWidth / 2 - kMargin, 32};  // fading, ended
  static constexpr Box progress{kMargin, 264, kWidth - 2 * kMargin, 24};
  static constexpr int kHeadsY = 320, kScopesY = 360, kScopeHeight = 240;
  static constexpr int kMetersY = 612, kMeterHeight = 24;
  static constexpr int kTrackerY = 668, kTrackerRowHeight = 32;

  static constexpr int columnX(int channel) {
    return kMargin + kRowNumbers + channel * (kColumnWidth + kColumnGap);
  }
  static constexpr Box head(int c) { return {columnX(c), kHeadsY, kColumnWidth, 32}; }
  static constexpr Box scope(int c) { return {columnX(c), kScopesY, kColumnWidth, kScopeHeight}; }
  static constexpr Box meter(int c) { return {columnX(c), kMetersY, kColumnWidth, kMeterHeight}; }
  static constexpr Box trackerRow(int i) {
    return {kMargin, kTrackerY + i * kTrackerRowHeight, kWidth - 2 * kMargin, kTrackerRowHeight};
  }
};

// What one picture shows.
struct SongFrame {
  uint64_t inPassNs = 0;  // where play is in its pass
  uint64_t passNs = 0;    // the pass's length (the song's)
  uint64_t loopNs = 0;    // where the later passes begin (marked on the bar when not 0)
  uint32_t pass = 1;      // from 1
  bool fading = false;
  uint16_t muted = 0;                      // bit c: channel c
  uint8_t meters[player::kChannels] = {};  // 0-15, 0xFF idle
  // Each channel's window (views/scopes.h: -1..1 of a channel's loudest), a point a pixel.
  std::span<const float> scopes[player::kChannels];
  std::span<const views::TrackerRow> rows;  // kTrackerRows around the playing one
};

class SongPicture {
 public:
  // The parts that never change are drawn once.
  SongPicture(const std::string& title, const std::string& about);

  void draw(const SongFrame& frame, Canvas& to) const;

 private:
  Canvas background_;
};

}  // namespace fmplay
