// Numbers given as option values, read strictly: the whole text a decimal number, finite
// (no nan, no inf), within the option's range, and a whole number where one is meant
// ("--loops 1.5" is refused, not cut to 1). The message names the option and the range.
#pragma once

#include <cstdint>
#include <string>

namespace hostio {

bool parseDecimal(const std::string& option, const std::string& text, double min, double max,
                  double& out, std::string& error);
bool parseWhole(const std::string& option, const std::string& text, uint64_t min, uint64_t max,
                uint64_t& out, std::string& error);

// The rate of an audio file a program writes, the same for every program: "native" (the
// chip's own, `out` 0) or a whole number of hertz from kLowestRate to kHighestRate.
constexpr uint32_t kLowestRate = 8000;
constexpr uint32_t kHighestRate = 192000;
bool parseRate(const std::string& option, const std::string& text, uint32_t& out,
               std::string& error);

}  // namespace hostio
