// The register writes the player is expected to make, written out independently of its own
// tables so that a wrong table shows. Header-only: the whole-program test uses it without the
// rest of the fixture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

namespace player::test {

struct RegWrite {
  uint8_t reg;
  uint8_t value;
  bool operator==(const RegWrite&) const = default;
};

inline void PrintTo(const RegWrite& w, std::ostream* os) {
  char s[16];
  std::snprintf(s, sizeof s, "{%02X %02X}", w.reg, w.value);
  *os << s;
}

// Each channel's carrier and modulator operator offsets.
inline constexpr uint8_t kCarrier[9] = {0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};
inline constexpr uint8_t kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Silencing the chip: waveform select off, every key released, every release at its fastest.
inline std::vector<RegWrite> resetWrites() {
  std::vector<RegWrite> w = {{0x01, 0x00}};
  for (int ch = 0; ch < 9; ++ch) w.push_back({static_cast<uint8_t>(0xB0 + ch), 0x00});
  for (int base : {0x80, 0x88, 0x90})
    for (int op = 0; op < 6; ++op) w.push_back({static_cast<uint8_t>(base + op), 0xFF});
  return w;
}

// The twelve writes that program the instrument record `r` into channel `k`.
inline std::vector<RegWrite> instrumentWrites(int k, const uint8_t* r) {
  const uint8_t c = kCarrier[k], m = kModulator[k];
  return {{static_cast<uint8_t>(0xB0 + k), 0x00}, {static_cast<uint8_t>(0xC0 + k), r[8]},
          {static_cast<uint8_t>(0x20 + c), r[0]}, {static_cast<uint8_t>(0x20 + m), r[1]},
          {static_cast<uint8_t>(0x60 + c), r[4]}, {static_cast<uint8_t>(0x60 + m), r[5]},
          {static_cast<uint8_t>(0x80 + c), r[6]}, {static_cast<uint8_t>(0x80 + m), r[7]},
          {static_cast<uint8_t>(0xE0 + c), r[9]}, {static_cast<uint8_t>(0xE0 + m), r[10]},
          {static_cast<uint8_t>(0x40 + c), r[2]}, {static_cast<uint8_t>(0x40 + m), r[3]}};
}

// What starting a song writes after the reset: the global registers, then instrument k on
// channel k for every channel, the records read from `instrumentTable`.
inline std::vector<RegWrite> startWrites(const uint8_t* instrumentTable) {
  std::vector<RegWrite> w = resetWrites();
  w.insert(w.end(), {{0x01, 0x20}, {0x08, 0x40}, {0xBD, 0x00}});
  for (int k = 0; k < 9; ++k) {
    const std::vector<RegWrite> one = instrumentWrites(k, instrumentTable + k * 12);
    w.insert(w.end(), one.begin(), one.end());
  }
  return w;
}

}  // namespace player::test
