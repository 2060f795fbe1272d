// Text for the result files of the DOS test programs: a fixed buffer, filled until it is full.
#pragma once

#include <stdint.h>

namespace dos {

template <uint16_t Capacity>
struct TextLog {
  char text[Capacity];
  uint16_t length;

  void put(const char* s) {
    while (*s && length < Capacity) text[length++] = *s++;
  }
  void putDecimal(uint32_t n) {
    char digits[10];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n);
    while (k && length < Capacity) text[length++] = digits[--k];
  }
  void putHex(uint32_t n) {
    for (int shift = 28; shift >= 0; shift -= 4) {
      const char d[2] = {"0123456789abcdef"[(n >> shift) & 15], 0};
      put(d);
    }
  }
};

}  // namespace dos
