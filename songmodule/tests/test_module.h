// Small modules for the tests, built byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "songmodule/check.h"

namespace songmodule::test {

// `patterns` empty patterns; the order list plays pattern 0 and jumps back.
inline std::vector<uint8_t> makeModule(size_t patterns = 2) {
  std::vector<uint8_t> m(kHeadBytes + patterns * player::kPatternBytes, 0);
  for (size_t i = 1; i < player::kOrderEntries; ++i) m[player::kOrderListOffset + i] = 0xFF;
  return m;
}

inline void setOrder(std::vector<uint8_t>& m, std::initializer_list<uint8_t> entries) {
  size_t i = 0;
  for (uint8_t e : entries) m[player::kOrderListOffset + i++] = e;
}

inline uint8_t& noteAt(std::vector<uint8_t>& m, size_t pattern, size_t row, size_t channel) {
  return m[kHeadBytes + pattern * player::kPatternBytes + row * 18 + channel * 2];
}

}  // namespace songmodule::test
