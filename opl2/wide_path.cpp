// Operators 32 samples at a time for processors with AVX-512 (BW): the two ROM tables, the
// log-sine quarter wave and the exponent, are 256 words each, so each fits in eight vector
// registers and is read with word permutes instead of gathers, which are slow here. The
// operator's output is then worked out as the chip does it rather than read from the folded
// output table: magnitude exp2[level & 255] >> (level >> 8), one's complement in the negative
// half, the silent parts of waveforms 1 and 3 exactly 0.
#include "opl2/vector_path.h"

#include <cstdlib>

#include "opl2/tables.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's AVX-512 headers start some results from an undefined register and warn of it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#define OPL2_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,bmi2")))

namespace opl2 {
namespace {

// A 256-word table in eight registers.
struct Rom256 {
  __m512i part[8];
};

OPL2_WIDE inline Rom256 loadRom(const uint16_t* table) {
  Rom256 r;
  for (int k = 0; k < 8; ++k) r.part[k] = _mm512_loadu_si512(table + 32 * k);
  return r;
}

// table[index & 255] in each word: bits 0-5 pick within 64 words, bits 6-7 which 64.
OPL2_WIDE inline __m512i lookup(const Rom256& t, __m512i index) {
  const __m512i q0 = _mm512_permutex2var_epi16(t.part[0], index, t.part[1]);
  const __m512i q1 = _mm512_permutex2var_epi16(t.part[2], index, t.part[3]);
  const __m512i q2 = _mm512_permutex2var_epi16(t.part[4], index, t.part[5]);
  const __m512i q3 = _mm512_permutex2var_epi16(t.part[6], index, t.part[7]);
  const __mmask32 b6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x40));
  const __mmask32 b7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x80));
  const __m512i lo = _mm512_mask_blend_epi16(b6, q0, q1);
  const __m512i hi = _mm512_mask_blend_epi16(b6, q2, q3);
  return _mm512_mask_blend_epi16(b7, lo, hi);
}

// The 10-bit wave phases of 32 samples from the accumulators of the first 16 (a) and the
// last 16 (b): bits 9-18 of each, as words.
OPL2_WIDE inline __m512i wavePhases(__m512i a, __m512i b) {
  // Bits 9-24 of each accumulator are the high word after a shift left by 7.
  const __m512i odd = _mm512_setr_epi32(0x30001, 0x70005, 0xb0009, 0xf000d, 0x130011, 0x170015,
                                        0x1b0019, 0x1f001d, 0x230021, 0x270025, 0x2b0029, 0x2f002d,
                                        0x330031, 0x370035, 0x3b0039, 0x3f003d);
  return _mm512_permutex2var_epi16(_mm512_slli_epi32(a, 7), odd, _mm512_slli_epi32(b, 7));
}

// One operator's outputs over samples 0..n-1; see the header.
OPL2_WIDE uint32_t operatorWide(int16_t* out, uint32_t ph, uint32_t step, bool restart,
                                const int16_t* mod, const uint16_t* att8, unsigned waveSel,
                                size_t n) {
  const Tables& t = tables();
  const Rom256 logSin = loadRom(t.wave[0]);  // the first quarter of the sine is the table
  const Rom256 exp2 = loadRom(t.exp2);
  const __m512i mask10 = _mm512_set1_epi16(0x3ff);
  const __m512i ones = _mm512_set1_epi16(-1);
  const __m512i bit8 = _mm512_set1_epi16(0x100), bit9 = _mm512_set1_epi16(0x200);
  const __m512i lanes =
      _mm512_mullo_epi32(_mm512_set1_epi32(static_cast<int>(step)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m512i step16 = _mm512_set1_epi32(static_cast<int>(step * 16));
  const uint32_t from = restart ? 0 : ph;
  __m512i pa = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(from)), lanes);
  // A restart plays sample 0 from the old phase and moves on from 0.
  if (restart) pa = _mm512_mask_blend_epi32(1, pa, _mm512_set1_epi32(static_cast<int>(ph)));
  __m512i pb = _mm512_add_epi32(pa, step16);
  if (restart)
    pb = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(from)),
                          _mm512_add_epi32(lanes, step16));
  for (size_t i = 0; i < n; i += 32) {
    const __mmask32 live = n - i >= 32 ? ~__mmask32(0) : (__mmask32(1) << (n - i)) - 1;
    __m512i idx = wavePhases(pa, pb);
    if (mod) idx = _mm512_add_epi16(idx, _mm512_maskz_loadu_epi16(live, mod + i));
    idx = _mm512_and_si512(idx, mask10);
    const __mmask32 second = _mm512_test_epi16_mask(idx, bit8);  // second quarter: mirrored
    const __mmask32 lower = _mm512_test_epi16_mask(idx, bit9);   // the negative half
    const __m512i mirrored = _mm512_mask_blend_epi16(second, idx, _mm512_xor_si512(idx, ones));
    const __m512i level =
        _mm512_add_epi16(lookup(logSin, mirrored), _mm512_maskz_loadu_epi16(live, att8 + i));
    __m512i mag = _mm512_srlv_epi16(lookup(exp2, level), _mm512_srli_epi16(level, 8));
    switch (waveSel) {
      case 0: mag = _mm512_mask_sub_epi16(mag, lower, ones, mag); break;  // -mag - 1
      case 1: mag = _mm512_maskz_mov_epi16(~lower, mag); break;           // half-sine
      case 3: mag = _mm512_maskz_mov_epi16(~second, mag); break;          // quarter pulses
      default: break;                                                     // absolute sine
    }
    _mm512_mask_storeu_epi16(out + i, live, mag);
    pa = _mm512_add_epi32(pb, step16);
    pb = _mm512_add_epi32(pa, step16);
  }
  return from + static_cast<uint32_t>(n) * step;
}

// One channel's carrier over the block into the mix, as carrierSamples (block_kernels.h).
OPL2_WIDE void carrierWide(bool late, bool additive, uint32_t& ph, int32_t& last, unsigned waveSel,
                           const int16_t* mod, const uint16_t* att8, bool restart, uint32_t step,
                           int32_t* mix, size_t n) {
  // c[0] is the carrier's output before the block, for a mix that takes it a sample late.
  alignas(64) int16_t c[kBlockMax + 32];
  c[0] = static_cast<int16_t>(last);
  ph = operatorWide(c + 1, ph, step, restart, additive ? nullptr : mod, att8, waveSel, n);
  const int16_t* from = late ? c : c + 1;
  for (size_t i = 0; i < n; i += 16) {
    const __mmask16 live = n - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - i)) - 1);
    __m512i v = _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(live, from + i));
    if (additive)
      v = _mm512_add_epi32(v, _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(live, mod + i)));
    const __m512i m = _mm512_maskz_loadu_epi32(live, mix + i);
    _mm512_mask_storeu_epi32(mix + i, live, _mm512_add_epi32(m, v));
  }
  last = c[n];
}

}  // namespace

bool haveAvx512() {
  static const bool yes = haveAvx2() && !std::getenv("OPL2_NO_AVX512") &&
                          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
  return yes;
}

uint32_t operatorRunAvx512(int16_t* out, uint32_t ph, uint32_t step, bool restart,
                           const int16_t* mod, const uint16_t* att8, unsigned waveSel, size_t n) {
  return operatorWide(out, ph, step, restart, mod, att8, waveSel, n);
}

void carrierSamplesAvx512(bool late, bool additive, uint32_t& ph, int32_t& last, unsigned waveSel,
                          const int16_t* mod, const uint16_t* att8, bool restart, uint32_t step,
                          int32_t* mix, size_t n) {
  carrierWide(late, additive, ph, last, waveSel, mod, att8, restart, step, mix, n);
}

}  // namespace opl2

#else  // no AVX-512 to be had: the block path never calls this

namespace opl2 {

bool haveAvx512() { return false; }

uint32_t operatorRunAvx512(int16_t*, uint32_t ph, uint32_t, bool, const int16_t*, const uint16_t*,
                           unsigned, size_t) {
  std::abort();
  return ph;
}

void carrierSamplesAvx512(bool, bool, uint32_t&, int32_t&, unsigned, const int16_t*,
                          const uint16_t*, bool, uint32_t, int32_t*, size_t) {
  std::abort();
}

}  // namespace opl2

#endif
