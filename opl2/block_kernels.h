// The block path's plain loops that the vector path also finishes its blocks with: the inputs
// of a modulator's feedback chain over a block, and a carrier over a block into the mix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opl2 {

// The feedback chains' inputs (block_path.cpp) for samples i..n-1 of a block: each sample's
// wave phase plus `base` in the low half, its attenuation att8[] in the high half, from phase
// `ph` moving by `step`. Returns the end phase.
inline uint32_t chainInputsFrom(uint32_t* in, uint32_t ph, uint32_t step, uint32_t base,
                                const uint16_t* att8, size_t i, size_t n) {
  for (; i < n; ++i) {
    in[i] = (((ph >> 9) & 0x3ff) + base) | uint32_t(att8[i]) << 16;
    ph += step;
  }
  return ph;
}

// One channel's carrier over samples i..n-1, into the mix with the modulator (additive) or
// modulated by it (FM). Late: the mix takes the carrier's output from the sample before, as
// for channels 6-8. A restart (at sample 0 only) plays sample 0 from the old phase.
template <bool kLate, bool kAdditive>
inline void carrierSamples(uint32_t& ph, int32_t& last, const uint16_t* wave, const int16_t* mod,
                           const uint16_t* att, bool restart, uint32_t step,
                           const int16_t* outTable, int32_t* mix, size_t i, size_t n) {
  for (; i < n; ++i) {
    const int32_t m = mod[i];
    const uint32_t idx = ((ph >> 9) + (kAdditive ? 0u : static_cast<uint32_t>(m))) & 0x3ff;
    ph = (i == 0 && restart) ? step : ph + step;
    const int32_t c = outTable[uint32_t(wave[idx]) + uint32_t(att[i])];
    mix[i] += (kAdditive ? m : 0) + (kLate ? last : c);
    last = c;
  }
}

}  // namespace opl2
