#include "songmodule/module_file.h"

#include <cstring>
#include <utility>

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

// Takes the SAUCE record (and, with `comments`, its comment block) and the end-of-file byte
// before them off the end of bytes[0, size); returns the record's texts and shortens `size`.
std::optional<Sauce> takeSauce(std::span<const uint8_t> bytes, size_t& size, bool comments) {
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
  if (comments && lines > 0 && size >= block &&
      std::memcmp(bytes.data() + size - block, "COMNT", kCommentIdBytes) == 0) {
    const uint8_t* line = bytes.data() + size - block + kCommentIdBytes;
    for (size_t i = 0; i < lines; ++i, line += kCommentLineBytes)
      s.comments.push_back(text(line, kCommentLineBytes));
    size -= block;
  }
  if (size > 0 && bytes[size - 1] == kEndOfFile) --size;
  return s;
}

// The file read one way: the module is bytes[0, size), whatever follows it is taken off.
ModuleFile readAs(std::span<const uint8_t> bytes, size_t size, std::optional<Sauce> sauce) {
  ModuleFile f;
  f.sauce = std::move(sauce);
  if (size < kSmallestModule) {
    f.fault = Fault{{},
                    "the file has " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                        (f.sauce ? " besides its SAUCE record" : "") +
                        ", too few for a module: " + moduleSizeRule() + ", so " +
                        std::to_string(kSmallestModule) + " at the least"};
    return f;
  }
  f.ignoredBytes = (size - kHeadBytes) % player::kPatternBytes;
  f.moduleBytes = size - f.ignoredBytes;
  f.fault = firstFault(bytes.first(f.moduleBytes));
  return f;
}

}  // namespace

std::vector<std::string> Sauce::fields() const {
  std::vector<std::string> all;
  if (!title.empty()) all.push_back("\"" + title + "\"");
  if (!author.empty()) all.push_back("by " + author);
  if (!group.empty()) all.push_back("(" + group + ")");
  if (!date.empty()) all.push_back(date);
  return all;
}

std::string Sauce::summary() const {
  const std::vector<std::string> all = fields();
  std::string s;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) s += !date.empty() && i + 1 == all.size() ? ", " : " ";  // the date after a comma
    s += all[i];
  }
  return s;
}

std::string ModuleFile::warning() const {
  if (ignoredBytes == 0) return {};
  const size_t patterns = patternCount(moduleBytes);
  return "ignoring the last " + std::to_string(ignoredBytes) +
         (ignoredBytes == 1 ? " byte" : " bytes") + ", fewer than a pattern, after the module's " +
         std::to_string(patterns) + (patterns == 1 ? " pattern" : " patterns");
}

Fault tooLargeFault(uint64_t size, bool atLeast) {
  const std::string most = std::to_string(kMaxFileBytes);
  return {{},
          (atLeast ? "the file has more than the " + most + " bytes a module file may have"
                   : "the file has " + std::to_string(size) + " bytes, more than the " + most +
                         " a module file may have") +
              " (a module with every pattern the order list can name has " +
              std::to_string(moduleSize(player::kNameablePatterns)) + ")"};
}

namespace {
std::string tooLargeText(uint64_t size, bool atLeast) {
  return tooLargeFault(size, atLeast).text();
}
}  // namespace

const hostio::InputLimit kModuleFileLimit{kMaxFileBytes, "a module file", &tooLargeText};

ModuleFile readModuleFile(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxFileBytes) {
    ModuleFile f;
    f.fault = tooLargeFault(bytes.size());
    return f;
  }
  // "SAUCE00" and "COMNT" are valid note and effect bytes, so a module may end in what looks
  // like a record, or hold "COMNT" where a record's comment count points. The readings are
  // tried in turn and the first that gives a sound module wins: the record with its comment
  // block, the record alone, the file as it is. A file that is exactly a module's size is
  // read as it is first: no record with its extras makes a whole number of patterns.
  const size_t size = bytes.size();
  std::vector<ModuleFile> readings;
  const auto tryPlain = [&] { readings.push_back(readAs(bytes, size, std::nullopt)); };
  if (isModuleSize(size)) tryPlain();
  for (const bool comments : {true, false}) {
    size_t rest = size;
    if (auto sauce = takeSauce(bytes, rest, comments)) {
      // Without comments the reading differs only when the record counts some.
      if (!comments && !readings.empty() && readings.back().sauce &&
          readings.back().sauce->comments.empty())
        continue;
      readings.push_back(readAs(bytes, rest, std::move(sauce)));
    }
  }
  if (!isModuleSize(size)) tryPlain();
  for (ModuleFile& f : readings)
    if (!f.fault) return std::move(f);
  return std::move(readings.front());  // none is sound: the fault of the likeliest reading
}

}  // namespace songmodule
