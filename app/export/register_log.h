// The register log: a plain-text record of every OPL2 register write, one line each,
//   <virtual time in ns> <register, 2 hex digits> <value, 2 hex digits>\n
// in decimal and lowercase hex, for example "54925493 b0 32". Two runs of the same program
// give the same log byte for byte, so logs are compared with diff. opl2::parseNsLog reads
// them back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/export/register_write.h"

namespace exporters {

// Appends one line for the write to `out`.
void appendRegisterLogLine(std::string& out, const RegisterWrite& write);

class RegisterLogWriter {
 public:
  void add(uint64_t timeNs, uint8_t reg, uint8_t value) { add({timeNs, reg, value}); }
  void add(const RegisterWrite& write) { appendRegisterLogLine(text_, write); }

  const std::string& text() const { return text_; }

  // Writes the log to `path` (an output's temporary file, see hostio/output_set.h). On
  // failure, `error` gives the reason.
  bool save(const std::string& path, std::string& error) const;

 private:
  std::string text_;
};

}  // namespace exporters
