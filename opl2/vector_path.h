// The block path's carriers and chain inputs eight samples at a time, for processors with AVX2, and
// its carriers 32 at a time where they also have AVX-512 (wide_path.cpp). A carrier has no
// chain from sample to sample but its phase, so its table look-ups can be gathered (or, with
// AVX-512, permuted); the modulators' feedback chains stay in a plain loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opl2 {

// True where the processor has AVX2 and OPL2_NO_AVX2 is not set in the environment.
bool haveAvx2();

// chainInputsFrom (block_kernels.h) with AVX2.
uint32_t chainInputsAvx2(uint32_t* in, uint32_t ph, uint32_t step, uint32_t base,
                         const uint16_t* att8, size_t i, size_t n);

// dacStep (dac.h) of mix[0..n-1] into out[] with AVX2.
void dacStepsAvx2(int16_t* out, const int32_t* mix, size_t n);

// carrierSamples (block_kernels.h) over samples 0..n-1 with AVX2, for a carrier whose mix is
// late (channels 6-8) or not, additive or not.
void carrierSamplesAvx2(bool late, bool additive, uint32_t& ph, int32_t& last, const uint16_t* wave,
                        const int16_t* mod, const uint16_t* att, bool restart, uint32_t step,
                        const int16_t* outTable, int32_t* mix, size_t n);

// The longest block the block path works in.
constexpr size_t kBlockMax = 256;

// True where haveAvx2() is and the processor has AVX-512 (F, BW, VL) and BMI2, and
// OPL2_NO_AVX512 is not set in the environment (wide_path.cpp).
bool haveAvx512();

// The outputs of an operator with waveform `waveSel` over samples 0..n-1 (n <= kBlockMax) into
// `out`, from phase `ph` moving by `step` (a restart plays sample 0 from `ph` and moves on
// from 0), the modulator's outputs `mod` added to the wave phases where it is not null, at
// the attenuations `att8` (times 8, capped). Returns the end phase.
uint32_t operatorRunAvx512(int16_t* out, uint32_t ph, uint32_t step, bool restart,
                           const int16_t* mod, const uint16_t* att8, unsigned waveSel, size_t n);

// carrierSamples (block_kernels.h) over samples 0..n-1 with AVX-512.
void carrierSamplesAvx512(bool late, bool additive, uint32_t& ph, int32_t& last, unsigned waveSel,
                          const int16_t* mod, const uint16_t* att8, bool restart, uint32_t step,
                          int32_t* mix, size_t n);

}  // namespace opl2
