/*
 * Turns register log text into timed writes and plays them on a chip. Both log forms go through
 * one line splitter, which hands each line's fields to a parser's callback and stops at the first
 * refusal, so an error names the line reached. Logs in nanoseconds are parsed to timed writes
 * first and then converted to sample indexes, after which both forms are the same RegLog.
 * Rendering relies on the writes being in ascending order, which the parsers enforce.
 */
#include "opl2/reglog.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace opl2 {
namespace {

// Any value a uint64_t holds, as the exporters write it.
bool parseDecimal(std::string_view s, uint64_t& v) {
  if (s.empty()) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a next digit 5
    // just fits (UINT64_MAX), while 6 lowers the limit to ...160 and is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  return true;
}

// Takes exactly two digits in either case, so "5" and "0x05" both fail; v is written only on
// success.
bool parseHexByte(std::string_view s, uint8_t& v) {
  if (s.size() != 2) return false;
  unsigned r = 0;
  for (char c : s) {
    r <<= 4;
    if (c >= '0' && c <= '9') r |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') r |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') r |= unsigned(c - 'A' + 10);
    else return false;
  }
  v = static_cast<uint8_t>(r);
  return true;
}

// The fields are views into the caller's text and hold only as long as it does. A blank line gives
// an empty vector.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> f;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) f.push_back(line.substr(i, j - i));
    i = j;
  }
  return f;
}

// Hands `take` the fields of each line in turn, counting lines from 1 in `lineNo`; stops at the
// first line that `take` refuses.
template <class Take>
bool eachLine(std::string_view text, size_t& lineNo, Take take) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    // Skips the newline, or passes the end of the text when there is none; a final newline
    // therefore adds no empty line.
    pos = eol + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!take(fields(line))) return false;
  }
  return true;
}

}  // namespace

// The log is cleared first, and after a fault it keeps the writes read up to there.
bool parseRegLog(std::string_view text, RegLog& log, std::string& error) {
  log = RegLog{};
  bool ended = false;
  size_t lineNo = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  const bool read = eachLine(text, lineNo, [&](const std::vector<std::string_view>& f) {
    if (f.empty()) return fail("empty line");
    if (ended) return fail("text after the end line");
    if (f[0] == "end") {
      uint64_t n = 0;
      if (f.size() != 2 || !parseDecimal(f[1], n)) return fail("expected \"end <sample_count>\"");
      // A write acts before its sample, so that sample must exist: a last write at 4 needs "end 5"
      // or more.
      if (!log.writes.empty() && log.writes.back().sample >= n)
        return fail("a write lies at or past the sample count");
      log.sampleCount = n;
      ended = true;
      return true;
    }
    RegWrite w{};
    if (f.size() != 3) return fail("expected \"<sample_index> <reg_hex> <value_hex>\"");
    if (!parseDecimal(f[0], w.sample))
      return fail("bad sample index \"" + std::string(f[0]) + "\"");
    if (!parseHexByte(f[1], w.reg)) return fail("bad register \"" + std::string(f[1]) + "\"");
    if (!parseHexByte(f[2], w.value)) return fail("bad value \"" + std::string(f[2]) + "\"");
    // Equal indexes are allowed and keep their order in the text.
    if (!log.writes.empty() && w.sample < log.writes.back().sample)
      return fail("sample index goes backwards");
    log.writes.push_back(w);
    return true;
  });
  if (!read) return false;
  if (!ended) {
    lineNo = lineNo + 1;
    return fail("missing \"end <sample_count>\" line");
  }
  return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

bool readRegLog(const std::string& path, RegLog& log, std::string& error) {
  std::string text;
  return readTextFile(path, text, error) && parseRegLog(text, log, error);
}

uint64_t sampleAtOrAfterNs(uint64_t ns) {
  // Adding kNum - 1 rounds the division up: 20114 ns gives sample 1, 20115 ns gives 2. The product
  // needs 128 bits, as it would overflow 64 after about 86 minutes.
  constexpr uint64_t kNum = uint64_t(kClocksPerSample) * 1000000000u;
  return static_cast<uint64_t>((static_cast<unsigned __int128>(ns) * kMasterClockHz + kNum - 1) /
                               kNum);
}

bool looksLikeNsRegLog(std::string_view text) {
  // An end line anywhere makes it a log counted in samples, even one with writes after it:
  // that fault is then said as such ("text after the end line").
  bool any = false, ended = false;
  size_t lineNo = 0;
  eachLine(text, lineNo, [&](const std::vector<std::string_view>& f) {
    any = any || !f.empty();
    // Compares only the first three letters, so a damaged "end100" still counts as an end line and
    // parseRegLog reports it.
    ended = ended || (!f.empty() && f[0].substr(0, 3) == "end");
    return !ended;
  });
  return any && !ended;
}

bool parseNsLog(std::string_view text, std::vector<TimedWrite>& writes, std::string& error) {
  writes.clear();
  size_t lineNo = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  return eachLine(text, lineNo, [&](const std::vector<std::string_view>& f) {
    if (f.empty()) return fail("empty line");
    if (f[0] == "end") return fail("an end line in a log timed in nanoseconds");
    if (f.size() != 3) return fail("expected \"<ns> <reg_hex> <value_hex>\"");
    TimedWrite w{};
    if (!parseDecimal(f[0], w.timeNs)) return fail("bad time \"" + std::string(f[0]) + "\"");
    if (!parseHexByte(f[1], w.reg)) return fail("bad register \"" + std::string(f[1]) + "\"");
    if (!parseHexByte(f[2], w.value)) return fail("bad value \"" + std::string(f[2]) + "\"");
    if (!writes.empty() && w.timeNs < writes.back().timeNs) return fail("time goes backwards");
    writes.push_back(w);
    return true;
  });
}

bool parseNsRegLog(std::string_view text, RegLog& log, std::string& error) {
  log = RegLog{};
  std::vector<TimedWrite> timed;
  if (!parseNsLog(text, timed, error)) return false;
  log.writes.reserve(timed.size());
  // Rounding up never reverses two times, so the writes stay sorted; several may land on one
  // sample.
  for (const TimedWrite& w : timed)
    log.writes.push_back({sampleAtOrAfterNs(w.timeNs), w.reg, w.value});
  log.sampleCount = log.writes.empty() ? 0 : log.writes.back().sample + 1;
  return true;
}

void renderRegLog(const RegLog& log, Chip& chip, std::vector<int16_t>& out) {
  const size_t base = out.size();
  out.resize(base + log.sampleCount);
  uint64_t at = 0;
  for (const RegWrite& w : log.writes) {
    if (w.sample >= log.sampleCount) break;  // a log built in code may run on past its end
    // Renders up to the write before applying it; writes on the same sample go in with nothing
    // rendered between. Writes at 0 and 100 with a count of 150 render 100 samples, then 50 below.
    if (w.sample > at) {
      chip.render(out.data() + base + at, w.sample - at);
      at = w.sample;
    }
    chip.write(w.reg, w.value);
  }
  if (log.sampleCount > at) chip.render(out.data() + base + at, log.sampleCount - at);
}

}  // namespace opl2
