/*
 * Mixes carriers, packs wave positions with attenuations and rounds the mix to DAC steps, eight
 * samples per turn, and leaves the remainder to the scalar kernels. Phase and last output pass in
 * and out, so the vector loop can hand over to the scalar tail and one block to the next. Other
 * targets get the same entry points over scalar loops. haveAvx2 must be true before the AVX2
 * versions run.
 */
#include "opl2/vector_path.h"

#include <cstdlib>

#include "opl2/block_kernels.h"
#include "opl2/dac.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace opl2 {
namespace {

// The gathers read 32 bits where the tables hold 16: the two bytes past a table's last entry
// still lie in Tables, and are masked off.
template <bool kLate, bool kAdditive>
__attribute__((target("avx2"))) void carrierAvx2(uint32_t& ph, int32_t& last, const uint16_t* wave,
                                                 const int16_t* mod, const uint16_t* att,
                                                 bool restart, uint32_t step,
                                                 const int16_t* outTable, int32_t* mix, size_t n) {
  size_t i = 0;
  // A restart breaks the even phase spacing the lanes rely on, so the scalar kernel plays that
  // sample and leaves ph and last ready for sample 1.
  if (restart && n) {
    carrierSamples<kLate, kAdditive>(ph, last, wave, mod, att, true, step, outTable, mix, 0, 1);
    i = 1;
  }
  // Lane k runs k steps ahead: a step of 1000 gives offsets 0 to 7000 and a stride of 8000 per
  // group.
  const __m256i lanes = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(step)),
                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int>(step * 8));
  const __m256i mask10 = _mm256_set1_epi32(0x3ff), mask16 = _mm256_set1_epi32(0xffff);
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const int* waveBase = reinterpret_cast<const int*>(wave);
  const int* outBase = reinterpret_cast<const int*>(outTable);
  __m256i phv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(ph)), lanes);
  __m256i carried = _mm256_set1_epi32(last);  // lane 0: the output before this group
  for (; i + 8 <= n; i += 8) {
    const __m256i m =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mod + i)));
    __m256i idx = _mm256_srli_epi32(phv, 9);
    // The modulator may push the position below 0 or past 1023; the mask then wraps it round the
    // wave, so 1020 + 10 reads entry 6 and -1 reads entry 1023.
    if (!kAdditive) idx = _mm256_add_epi32(idx, m);
    idx = _mm256_and_si256(idx, mask10);
    const __m256i w = _mm256_and_si256(_mm256_i32gather_epi32(waveBase, idx, 2), mask16);
    const __m256i a =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(att + i)));
    const __m256i raw = _mm256_i32gather_epi32(outBase, _mm256_add_epi32(w, a), 2);
    // Shifting up and back drops the neighbouring entry and extends the sign: 0x1234fffe becomes
    // -2.
    const __m256i c = _mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 16);
    __m256i sum = c;
    if (kLate) {
      // With outputs 10 to 17 and 9 before them, the rotation gives 17, then 10 to 16. The blend
      // puts 9 in lane 0, and the 17 is carried to the next group.
      const __m256i rotated = _mm256_permutevar8x32_epi32(c, rotate);
      sum = _mm256_blend_epi32(rotated, carried, 0x01);
      carried = rotated;
    }
    // The modulator goes in undelayed, even when the carrier is a sample late.
    if (kAdditive) sum = _mm256_add_epi32(sum, m);
    __m256i* mx = reinterpret_cast<__m256i*>(mix + i);
    _mm256_storeu_si256(mx, _mm256_add_epi32(_mm256_loadu_si256(mx), sum));
    phv = _mm256_add_epi32(phv, step8);
    last = static_cast<int16_t>(_mm256_extract_epi32(c, 7));
  }
  ph = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(phv)));
  carrierSamples<kLate, kAdditive>(ph, last, wave, mod, att, false, step, outTable, mix, i, n);
}

}  // namespace

bool haveAvx2() {
  // Worked out on the first call and kept, so a later change to the environment has no effect.
  static const bool yes = !std::getenv("OPL2_NO_AVX2") && __builtin_cpu_supports("avx2");
  return yes;
}

__attribute__((target("avx2"))) uint32_t chainInputsAvx2(uint32_t* in, uint32_t ph, uint32_t step,
                                                         uint32_t base, const uint16_t* att8,
                                                         size_t i, size_t n) {
  const __m256i basev = _mm256_set1_epi32(static_cast<int>(base));
  const __m256i lanes = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(step)),
                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int>(step * 8));
  const __m256i mask10 = _mm256_set1_epi32(0x3ff);
  __m256i phv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(ph)), lanes);
  for (; i + 8 <= n; i += 8) {
    const __m256i p = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(phv, 9), mask10), basev);
    const __m256i a = _mm256_slli_epi32(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(att8 + i))), 16);
    // The low half holds the table position, the high half the attenuation: ph 0x1400, base 1024
    // and att8 0x20 give 0x0020040a. The halves stay apart only while base + 1023 fits 16 bits.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(in + i), _mm256_or_si256(p, a));
    phv = _mm256_add_epi32(phv, step8);
  }
  ph = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(phv)));
  return chainInputsFrom(in, ph, step, base, att8, i, n);
}

__attribute__((target("avx2"))) void dacStepsAvx2(int16_t* out, const int32_t* mix, size_t n) {
  const __m256i hi = _mm256_set1_epi32(32767), lo = _mm256_set1_epi32(-32768);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + i));
    // Clamping first keeps the magnitude >> 9 within 6 bits, few enough for the shifts by 1, 2 and
    // 3 to fill. For 20000 that is 39, which fills to 63, and clearing those bits leaves 19968;
    // -20000 becomes -20032.
    v = _mm256_max_epi32(_mm256_min_epi32(v, hi), lo);
    // As dacStep: the mask of ones below the bit length of the magnitude >> 9.
    __m256i low = _mm256_srai_epi32(_mm256_xor_si256(v, _mm256_srai_epi32(v, 31)), 9);
    low = _mm256_or_si256(low, _mm256_srli_epi32(low, 1));
    low = _mm256_or_si256(low, _mm256_srli_epi32(low, 2));
    low = _mm256_or_si256(low, _mm256_srli_epi32(low, 3));
    v = _mm256_andnot_si256(low, v);
    // Packing the two 128-bit halves keeps the samples in order; the 256-bit pack works per half
    // and would interleave them.
    const __m128i packed =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
  for (; i < n; ++i) out[i] = dacStep(mix[i]);
}

}  // namespace opl2

#else  // no AVX2 to be had: the block path never calls these, they keep to the plain loops

namespace opl2 {
namespace {

template <bool kLate, bool kAdditive>
void carrierAvx2(uint32_t& ph, int32_t& last, const uint16_t* wave, const int16_t* mod,
                 const uint16_t* att, bool restart, uint32_t step, const int16_t* outTable,
                 int32_t* mix, size_t n) {
  carrierSamples<kLate, kAdditive>(ph, last, wave, mod, att, restart, step, outTable, mix, 0, n);
}

}  // namespace

bool haveAvx2() { return false; }

void dacStepsAvx2(int16_t* out, const int32_t* mix, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = dacStep(mix[i]);
}

uint32_t chainInputsAvx2(uint32_t* in, uint32_t ph, uint32_t step, uint32_t base,
                         const uint16_t* att8, size_t i, size_t n) {
  return chainInputsFrom(in, ph, step, base, att8, i, n);
}

}  // namespace opl2

#endif

namespace opl2 {

void carrierSamplesAvx2(bool late, bool additive, uint32_t& ph, int32_t& last, const uint16_t* wave,
                        const int16_t* mod, const uint16_t* att, bool restart, uint32_t step,
                        const int16_t* outTable, int32_t* mix, size_t n) {
  // Choosing one of four instantiations settles both flags once per call, leaving no test of them
  // in the AVX2 sample loop.
  auto run = late ? (additive ? carrierAvx2<true, true> : carrierAvx2<true, false>)
                  : (additive ? carrierAvx2<false, true> : carrierAvx2<false, false>);
  run(ph, last, wave, mod, att, restart, step, outTable, mix, n);
}

}  // namespace opl2
