#include "app/fmplay/status_view.h"

#include <algorithm>
#include <cstdio>

#include "hostio/diagnostics.h"

namespace fmplay {
namespace {

constexpr char kGap[] = "  ";  // between fields, and before a field carried to the next line
constexpr int kGapWidth = 2;

// The next character of UTF-8 text at `i` (moved past it); a byte that begins no character is
// one character of its own, as the escaped names show it.
char32_t nextCodePoint(const std::string& s, size_t& i) {
  const uint8_t b = static_cast<uint8_t>(s[i++]);
  const int more = b >= 0xF8 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t c = more == 0 ? b : b & (0x3F >> more);
  for (int k = 0; k < more && i < s.size() && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80; ++k)
    c = (c << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  return c;
}

// The columns a terminal gives a character: two for the wide and full-width scripts and the
// pictographs, none for marks that combine with the one before, one for the rest. A name in
// Japanese or with an emoji must not be counted short, or the block wraps and drifts.
int characterWidth(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kNone[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
                                    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
                                    {0xFE20, 0xFE2F}};
  static constexpr Range kTwo[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                   {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const Range& r : kNone)
    if (c >= r.first && c <= r.last) return 0;
  for (const Range& r : kTwo)
    if (c >= r.first && c <= r.last) return 2;
  return 1;
}

// `field` cut to `columns`, the cut marked.
std::string shorten(const std::string& field, int columns, bool utf8) {
  if (displayWidth(field) <= columns) return field;
  std::string out;
  int width = 0;
  for (size_t i = 0; i < field.size();) {
    const size_t at = i;
    const int w = characterWidth(nextCodePoint(field, i));
    if (width + w > columns - 1) break;
    out.append(field, at, i - at);
    width += w;
  }
  return out + (utf8 ? "\u2026" : "~");
}

// Lays `fields` out in lines of at most `columns` (0: one line), two spaces apart.
void layOut(const std::vector<std::string>& fields, int columns, std::vector<std::string>& lines) {
  std::string line;
  int width = 0;
  for (const std::string& f : fields) {
    const int w = displayWidth(f);
    if (!line.empty() && columns > 0 && width + kGapWidth + w > columns) {
      lines.push_back(line);
      line = kGap;  // a carried field is indented, so that it reads as part of the line above
      width = kGapWidth;
    } else if (!line.empty()) {
      line += kGap;
      width += kGapWidth;
    }
    line += f;
    width += w;
  }
  lines.push_back(line);
}

}  // namespace

std::string meterBar(uint8_t level, int cells, bool utf8) {
  const int n = level == 0xFF ? 0 : (level * cells + 14) / 15;
  std::string s;
  for (int i = 0; i < cells; ++i) s += i < n ? (utf8 ? "\u2588" : "#") : (utf8 ? "\u00b7" : ".");
  return s;
}

int displayWidth(const std::string& s) {
  int w = 0;
  for (size_t i = 0; i < s.size();) w += characterWidth(nextCodePoint(s, i));
  return w;
}

std::string escapeName(const std::string& name) { return hostio::escapeControls(name); }

std::string trackLine(const StatusView& v) {
  std::string line = "fmplay  ";
  if (v.tracks > 1) line += std::to_string(v.track) + "/" + std::to_string(v.tracks) + "  ";
  return line + escapeName(v.fileName);
}

std::vector<std::string> statusHead(const StatusView& v, bool utf8, int columns) {
  std::vector<std::string> lines;
  std::vector<std::string> head{"fmplay"};
  if (v.tracks > 1) head.push_back(std::to_string(v.track) + "/" + std::to_string(v.tracks));
  {
    // The name takes what the line has left, and a line of its own when little is left.
    int used = 0;
    for (const auto& f : head) used += displayWidth(f) + kGapWidth;
    const std::string name = escapeName(v.fileName);
    const int room = columns - used;
    if (columns <= 0 || displayWidth(name) <= room) {
      head.push_back(name);
    } else if (room >= 12) {
      head.push_back(shorten(name, room, utf8));
    } else {
      head.push_back(shorten(name, columns - kGapWidth, utf8));
    }
    layOut(head, columns, lines);
  }
  if (!v.about.empty()) {
    // Texts, not numbers: one too wide for a line of its own is shortened.
    std::vector<std::string> about;
    for (const auto& f : v.about)
      about.push_back(columns > 0 ? shorten(escapeName(f), columns - kGapWidth, utf8)
                                  : escapeName(f));
    layOut(about, columns, lines);
  }
  if (!v.notice.empty())
    lines.push_back(columns > 0 ? shorten(escapeName(v.notice), columns, utf8)
                                : escapeName(v.notice));
  if (v.seekingToNs > v.seekingFromNs) {
    const uint64_t done = std::clamp(v.heardNs, v.seekingFromNs, v.seekingToNs) - v.seekingFromNs;
    const int percent = static_cast<int>(100 * static_cast<double>(done) /
                                         static_cast<double>(v.seekingToNs - v.seekingFromNs));
    layOut({"seeking " + formatTime(v.seekingToNs), std::to_string(percent) + "% of the way"},
           columns, lines);
  }
  layOut({"position " + std::to_string(v.tick.orderPosition),
          "pattern " + std::to_string(v.tick.pattern), "row " + std::to_string(v.tick.row)},
         columns, lines);
  std::vector<std::string> state{formatTime(v.heardNs), "speed " + std::to_string(v.tick.speed)};
  // The pass is on the progress line when the song's length is known.
  if (!v.passNs) state.push_back("pass " + std::to_string(v.tick.passes + 1));
  if (v.volume != 100) state.push_back("volume " + std::to_string(v.volume) + "%");
  if (v.fading) state.push_back("fading");
  if (v.paused) state.push_back("paused");
  layOut(state, columns, lines);
  if (v.passNs) {
    // "1:23 / 3:37  pass 2  [=====-----]": the bar takes what the line has left.
    const std::string time = formatClock(v.inPassNs) + " / " + formatClock(v.passNs);
    const std::string pass = "pass " + std::to_string(v.tick.passes + 1);
    const int room =
        (columns > 0 ? columns : 60) - displayWidth(time) - displayWidth(pass) - 2 * kGapWidth - 2;
    if (room >= 8) {
      const int filled = static_cast<int>(static_cast<double>(room) *
                                          static_cast<double>(std::min(v.inPassNs, v.passNs)) /
                                          static_cast<double>(v.passNs));
      std::string bar = "[";
      for (int i = 0; i < room; ++i)
        bar += i < filled ? (utf8 ? "\u2588" : "=") : (utf8 ? "\u00b7" : "-");
      bar += "]";
      layOut({time, pass, bar}, columns, lines);
    } else {
      layOut({time, pass}, columns, lines);
    }
  }
  return lines;
}

std::vector<std::string> meterLines(const StatusView& v, bool utf8, int columns) {
  std::vector<std::string> lines;
  // Channels as the song notation numbers them.
  for (int c = 0; c < player::kChannels; ++c) {
    std::vector<std::string> fields{"channel " + std::to_string(c),
                                    meterBar(v.tick.meters[c], 15, utf8)};
    if (v.muted >> c & 1) fields.push_back("muted");
    layOut(fields, columns, lines);
  }
  return lines;
}

std::vector<std::string> statusKeys(bool utf8, int columns) {
  std::vector<std::string> lines;
  layOut({"keys: f fade", "space pause", "n next", "p previous", "v view", "q quit"}, columns,
         lines);
  layOut({utf8 ? "\u2190\u2192 5 s" : "arrows seek", utf8 ? "\u2191\u2193 position" : "home start",
          "0-8 mute", "s0-8 solo", "a all", "+/- volume"},
         columns, lines);
  return lines;
}

std::vector<std::string> statusLines(const StatusView& v, bool utf8, int columns) {
  std::vector<std::string> lines = statusHead(v, utf8, columns);
  for (auto& part : {meterLines(v, utf8, columns), statusKeys(utf8, columns)})
    lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

}  // namespace fmplay
