// What the live display shows: the song's place, the level meters and the keys, as lines
// laid out for the terminal's width. Pure formatting, kept apart from the terminal itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/fmplay/clock_text.h"
#include "vpcrun/play_run.h"

namespace fmplay {

struct StatusView {
  std::string fileName;  // as the user named it; escaped when shown
  // What the file says of itself (its SAUCE record): title, author, group, date, each a field
  // of the line under the name, the empty ones left out.
  std::vector<std::string> about;
  size_t track = 1;  // from 1
  size_t tracks = 1;
  vpcrun::TickReport tick;
  uint64_t heardNs = 0;
  bool paused = false;
  bool fading = false;
  uint64_t passNs = 0;    // the song's pass (0: not known)
  uint64_t inPassNs = 0;  // where in the pass play is heard
  uint16_t muted = 0;     // the channels left out of the mix
  int volume = 100;       // the output's volume in percent
  std::string notice;     // one line under the name (--watch: the last save's fault or news)
  // On the way to a place far from every snapshot (--start, a seek): the place, and where the
  // run set out from; seekingToNs is 0 when play is not.
  uint64_t seekingToNs = 0, seekingFromNs = 0;
};

// `name` with every control character (C0, DEL, C1) and every byte that is not part of valid
// UTF-8 written as \xNN, so that a file name cannot move the cursor or change the terminal:
// hostio::escapeControls, as every message shows names.
std::string escapeName(const std::string& name);

// The header of a track: "fmplay  NAME", with "  K/N" when several files play.
std::string trackLine(const StatusView& v);

// The display's lines, each at most `columns` wide (0: no limit). Lines are made of fields;
// where a line would be too wide, its fields go on further lines, so no number is ever cut.
// Only the file name, a field of its own, is shortened when it alone is too wide.
// statusLines is the block with the channels' meters: statusHead (the name, the song's place,
// time and progress), meterLines (a line a channel) and statusKeys (the keys).
std::vector<std::string> statusLines(const StatusView& v, bool utf8, int columns);
std::vector<std::string> statusHead(const StatusView& v, bool utf8, int columns);
std::vector<std::string> meterLines(const StatusView& v, bool utf8, int columns);
std::vector<std::string> statusKeys(bool utf8, int columns);

// A channel's level meter (0-15, 0xFF idle) as a bar of `cells` cells (15: a cell a step).
std::string meterBar(uint8_t level, int cells, bool utf8);

// The width of `s` in columns as a terminal counts them: two for a wide character (CJK,
// full-width forms, pictographs), none for a combining mark, one for any other.
int displayWidth(const std::string& s);

}  // namespace fmplay
