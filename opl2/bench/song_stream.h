// A generated register stream that keeps all nine channels sounding, as a song played at the
// timer tick would: nine different patches, a note change on some channel every row, writes
// spaced as an ISA bus spaces them. Deterministic.
#pragma once

#include <cstdint>
#include <vector>

#include "opl2/reglog.h"

namespace opl2bench {

inline opl2::RegLog songStream(double seconds) {
  const double fs = 3579545.0 / 72.0;
  opl2::RegLog log;
  uint64_t at = 0;
  auto put = [&](uint8_t reg, uint8_t value) {
    log.writes.push_back({at, reg, value});
    at += (log.writes.size() % 3 == 0) ? 2 : 1;
  };
  static constexpr uint8_t kMod[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x10, 0x11, 0x12};
  // Per channel: 20/23, 40/43, 60/63, 80/83, E0/E3, C0.
  static constexpr uint8_t kPatch[9][11] = {
      {0x21, 0x21, 0x1c, 0x00, 0xf4, 0xf3, 0x32, 0x25, 0x00, 0x00, 0x0a},  // FM, FB 5
      {0x31, 0x21, 0x22, 0x04, 0xd2, 0xc4, 0x24, 0x34, 0x01, 0x00, 0x06},  // FM, half-sine mod
      {0xe1, 0xa1, 0x16, 0x02, 0xa3, 0x92, 0x15, 0x26, 0x00, 0x02, 0x01},  // additive, AM/VIB
      {0x22, 0x21, 0x1a, 0x00, 0xf2, 0xf2, 0x42, 0x43, 0x03, 0x00, 0x0c},  // FM, pulse mod
      {0x01, 0x21, 0x4f, 0x00, 0xf1, 0xd2, 0x53, 0x74, 0x00, 0x00, 0x06},  // FM, KSL
      {0x61, 0x21, 0x10, 0x08, 0x75, 0x84, 0x17, 0x15, 0x02, 0x01, 0x03},  // additive
      {0x32, 0x31, 0x20, 0x00, 0xc5, 0xa4, 0x34, 0x24, 0x00, 0x00, 0x0e},  // FM, FB 7
      {0x41, 0x61, 0x2a, 0x00, 0xe2, 0xf3, 0x22, 0x45, 0x01, 0x03, 0x02},  // FM
      {0x24, 0x22, 0x18, 0x04, 0xf6, 0xf5, 0x26, 0x35, 0x00, 0x00, 0x08}};  // FM, MULT 4
  static constexpr uint16_t kNotes[12] = {0x157, 0x16b, 0x181, 0x198, 0x1b0, 0x1ca,
                                          0x1e5, 0x202, 0x220, 0x241, 0x263, 0x287};
  put(0x01, 0x20);
  put(0x08, 0x40);
  put(0xbd, 0xc0);
  for (int c = 0; c < 9; ++c) {
    const uint8_t m = kMod[c], k = static_cast<uint8_t>(m + 3);
    const uint8_t* p = kPatch[c];
    put(0x20 + m, p[0]); put(0x20 + k, p[1]);
    put(0x40 + m, p[2]); put(0x40 + k, p[3]);
    put(0x60 + m, p[4]); put(0x60 + k, p[5]);
    put(0x80 + m, p[6]); put(0x80 + k, p[7]);
    put(0xe0 + m, p[8]); put(0xe0 + k, p[9]);
    put(0xc0 + c, p[10]);
  }
  const uint64_t total = static_cast<uint64_t>(seconds * fs);
  const double rowSamples = fs * 2.0 / 18.2065;  // a row every two timer ticks
  uint32_t rng = 12345;
  uint16_t freq[9] = {};
  const double tickSamples = rowSamples / 2;
  for (uint64_t row = 0;; ++row) {
    const uint64_t rowAt = static_cast<uint64_t>(row * rowSamples);
    if (rowAt + 2000 >= total) break;
    if (at < rowAt) at = rowAt;
    for (int c = 0; c < 9; ++c) {
      rng = rng * 1103515245u + 12345u;
      const bool newNote = row == 0 || ((rng >> 16) % 6) == 0;
      if (!newNote) continue;
      const int note = int((rng >> 20) % 12);
      const int block = 2 + int((rng >> 24) % 4) + (c < 3 ? 1 : 0);
      put(0xb0 + c, static_cast<uint8_t>(freq[c] >> 8));  // key off
      freq[c] = static_cast<uint16_t>(kNotes[note] | (block << 10));
      put(0xa0 + c, freq[c] & 0xff);
      put(0xb0 + c, static_cast<uint8_t>(0x20 | (freq[c] >> 8)));
    }
    // Every tick the player refreshes each channel's level and frequency (a fade, a fine
    // tune), as a module player does.
    for (int tick = 0; tick < 2; ++tick) {
      const uint64_t tickAt = rowAt + static_cast<uint64_t>(tick * tickSamples);
      if (at < tickAt) at = tickAt;
      for (int c = 0; c < 9; ++c) {
        put(0x40 + kMod[c] + 3, static_cast<uint8_t>(kPatch[c][3] + (row + c) % 3));
        put(0xa0 + c, freq[c] & 0xff);
      }
    }
  }
  log.sampleCount = total;
  return log;
}

}  // namespace opl2bench
