// Where play goes in a module's order list, by the player's own rule for the next position.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

namespace songmodule {

// The 51 entries of a module's order list.
std::span<const uint8_t> orderListOf(std::span<const uint8_t> module);

// From position 0 until play comes back to a position it has entered before, by the order
// list alone (a pattern break or the end of a pattern leads to the next position alike). It
// ends within 51 positions whatever the entries; the checks (check.h) walk it to find faults.
struct OrderWalk {
  std::vector<uint8_t> positions;  // in the order play enters them, each once
  uint8_t loopTarget = 0;          // the position play returns to after the last one
};
OrderWalk walkOrder(std::span<const uint8_t> orderList);

// The patterns that play reaches through the order list of `module`.
std::bitset<128> reachablePatterns(std::span<const uint8_t> module);

}  // namespace songmodule
