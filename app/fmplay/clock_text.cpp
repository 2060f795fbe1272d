/*
 * Splits nanoseconds into minutes, seconds and decimals with whole-number arithmetic; minutes run
 * on past 59, as there is no hours field.
 */
#include "app/fmplay/clock_text.h"

#include <cstdio>

namespace fmplay {

std::string formatClock(uint64_t ns) {
  const uint64_t s = ns / 1000000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                static_cast<unsigned long long>(s % 60));
  return buf;
}

// Cuts, never rounds, so a running clock does not show a tenth before it is reached: 59.99 s gives
// 599 tenths, "0:59.9".
std::string formatTime(uint64_t ns) {
  const uint64_t tenths = ns / 100000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return buf;
}

std::string formatLength(uint64_t ns, int decimals) {
  uint64_t unit = 1000000000;
  for (int i = 0; i < decimals; ++i) unit /= 10;
  // Rounding comes before the split, so a carry reaches the minutes: 59.96 s at one decimal is 600
  // units, hence 60 s.
  const uint64_t units = (ns + unit / 2) / unit;
  const uint64_t perSecond = 1000000000 / unit;
  const uint64_t s = units / perSecond;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llu:%02llu.%0*llu", static_cast<unsigned long long>(s / 60),
                static_cast<unsigned long long>(s % 60), decimals,
                static_cast<unsigned long long>(units % perSecond));
  return buf;
}

}  // namespace fmplay
