#include "app/fmplay/status_view.h"

#include <cstdio>

namespace fmplay {
namespace {

constexpr char kGap[] = "  ";  // between fields, and before a field carried to the next line
constexpr int kGapWidth = 2;

std::string meterBar(uint8_t level, bool utf8) {
  const int n = level == 0xFF ? 0 : level;  // 0-15
  std::string s;
  for (int i = 0; i < 15; ++i) s += i < n ? (utf8 ? "\u2588" : "#") : (utf8 ? "\u00b7" : ".");
  return s;
}

// The length of the UTF-8 sequence starting at s[i], or 0 if none starts there validly.
size_t utf8Length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  size_t n = c < 0x80                 ? 1
             : c >= 0xC2 && c <= 0xDF ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms and surrogates are not characters.
  if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;
  if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;
  if (n == 4 && c == 0xF0 && b(i + 1) < 0x90) return 0;
  if (n == 4 && c == 0xF4 && b(i + 1) >= 0x90) return 0;
  return n;
}

// `field` cut to `columns`, the cut marked.
std::string shorten(const std::string& field, int columns, bool utf8) {
  if (displayWidth(field) <= columns) return field;
  std::string out;
  int width = 0;
  for (size_t i = 0; i < field.size() && width < columns - 1; ++width) {
    size_t n = 1;
    while (i + n < field.size() && (static_cast<uint8_t>(field[i + n]) & 0xC0) == 0x80) ++n;
    out.append(field, i, n);
    i += n;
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

std::string formatTime(uint64_t ns) {
  const uint64_t tenths = ns / 100000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return buf;
}

int displayWidth(const std::string& s) {
  int w = 0;
  for (char c : s) w += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return w;
}

std::string escapeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const size_t n = utf8Length(name, i);
    const uint8_t c = static_cast<uint8_t>(name[i]);
    const bool control =
        c < 0x20 || c == 0x7F || (n == 2 && c == 0xC2 && static_cast<uint8_t>(name[i + 1]) < 0xA0);
    if (n == 0 || control) {
      const size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<uint8_t>(name[i + k]));
        out += buf;
      }
      i += bytes;
      continue;
    }
    out.append(name, i, n);
    i += n;
  }
  return out;
}

std::string trackLine(const StatusView& v) {
  std::string line = "fmplay  ";
  if (v.tracks > 1) line += std::to_string(v.track) + "/" + std::to_string(v.tracks) + "  ";
  return line + escapeName(v.fileName);
}

std::vector<std::string> statusLines(const StatusView& v, bool utf8, int columns) {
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
  layOut({"position " + std::to_string(v.tick.orderPosition),
          "pattern " + std::to_string(v.tick.pattern), "row " + std::to_string(v.tick.row)},
         columns, lines);
  std::vector<std::string> state{formatTime(v.heardNs), "speed " + std::to_string(v.tick.speed),
                                 "loop " + std::to_string(v.tick.loops)};
  if (v.fading) state.push_back("fading");
  if (v.paused) state.push_back("paused");
  layOut(state, columns, lines);
  // Channels as the song notation numbers them.
  for (int c = 0; c < kMeterChannels; ++c)
    layOut({"channel " + std::to_string(c), meterBar(v.tick.meters[c], utf8)}, columns, lines);
  layOut({"keys: f fade", "space pause", "n next", "p previous", "q quit"}, columns, lines);
  return lines;
}

}  // namespace fmplay
