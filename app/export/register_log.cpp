/*
 * Formats register writes as text lines and saves the collected log in one go.
 */
#include "app/export/register_log.h"

#include <charconv>

#include "hostio/output_set.h"

namespace exporters {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void appendRegisterLogLine(std::string& out, const RegisterWrite& write) {
  // Room for the longest line: 20 digits of a 64-bit time plus 7 characters for the rest make 27.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, write.timeNs);
  (void)ec;  // a 64-bit number always fits
  *end++ = ' ';
  *end++ = kHex[write.reg >> 4];
  *end++ = kHex[write.reg & 15];
  *end++ = ' ';
  *end++ = kHex[write.value >> 4];
  *end++ = kHex[write.value & 15];
  *end++ = '\n';
  out.append(buf, end);
}

bool RegisterLogWriter::save(const std::string& path, std::string& error) const {
  return hostio::writeFile(path, text_.data(), text_.size(), error);
}

}  // namespace exporters
