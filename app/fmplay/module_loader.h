// Loading a song module with checks, so that the player (which trusts its module and reads it
// in place) only ever sees a module that keeps every limit it relies on:
//   - the size is 1587 + 1152 * k bytes with k >= 1 patterns;
//   - position 0 and every jump's target hold a pattern number (play arrives there without
//     testing for a jump);
//   - every pattern that play reaches in the order list is below k;
//   - play meets a jump before it would run past position 50 (the list has no end of its own);
//   - every note byte is 0, 1 to 97, 127 or 128.
// The first fault found is reported with its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fmplay {

constexpr size_t kModuleHeadBytes = 1587;  // instruments and order list
constexpr size_t kPatternBytes = 1152;
constexpr size_t kOrderEntries = 51;
// Larger files are refused before they are read whole: no module needs so much (with the
// order list's 128 pattern numbers, 149,043 bytes hold every pattern play can name).
constexpr size_t kMaxFileBytes = 1 << 20;

// The fault in `module`, as "<place>: <what is wrong>", or nothing if it keeps every limit.
std::optional<std::string> findModuleFault(std::span<const uint8_t> module);

// Where play goes in the order list, from position 0 until it comes back to a position it has
// played before. Only for modules that findModuleFault accepts.
struct OrderWalk {
  std::vector<uint8_t> positions;  // in the order play enters them, each once
  uint8_t loopTarget = 0;          // the position play returns to after the last one
};
OrderWalk walkOrderList(std::span<const uint8_t> module);

struct LoadedModule {
  std::vector<uint8_t> bytes;
  size_t patternCount() const { return (bytes.size() - kModuleHeadBytes) / kPatternBytes; }
};

// Reads and checks the file at `path`. On a fault, `error` is "<path>: <fault>" and nothing is
// returned.
std::optional<LoadedModule> loadModuleFile(const std::string& path, std::string& error);

}  // namespace fmplay
