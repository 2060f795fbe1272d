// A module file as it is found: the module's bytes, perhaps followed by a SAUCE metadata
// record (128 bytes at the very end, "SAUCE00" first, with an optional comment block
// "COMNT" + 64-byte lines just before it and an optional 0x1A end-of-file byte before that),
// or by padding (to a 128-byte block, say). The record is taken off and read; other trailing
// bytes fewer than a pattern are left off with a warning; then the module is checked. A
// module's own last bytes may look like a record: where reading them as one breaks a module
// that the file's plain bytes hold, the plain reading wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hostio/input_file.h"
#include "songmodule/check.h"

namespace songmodule {

// Larger files are refused before they are read whole: no module needs so much (with the
// order list's 128 pattern numbers, 149,043 bytes hold every pattern play can name).
constexpr size_t kMaxFileBytes = 1 << 20;

// How every front end reads a module file (hostio::readInputFile): bounded by kMaxFileBytes,
// a larger file refused in the words of tooLargeFault.
extern const hostio::InputLimit kModuleFileLimit;

// The SAUCE record's texts, trailing spaces and NULs taken off; bytes outside printable
// ASCII are shown as '?'.
struct Sauce {
  std::string title;
  std::string author;
  std::string group;
  std::string date;  // "YYYY-MM-DD" when the record's date is eight digits, else as written
  std::vector<std::string> comments;

  // The texts as a display shows them, leaving out what is empty: "\"Title\"", "by Author",
  // "(Group)", "YYYY-MM-DD".
  std::vector<std::string> fields() const;
  // "Title" by Author (Group), YYYY-MM-DD: the fields in one line; "" when all are empty.
  std::string summary() const;
};

struct ModuleFile {
  size_t moduleBytes = 0;  // the module is the file's first moduleBytes bytes
  std::optional<Sauce> sauce;
  size_t ignoredBytes = 0;     // trailing bytes that were neither SAUCE nor module
  std::optional<Fault> fault;  // the file is refused
  // One line about the ignored bytes, or "" when there are none.
  std::string warning() const;
};

// Takes a whole file's bytes apart and checks the module in them.
ModuleFile readModuleFile(std::span<const uint8_t> bytes);

// The fault for a file of `size` bytes over kMaxFileBytes; with `atLeast` a reader that
// stopped at the limit, which knows no more than that the file is larger.
Fault tooLargeFault(uint64_t size, bool atLeast = false);

}  // namespace songmodule
