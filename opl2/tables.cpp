#include "opl2/tables.h"

#include <cmath>

namespace opl2 {
namespace {

// Extra envelope steps of the fast rates (48-59), by rate low bits and the counter's low bits.
constexpr uint8_t kFastStep[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

}  // namespace

Tables buildTables() {
  Tables r{};
  uint16_t logSin[256];
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * M_PI / 512.0);
    logSin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
    const int e = static_cast<int>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    r.exp2[i ^ 0xff] = static_cast<uint16_t>((e + 1024) << 1);
  }
  for (int p = 0; p < 1024; ++p) {
    const uint16_t mirrored = logSin[(p & 0x100) ? ((p & 0xff) ^ 0xff) : (p & 0xff)];
    const bool second = p & 0x200;
    r.wave[0][p] = static_cast<uint16_t>(mirrored + (second ? kNegative : 0));
    r.wave[1][p] = second ? kSilentLevel : mirrored;
    r.wave[2][p] = mirrored;
    r.wave[3][p] = (p & 0x100) ? kSilentLevel : logSin[p & 0xff];
  }
  for (uint32_t v = 0; v < kOutSize; ++v) {
    const uint32_t level = v >= kNegative ? v - kNegative : v;
    const int mag = r.exp2[level & 0xff] >> (level >> 8);
    r.out[v] = static_cast<int16_t>(v >= kNegative ? ~mag : mag);
  }
  for (int odd = 0; odd < 2; ++odd)
    for (int add = 0; add < 14; ++add)
      for (int low = 0; low < 4; ++low)
        for (int rate = 0; rate < kNoRate; ++rate) {
          int hi = rate >> 2, lo = rate & 3;
          if (hi >= 15) lo = 0;  // rates 60-63 all run at the same, fastest speed
          int sh = 0;
          if (hi < 12) {
            // The slow rates step on odd samples only, where the counter's lowest set bit
            // lies at the place the rate picks (one sample in 2^(13 - hi), more with lo).
            if (odd) {
              if (hi + add == 12) sh = 1;
              else if (hi + add == 13) sh = (lo >> 1) & 1;
              else if (hi + add == 14) sh = lo & 1;
            }
          } else {
            sh = (hi & 3) + kFastStep[lo][low];
            if (sh & 4) sh = 4;
            if (!sh) sh = odd;
          }
          r.shift[odd][add][low][rate] = static_cast<uint8_t>(sh);
        }
  return r;
}

ChainWaves buildChainWaves(const Tables& t) {
  ChainWaves r{};
  for (int w = 0; w < 4; ++w)
    for (uint32_t k = 0; k < kChainWaveSize; ++k)
      r.wave[w][k] = t.wave[w][(k - kChainWaveZero) & 0x3ff];
  return r;
}

}  // namespace opl2
