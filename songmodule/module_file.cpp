#include "songmodule/module_file.h"

#include <cstring>

namespace songmodule {
namespace {

constexpr size_t kSauceBytes = 128;
constexpr size_t kCommentLineBytes = 64;
constexpr size_t kCommentIdBytes = 5;  // "COMNT"
constexpr uint8_t kEndOfFile = 0x1A;

// Offsets in the record.
constexpr size_t kTitle = 7, kTitleBytes = 35;
constexpr size_t kAuthor = 42, kAuthorBytes = 20;
constexpr size_t kGroup = 62, kGroupBytes = 20;
constexpr size_t kDate = 82, kDateBytes = 8;
constexpr size_t kCommentCount = 104;

std::string text(const uint8_t* field, size_t bytes) {
  std::string s;
  for (size_t i = 0; i < bytes; ++i)
    s += field[i] >= 0x20 && field[i] < 0x7F ? char(field[i]) : '?';
  // Fields are padded with spaces, or by some writers with NULs.
  size_t end = bytes;
  while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == 0)) --end;
  s.resize(end);
  return s;
}

std::string dateText(const uint8_t* field) {
  const std::string raw = text(field, kDateBytes);
  for (char c : raw)
    if (c < '0' || c > '9') return raw;
  if (raw.size() != kDateBytes) return raw;
  return raw.substr(0, 4) + "-" + raw.substr(4, 2) + "-" + raw.substr(6, 2);
}

// Takes the SAUCE record (and its comment block and end-of-file byte) off the end of
// bytes[0, size); returns the record's texts and shortens `size`.
std::optional<Sauce> takeSauce(std::span<const uint8_t> bytes, size_t& size) {
  if (size < kSauceBytes) return std::nullopt;
  const uint8_t* r = bytes.data() + size - kSauceBytes;
  if (std::memcmp(r, "SAUCE00", 7) != 0) return std::nullopt;
  Sauce s;
  s.title = text(r + kTitle, kTitleBytes);
  s.author = text(r + kAuthor, kAuthorBytes);
  s.group = text(r + kGroup, kGroupBytes);
  s.date = dateText(r + kDate);
  size -= kSauceBytes;
  // The comment block counts only where the record says it is; otherwise its bytes are just
  // trailing bytes.
  const size_t lines = r[kCommentCount];
  const size_t block = kCommentIdBytes + lines * kCommentLineBytes;
  if (lines > 0 && size >= block &&
      std::memcmp(bytes.data() + size - block, "COMNT", kCommentIdBytes) == 0) {
    const uint8_t* line = bytes.data() + size - block + kCommentIdBytes;
    for (size_t i = 0; i < lines; ++i, line += kCommentLineBytes)
      s.comments.push_back(text(line, kCommentLineBytes));
    size -= block;
  }
  if (size > 0 && bytes[size - 1] == kEndOfFile) --size;
  return s;
}

}  // namespace

std::string Sauce::summary() const {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
  if (!title.empty()) add("\"" + title + "\"");
  if (!author.empty()) add("by " + author);
  if (!group.empty()) add("(" + group + ")");
  if (!date.empty()) s += (s.empty() ? "" : ", ") + date;
  return s;
}

std::string ModuleFile::warning() const {
  if (ignoredBytes == 0) return {};
  const size_t patterns = patternCount(moduleBytes);
  return "ignoring the last " + std::to_string(ignoredBytes) +
         (ignoredBytes == 1 ? " byte" : " bytes") + ", fewer than a pattern, after the module's " +
         std::to_string(patterns) + (patterns == 1 ? " pattern" : " patterns");
}

Fault tooLargeFault(const std::string& size) {
  return {{},
          "the file has " + size + " bytes, more than the " + std::to_string(kMaxFileBytes) +
              " a module file may have (a module with every pattern the order list can "
              "name has 149043)"};
}

namespace {
std::string tooLargeText(const std::string& size) { return tooLargeFault(size).text(); }
}  // namespace

const hostio::InputLimit kModuleFileLimit{kMaxFileBytes, "a module file", &tooLargeText};

ModuleFile readModuleFile(std::span<const uint8_t> bytes) {
  ModuleFile f;
  if (bytes.size() > kMaxFileBytes) {
    f.fault = tooLargeFault(std::to_string(bytes.size()));
    return f;
  }
  size_t size = bytes.size();
  f.sauce = takeSauce(bytes, size);
  if (size < kSmallestModule) {
    f.fault = Fault{{},
                    "the file has " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                        (f.sauce ? " besides its SAUCE record" : "") +
                        ", too few for a module: a module has 1587 + 1152 * k bytes for k "
                        "patterns, k at least 1, so 2739 at the least"};
    return f;
  }
  f.ignoredBytes = (size - kHeadBytes) % player::kPatternBytes;
  f.moduleBytes = size - f.ignoredBytes;
  f.fault = firstFault(bytes.first(f.moduleBytes));
  return f;
}

}  // namespace songmodule
