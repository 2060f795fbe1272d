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

struct RegLog {
  std::vector<RegWrite> writes;
  uint64_t sampleCount = 0;
};

// Parses a whole log. On a fault returns false with `error` naming the line, for example
// "line 12: index goes backwards".
bool parseRegLog(std::string_view text, RegLog& log, std::string& error);

// Reads and parses the file at `path`; errors as parseRegLog, or "cannot read PATH".
bool readRegLog(const std::string& path, RegLog& log, std::string& error);

// Plays the log on `chip` (from its current state, taken as sample 0) and appends
// log.sampleCount samples to `out`.
void renderRegLog(const RegLog& log, Chip& chip, std::vector<int16_t>& out);

}  // namespace opl2
