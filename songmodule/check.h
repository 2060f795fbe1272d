// The limits a song module must keep for the player, which trusts its module:
//   - the size is 1587 + 1152 * k bytes with k >= 1 patterns;
//   - position 0 and every jump's target hold a pattern number (play arrives there without
//     testing for a jump);
//   - every pattern that play reaches in the order list is below k;
//   - play meets a jump before it would run past position 50 (the list has no end of its own);
//   - every note byte, in every pattern, is 0, 1 to 97, 127 or 128.
// Each fault comes with its place, so that a front end can point at it (a file offset, a line
// of notation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/module.h"

namespace songmodule {

// The layout is the player's (player/module.h); these are its sizes as the host counts them.
constexpr size_t kHeadBytes = player::kPatternDataOffset;  // instrument records, order list
constexpr size_t kSmallestModule = kHeadBytes + player::kPatternBytes;

// The bytes of a module of `patterns` patterns.
constexpr size_t moduleSize(size_t patterns) {
  return kHeadBytes + patterns * player::kPatternBytes;
}
// True for 1587 + 1152 * k bytes, k >= 1.
bool isModuleSize(size_t bytes);
// The size rule in words, for messages: "a module has 1587 + 1152 * k bytes for k patterns,
// k at least 1".
std::string moduleSizeRule();
// Whole patterns in a module of `bytes` bytes (0 below one).
size_t patternCount(size_t bytes);

struct Place {
  enum class Kind { kModule, kOrderPosition, kEvent } kind = Kind::kModule;
  int position = 0;                       // kOrderPosition
  int pattern = 0, row = 0, channel = 0;  // kEvent
  std::string text() const;  // "order position 4", "pattern 3, row 17, channel 5", or ""
};

struct Fault {
  Place place;
  std::string what;
  std::string text() const;  // "<place>: <what>", or just what for the module as a whole
};

// The faults of an order list, in the order play meets them, for a module of `patterns`
// patterns. Play is followed from position 0; after a fault that ends the walk (a jump where a
// pattern must be, the end of the list) nothing further is reported.
std::vector<Fault> orderFaults(std::span<const uint8_t> order, size_t patterns);

// Every fault of `module`: its size, then its order list, then its note bytes.
std::vector<Fault> moduleFaults(std::span<const uint8_t> module);
// The first of them, or nothing for a module the player can play.
std::optional<Fault> firstFault(std::span<const uint8_t> module);

// The message for a size that is no module size (`size` as it is to be shown).
std::string sizeFault(const std::string& size);

}  // namespace songmodule
