#include "app/export/register_log.h"

#include <charconv>

#include "app/export/output_file.h"

namespace exporters {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two lowercase hex digits at `p`, or -1.
int hexByte(std::string_view s, size_t p) {
  if (p + 2 > s.size()) return -1;
  const int hi = hexDigit(s[p]);
  const int lo = hexDigit(s[p + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

void appendRegisterLogLine(std::string& out, const RegisterWrite& write) {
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
  return writeWholeFile(path, text_.data(), text_.size(), error);
}

std::optional<std::vector<RegisterWrite>> parseRegisterLog(std::string_view text,
                                                           size_t* badLine) {
  std::vector<RegisterWrite> writes;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {  // every line ends in a newline
      if (badLine) *badLine = lineNo;
      return std::nullopt;
    }
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    RegisterWrite w{};
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), w.timeNs);
    const size_t at = static_cast<size_t>(p - line.data());
    const int reg = hexByte(line, at + 1);
    const int value = hexByte(line, at + 4);
    if (ec != std::errc() || at == 0 || line.size() != at + 6 || line[at] != ' ' ||
        line[at + 3] != ' ' || reg < 0 || value < 0) {
      if (badLine) *badLine = lineNo;
      return std::nullopt;
    }
    w.reg = static_cast<uint8_t>(reg);
    w.value = static_cast<uint8_t>(value);
    writes.push_back(w);
  }
  return writes;
}

}  // namespace exporters
