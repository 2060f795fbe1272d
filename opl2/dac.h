// The YM3014B step: the chip sends its 16-bit mix to the DAC as a 10-bit mantissa with a 3-bit
// exponent, so a value of magnitude 512 or more loses its low bits (rounding towards minus
// infinity): the exponent is the smallest of 0..6 with -512 <= (v >> e) <= 511, and the
// output (v >> e) << e. Values past 16 bits clip first.
#pragma once

#include <cstdint>

namespace opl2 {

// Written without branches so that the mix's loop of it vectorises: the exponent is the bit
// length of the magnitude >> 9, and (v >> e) << e is v with its low e bits clear, which the
// mask of ones below that bit length gives.
constexpr int16_t dacStep(int32_t v) {
  v = v > 32767 ? 32767 : v;
  v = v < -32768 ? -32768 : v;
  int32_t low = (v ^ (v >> 31)) >> 9;  // 0..63
  low |= low >> 1;
  low |= low >> 2;
  low |= low >> 3;
  return static_cast<int16_t>(v & ~low);
}

}  // namespace opl2
