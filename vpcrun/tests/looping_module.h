// The run core's tests' song: three positions of one empty 64-row pattern each at the default
// speed; the order goes 0, 1, 2, back to 1.
#pragma once

#include <cstdint>
#include <vector>

#include "player/module.h"

namespace vpcrun {

inline std::vector<uint8_t> loopingModule() {
  std::vector<uint8_t> m(player::kPatternDataOffset + 3 * player::kPatternBytes, 0);
  m[player::kOrderListOffset + 0] = 0;
  m[player::kOrderListOffset + 1] = 1;
  m[player::kOrderListOffset + 2] = 2;
  m[player::kOrderListOffset + 3] = 0x81;
  return m;
}

}  // namespace vpcrun
