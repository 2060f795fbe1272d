/*
 * Follows the order list through player::nextOrderPosition and collects the positions, and from
 * them the patterns, that play enters.
 */
#include "songmodule/order_walk.h"

#include "player/module.h"

namespace songmodule {

std::span<const uint8_t> orderListOf(std::span<const uint8_t> module) {
  return module.subspan(player::kOrderListOffset, player::kOrderEntries);
}

OrderWalk walkOrder(std::span<const uint8_t> orderList) {
  const uint8_t* order = orderList.data();
  OrderWalk walk;
  bool seen[player::kOrderEntries] = {};
  uint8_t pos = 0;
  while (!seen[pos]) {
    seen[pos] = true;
    walk.positions.push_back(pos);
    pos = player::nextOrderPosition(order, pos);
  }
  // This is the first position met twice: entries 0, 0, 0, 0x81 visit 0, 1, 2 and leave 1 here.
  walk.loopTarget = pos;
  return walk;
}

std::bitset<128> reachablePatterns(std::span<const uint8_t> module) {
  const std::span<const uint8_t> order = orderListOf(module);
  std::bitset<128> reached;
  // Jump entries must be skipped: set() throws for 128 and up.
  for (uint8_t pos : walkOrder(order).positions)
    if (!player::isJump(order[pos])) reached.set(order[pos]);
  return reached;
}

}  // namespace songmodule
