#include "songmodule/order_walk.h"

#include "player/module.h"

namespace songmodule {

OrderWalk walkOrder(std::span<const uint8_t> module) {
  const uint8_t* order = module.data() + player::kOrderListOffset;
  OrderWalk walk;
  bool seen[player::kOrderEntries] = {};
  uint8_t pos = 0;
  while (!seen[pos]) {
    seen[pos] = true;
    walk.positions.push_back(pos);
    pos = player::nextOrderPosition(order, pos);
  }
  walk.loopTarget = pos;
  return walk;
}

std::bitset<128> reachablePatterns(std::span<const uint8_t> module) {
  const uint8_t* order = module.data() + player::kOrderListOffset;
  std::bitset<128> reached;
  for (uint8_t pos : walkOrder(module).positions)
    if (!player::isJump(order[pos])) reached.set(order[pos]);
  return reached;
}

}  // namespace songmodule
