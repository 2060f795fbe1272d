// Register logs: "sample_index reg value" lines (decimal index, two-digit hex register and
// value) sorted by index, closed by "end sample_count". A write with index n acts before
// sample n. This is the golden cases' format and what opl2render reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "opl2/opl2.h"

namespace opl2 {

struct RegWrite {
  uint64_t sample;
  uint8_t reg;
  uint8_t value;
};

// A write timed in nanoseconds of virtual time from power-on, as the intro's and fmplay's
// register logs and the exporters keep them.
struct TimedWrite {
  uint64_t timeNs;
  uint8_t reg;
  uint8_t value;
  bool operator==(const TimedWrite&) const = default;
};

struct RegLog {
  std::vector<RegWrite> writes;
  uint64_t sampleCount = 0;
};

// Parses a whole log. On a fault returns false with `error` naming the line, for example
// "line 12: index goes backwards".
bool parseRegLog(std::string_view text, RegLog& log, std::string& error);

// Reads and parses the file at `path`; errors as parseRegLog, or "cannot read PATH".
bool readRegLog(const std::string& path, RegLog& log, std::string& error);

// Logs with times in nanoseconds, as the intro and fmplay write them (--opl-log):
// "<ns> <reg_hex> <value_hex>" lines sorted by time, no end line. Errors as parseRegLog.
bool parseNsLog(std::string_view text, std::vector<TimedWrite>& writes, std::string& error);

// The same log on the chip's samples: a write at time t acts from the first chip sample at or
// after t. The parsed log's sampleCount is the last write's sample + 1 (0 for no writes); a
// caller that wants a tail sets it afterwards.
bool parseNsRegLog(std::string_view text, RegLog& log, std::string& error);

// The first chip sample at or after `ns` nanoseconds: ceil(ns * 3579545 / (72 * 1e9)).
uint64_t sampleAtOrAfterNs(uint64_t ns);

// Which of the two forms a log text is in: a sample-index log has an end line (its last line,
// or a fault in it is said as one of that form), a nanosecond log none.
bool looksLikeNsRegLog(std::string_view text);

// Reads the file at `path` into `text`; false with "cannot read PATH".
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Plays the log on `chip` (from its current state, taken as sample 0) and appends
// log.sampleCount samples to `out`.
void renderRegLog(const RegLog& log, Chip& chip, std::vector<int16_t>& out);

}  // namespace opl2
