// Where play goes in a module's order list, by the player's own rule for the next position.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

namespace songmodule {

// From position 0 until play comes back to a position it has entered before. Meaningful for
// modules that pass the checks (check.h); for others it still ends, within 51 positions.
struct OrderWalk {
  std::vector<uint8_t> positions;  // in the order play enters them, each once
  uint8_t loopTarget = 0;          // the position play returns to after the last one
};
OrderWalk walkOrder(std::span<const uint8_t> module);

// The patterns that play reaches through the order list.
std::bitset<128> reachablePatterns(std::span<const uint8_t> module);

}  // namespace songmodule
