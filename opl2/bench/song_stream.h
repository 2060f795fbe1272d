// A generated register stream that plays like the intro's song as the player drives the chip:
// nine patches of the kinds the song uses (FM with feedback up to 7, additive, all four
// waveforms, vibrato and tremolo, percussive EGT 0 envelopes that decay to silence while the
// key is held, sustained ones, fast and slow releases), about one key-on a tick, and every
// channel's frequency rewritten every tick (A0 and B0, with a fine-tune wobble), writes
// spaced as an ISA bus spaces them. Deterministic. Never writes at or past the end.
#pragma once

#include <cstdint>
#include <vector>

#include "opl2/reglog.h"

namespace opl2bench {

inline opl2::RegLog songStream(double seconds) {
  const double fs = 3579545.0 / 72.0;
  const uint64_t total = static_cast<uint64_t>(seconds * fs);
  opl2::RegLog log;
  uint64_t at = 0;
  auto put = [&](uint8_t reg, uint8_t value) {
    if (at >= total) return;
    log.writes.push_back({at, reg, value});
    at += (log.writes.size() % 3 == 0) ? 2 : 1;  // 36 us a write, as the player's writes land
  };
  static constexpr uint8_t kMod[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x10, 0x11, 0x12};
  // Per channel: 20/23, 40/43, 60/63, 80/83, E0/E3, C0.
  static constexpr uint8_t kPatch[9][11] = {
      {0x01, 0x21, 0x58, 0x04, 0xf5, 0xf4, 0x67, 0x37, 0x00, 0x00, 0x08},  // FB 4, percussive mod
      {0x61, 0x61, 0x1e, 0x10, 0x42, 0x52, 0x35, 0x25, 0x01, 0x00, 0x06},  // vibrato, half-sine mod
      {0x21, 0x21, 0x1e, 0x00, 0xf2, 0xf3, 0x45, 0x15, 0x00, 0x00, 0x01},  // additive
      {0x61, 0xe2, 0x24, 0x14, 0x43, 0x42, 0x45, 0x25, 0x00, 0x00, 0x0a},  // tremolo carrier, FB 5
      {0x62, 0x61, 0x10, 0x1c, 0xd3, 0xb2, 0x36, 0x16, 0x00, 0x00, 0x04},  // FB 2
      {0x17, 0x12, 0x1e, 0x0c, 0xf5, 0xf3, 0x85, 0x44, 0x00, 0x00, 0x00},  // percussive, KSR
      {0x21, 0x21, 0x20, 0x08, 0xf4, 0xf4, 0x17, 0x27, 0x02, 0x00, 0x02},  // abs-sine mod
      {0x01, 0x21, 0x1a, 0x04, 0xc5, 0xf3, 0x66, 0x36, 0x03, 0x00, 0x0e},  // pulse mod, FB 7
      {0x31, 0x01, 0x24, 0x10, 0xf6, 0xf8, 0x58, 0x4a, 0x00, 0x01, 0x0e}};  // FB 7, percussive
  static constexpr uint16_t kNotes[12] = {0x157, 0x16b, 0x181, 0x198, 0x1b0, 0x1ca,
                                          0x1e5, 0x202, 0x220, 0x241, 0x263, 0x287};
  put(0x01, 0x20);
  put(0x08, 0x40);
  put(0xbd, 0x00);
  for (int c = 0; c < 9; ++c) {
    const uint8_t m = kMod[c], k = static_cast<uint8_t>(m + 3);
    const uint8_t* p = kPatch[c];
    put(0x20 + m, p[0]);
    put(0x20 + k, p[1]);
    put(0x40 + m, p[2]);
    put(0x40 + k, p[3]);
    put(0x60 + m, p[4]);
    put(0x60 + k, p[5]);
    put(0x80 + m, p[6]);
    put(0x80 + k, p[7]);
    put(0xe0 + m, p[8]);
    put(0xe0 + k, p[9]);
    put(0xc0 + c, p[10]);
  }
  const double tickSamples = fs / 18.2065;
  uint32_t rng = 12345;
  uint16_t freq[9] = {};  // block << 10 | fnum
  bool keyed[9] = {};
  bool offNext[9] = {};
  for (uint64_t tick = 0;; ++tick) {
    const uint64_t tickAt = static_cast<uint64_t>(double(tick) * tickSamples);
    if (tickAt + 1000 >= total) break;
    if (at < tickAt) at = tickAt;
    const bool row = tick % 3 == 0;
    for (int c = 0; c < 9; ++c) {
      rng = rng * 1103515245u + 12345u;
      // A new note on about a third of the channels each row (about one key-on a tick), the
      // key released on the tick before.
      if (row && (tick == 0 || (rng >> 16) % 3 == 0)) {
        freq[c] = static_cast<uint16_t>(kNotes[(rng >> 20) % 12] | ((3 + (rng >> 24) % 3) << 10));
        keyed[c] = true;
      } else if (offNext[c]) {
        keyed[c] = false;
      }
      offNext[c] = !row && tick % 3 == 2 && ((rng >> 8) & 3) == 0;
      // Fine tune: the player adds a small wobble to the F-number every tick.
      const int wobble = static_cast<int>((tick + uint64_t(c)) % 5) - 2;
      const uint16_t f = static_cast<uint16_t>(freq[c] + wobble);
      put(0xa0 + c, f & 0xff);
      put(0xb0 + c, static_cast<uint8_t>((keyed[c] ? 0x20 : 0) | ((f >> 8) & 0x1f)));
    }
    if (tick % 4 == 1) {
      // A volume change on one channel's carrier now and then.
      const int c = static_cast<int>(tick / 4 % 9);
      put(0x40 + kMod[c] + 3, static_cast<uint8_t>(kPatch[c][3] + tick / 4 % 6));
    }
  }
  log.sampleCount = total;
  return log;
}

}  // namespace opl2bench
