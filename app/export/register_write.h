// One write of an OPL2 register as the exporters see it: when (virtual time from power-on, in
// nanoseconds), which register, which value.
#pragma once

#include <cstdint>

namespace exporters {

struct RegisterWrite {
  uint64_t timeNs;
  uint8_t reg;
  uint8_t value;
  bool operator==(const RegisterWrite&) const = default;
};

}  // namespace exporters
