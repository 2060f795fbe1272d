/*
 * Turns option text into numbers, checking the characters before the C library converts them,
 * since strtod and strtoull accept more than is wanted here. A refused value leaves out unchanged
 * and sets error; parseRate() builds on parseWhole().
 */
#include "hostio/number_option.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hostio {
namespace {

std::string shown(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// "5." and ".5" pass; an empty text or a lone point has no digit and fails.
bool plainDecimal(const std::string& text) {
  // Digits with at most one point; no sign, exponent, hex, spaces or words such as "nan".
  bool digit = false, point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else return false;
  }
  return digit;
}

}  // namespace

bool parseDecimal(const std::string& option, const std::string& text, double min, double max,
                  double& out, std::string& error) {
  // strtod reports an out-of-range value through errno, so an older error must be cleared first.
  errno = 0;
  // NaN carries a refused text into the same failure branch as a value out of range.
  const double v = plainDecimal(text) ? std::strtod(text.c_str(), nullptr) : std::nan("");
  if (!std::isfinite(v) || errno || v < min || v > max) {
    error = option + ": " + (text.empty() ? "an empty value" : text) + " is not a number from " +
            shown(min) + " to " + shown(max);
    return false;
  }
  out = v;
  return true;
}

bool parseWhole(const std::string& option, const std::string& text, uint64_t min, uint64_t max,
                uint64_t& out, std::string& error) {
  // Nineteen digits always fit in 64 bits, so strtoull cannot overflow; leading zeros count
  // towards the nineteen.
  bool digits = !text.empty() && text.size() <= 19;
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  const uint64_t v = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  if (!digits || v < min || v > max) {
    error = option + ": " + (text.empty() ? "an empty value" : text) +
            " is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  out = v;
  return true;
}

bool parseRate(const std::string& option, const std::string& text, uint32_t& out,
               std::string& error) {
  if (text == "native") {
    // No rate in hertz can be mistaken for this 0, as the lowest accepted is 8000.
    out = 0;
    return true;
  }
  uint64_t rate = 0;
  if (!parseWhole(option, text, kLowestRate, kHighestRate, rate, error)) {
    error += ", nor native";
    return false;
  }
  out = static_cast<uint32_t>(rate);
  return true;
}

}  // namespace hostio
