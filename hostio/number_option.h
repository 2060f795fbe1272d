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

}  // namespace hostio
