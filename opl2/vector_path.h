// The block path's carriers and phases eight samples at a time, for processors with AVX2. A
// carrier has no chain from sample to sample but its phase, so its table look-ups can be
// gathered; the modulators' feedback chains stay in the plain loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opl2 {

// True where the processor has AVX2 and OPL2_NO_AVX2 is not set in the environment.
bool haveAvx2();

// phaseRunFrom (block_kernels.h) with AVX2.
uint32_t phaseRunAvx2(uint16_t* idx, uint32_t ph, uint32_t step, uint32_t bias, size_t i, size_t n);

// carrierSamples (block_kernels.h) over samples 0..n-1 with AVX2, for a carrier whose mix is
// late (channels 6-8) or not, additive or not.
void carrierSamplesAvx2(bool late, bool additive, uint32_t& ph, int32_t& last, const uint16_t* wave,
                        const int16_t* mod, const uint16_t* att, bool restart, uint32_t step,
                        const int16_t* outTable, int32_t* mix, size_t n);

}  // namespace opl2
