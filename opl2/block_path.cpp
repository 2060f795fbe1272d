// The block path: the same output as the per-sample path (sample_path.cpp), worked out in
// blocks of up to 256 samples. A block's clocks (envelope rows, tremolo, noise) come first;
// then each operator's envelope over the block, the modulators without feedback each over the
// block and those with it in one loop of their chains side by side, and each carrier over
// the block into the mix. Keys, rates and levels only
// change between blocks (every write and timer event ends one), and vibrato only after one.
#include <cstring>

#include "opl2/block_kernels.h"
#include "opl2/clocks.h"
#include "opl2/dac.h"
#include "opl2/envelope.h"
#include "opl2/opl2.h"
#include "opl2/phase.h"
#include "opl2/tables.h"
#include "opl2/vector_path.h"

namespace opl2 {
namespace {

// The per-sample clocks of one block, worked out before the channels run.
struct BlockClocks {
  static constexpr size_t kMax = kBlockMax;
  static constexpr size_t kWords = kMax / 64;
  // The envelope clock as the block starts (Chip::egOdd_, egAdd_, egLow_, egCounter_): few
  // samples step an envelope one at a time, so their rows are worked out when asked for.
  const Tables* tables;
  bool odd;
  uint8_t add, low;
  uint64_t counter;
  // Sample i's envelope step row. The counter steps after each odd sample, so sample i sees
  // it stepped once for each odd sample before it, an odd sample and the even one after it
  // the same state.
  const uint8_t* row(size_t i) const {
    const bool oddHere = ((i & 1) == 0) == odd;
    const uint64_t steps = odd ? (i + 1) / 2 : i / 2;
    if (!steps) return tables->shift[oddHere][add][low];
    const uint64_t c = (counter + steps - 1) & kEgCounterMask;
    return tables->shift[oddHere][egLowestBitOf(c)][c & 3];
  }
  uint8_t trem[kMax];
  uint32_t noise[kMax];  // noise generator at the start of the sample
  // The slow rates (below 48) step only on odd samples, where the envelope counter's lowest
  // set bit is at a place given by the rate: bit i of ev[a] is set when sample i is such a
  // sample with the counter's lowest set bit + 1 equal to a. ev[0] (no set bit in the low 13,
  // which no rate reads) and ev[14] stay empty.
  uint64_t ev[15][kWords];
};

// Marks in clk.ev (cleared) the odd samples of samples 0..n-1 at which the slow rates may
// step, from the envelope clock as the block starts; returns how many odd samples there are.
// The m-th odd sample sees the counter stepped m times: after the first, the counter's
// lowest set bit is at place a - 1 for one odd sample in every 2^a, so the marks of a place
// repeat every 2^(a + 1) samples, and those of the places 1 to 5 fill whole words by a pattern.
inline uint64_t markSlowSteps(BlockClocks& clk, size_t n) {
  const size_t first = clk.odd ? 0 : 1;  // the first odd sample
  for (uint32_t a = 1; a < 14; ++a) {
    const uint64_t period = uint64_t(1) << a;  // in odd samples
    // The first odd sample after the block's first whose counter has that lowest bit.
    const uint64_t m = 1 + (((period >> 1) - clk.counter) & (period - 1));
    const size_t at = first + 2 * static_cast<size_t>(m), stride = 2 * static_cast<size_t>(period);
    if (stride <= 64) {
      // One bit every `stride`, from `at` on: every word alike, all but the first odd sample
      // (which, if it falls on the pattern, is at `at - stride`).
      constexpr uint64_t kEvery[] = {
          0, 0, 0x1111111111111111, 0x0101010101010101, 0x0001000100010001, 0x0000000100000001, 1};
      const uint64_t word = kEvery[a + 1] << (at % stride);
      for (size_t w = 0; w * 64 < n; ++w) clk.ev[a][w] = word;
      clk.ev[a][0] &= ~(uint64_t(1) << first);
    } else {
      for (size_t i = at; i < n; i += stride) clk.ev[a][i >> 6] |= uint64_t(1) << (i & 63);
    }
  }
  if (clk.add) clk.ev[clk.add][0] |= uint64_t(1) << first;
  return (n - first + 1) / 2;
}

// A steady level is stored eight samples at a time, and may write up to kFillOver - 1
// entries past b: the block's later samples overwrite them, and every row of attenuations
// has that much room after it.
constexpr size_t kFillOver = 8;

// Attenuation (times 8, ready to add to a wave entry) for samples a..b-1 at level c, plus
// the tremolo where the operator has it. Most spans are a few samples between two envelope
// steps, too short for a loop of single stores to pay off.
inline void fillLevel(uint16_t* att8, const uint8_t* trem, uint32_t c, uint32_t amMask, size_t a,
                      size_t b) {
  if (!amMask) {
    uint16_t v[kFillOver];
    for (uint16_t& x : v) x = static_cast<uint16_t>((c > kAttCap ? kAttCap : c) << 3);
    for (size_t q = a; q < b; q += kFillOver) std::memcpy(att8 + q, v, sizeof v);
  } else {
    // In 16 bits (a level is below 1024 and the tremolo at most 26), which vectorises.
    const uint16_t c16 = static_cast<uint16_t>(c), cap = kAttCap;
    for (size_t q = a; q < b; ++q) {
      const uint16_t l = static_cast<uint16_t>(c16 + trem[q]);
      att8[q] = static_cast<uint16_t>((l > cap ? cap : l) << 3);
    }
  }
}

// One operator's envelope over a block: the attenuation of each sample (times 8) into att8[];
// returns true when an attack restarts, which also restarts the phase. That can only happen
// at sample 0: the envelope leaves the release only for a key that is on, and keys change
// only between blocks (a write or a CSM pulse ends a block).
//
// Most of the time the level is steady or moves at a slow rate whose steps fall on the few
// samples the envelope counter picks; those spans are filled without stepping sample by
// sample. Changes of stage, the fast rates and the near-silent snap go one sample at a time.
inline bool envelopeBlock(Operator& op, const BlockClocks& clk, uint16_t* att8, size_t n) {
  static constexpr uint64_t kNone[BlockClocks::kWords] = {};
  bool restart = false;
  size_t i = 0;
  while (i < n) {
    const uint8_t st = op.stage;
    const uint32_t e = op.env;
    if ((op.key != 0) == (st != kRelease)) {  // no stage change is due from the key
      const uint8_t r = op.rate[st];
      bool steady = false, stepping = false;
      if (st == kAttack) {
        if (e != 0) {
          // no rate, or an instant attack frozen by a rate written after the key-on
          steady = r == kNoRate || r >= kInstantAttackRate;
          stepping = !steady && r < kFirstFastRate;
        }
      } else if (!(st == kDecay && (e >> 4) == op.sl)) {
        if (e >= kEnvSnap) steady = e == kEnvSilent;  // silent, or snapping to it this sample
        else {
          steady = r == kNoRate;
          stepping = !steady && r < kFirstFastRate;
        }
      }
      if (steady) {
        fillLevel(att8, clk.trem, e + op.levelBase, op.amMask, i, n);
        break;
      }
      if (stepping) {
        const unsigned rh = r >> 2, lo = r & 3;
        const uint64_t* m0 = clk.ev[12 - rh];
        const uint64_t* m1 = (lo & 2) ? clk.ev[13 - rh] : kNone;
        const uint64_t* m2 = (lo & 1) ? clk.ev[14 - rh] : kNone;
        const uint32_t base = op.levelBase, am = op.amMask, sl = op.sl;
        const bool attack = st == kAttack, decay = st == kDecay;
        uint32_t env = e;
        // The steps from sample i on, word by word, lowest first.
        size_t w = i >> 6;
        uint64_t steps = (m0[w] | m1[w] | m2[w]) & (~uint64_t(0) << (i & 63));
        for (;;) {
          while (!steps && ++w * 64 < n) steps = m0[w] | m1[w] | m2[w];
          const size_t j = steps ? w * 64 + static_cast<size_t>(__builtin_ctzll(steps)) : n;
          steps &= steps - 1;
          // Samples i..j (j is the step's own sample) play the level from before the step.
          const size_t end = j < n ? j + 1 : n;
          fillLevel(att8, clk.trem, env + base, am, i, end);
          i = end;
          if (j >= n) break;
          if (attack) {
            env = attackStep(env, 1);
            if (env == 0) break;
          } else {
            ++env;
            if (env >= kEnvSnap || (decay && (env >> 4) == sl)) break;
          }
        }
        op.env = static_cast<uint16_t>(env);
        continue;
      }
    }
    uint32_t a;
    if (envelopeStep(op, clk.row(i), clk.trem[i], a)) restart = true;
    att8[i] = static_cast<uint16_t>(a << 3);
    ++i;
  }
  return restart;
}

// Which loops the block path runs: its plain ones, the AVX2 ones (vector_path.cpp), or the
// AVX-512 ones (wide_path.cpp) where the processor has those.
enum class Kernels : uint8_t { kPlain, kAvx2, kWide };

// The waveform an operator plays (0 sine .. 3 quarter pulses).
inline unsigned waveIndex(const Operator& op, const Tables& t) {
  return static_cast<unsigned>((op.wave - t.wave[0]) / 1024);
}

// True when an operator's attenuation, capped as a block starts, stays so to its end: its
// envelope only rises (away from an attack, which begins only at a key-on, between blocks).
inline bool capsItsBlock(const Operator& op) {
  const bool restarts = op.stage == kRelease && op.key;
  return op.stage != kAttack && !restarts && op.env + op.levelBase >= kAttCap;
}

#if defined(__x86_64__)
// The modulators with feedback of the L channels chs[] over samples 0..n-1: each one's output
// into mod[]. Each waits on its own last two outputs, so all of them run in one loop to let
// those chains overlap, and each link of a chain is kept short: the feedback's shift is a
// signed one (every chain here has feedback), the wave is read unrolled so that the phase
// plus the feedback needs no wrapping (ChainWaves), each sample's phase and level come in one
// word, every chain's at a fixed place, and the output of two samples back comes from
// memory, not a register. A restarting modulator plays sample 0 from its old phase and moves
// on from phase 0.
//
// GCC, left to itself, carries the outputs of two samples back through a rotation of
// registers and spills the chains' own values for it; kept out of line and without that
// rewrite, the chains stay in registers.
#if defined(__GNUC__) && !defined(__clang__)
#define OPL2_CHAIN_LOOP __attribute__((noinline, optimize("no-predictive-commoning")))
#else
#define OPL2_CHAIN_LOOP __attribute__((noinline))
#endif
template <int L>
OPL2_CHAIN_LOOP void chainPass(const int* chs, Operator* ops, const Channel* chans,
                               const uint16_t (*att)[BlockClocks::kMax], const bool* restart,
                               uint32_t vibPos, uint32_t vibShift, const Tables& t,
                               int16_t (*mod)[BlockClocks::kMax], bool vector, size_t n) {
  // Each sample's wave phase in the unrolled wave (low half) and its attenuation (high half):
  // one load, and the phase plus the feedback never carries into the attenuation.
  alignas(64) uint32_t input[L][BlockClocks::kMax];
  // [i + 2]: the output of sample i, in a full word so that the feedback's sum reads it as
  // part of its add.
  alignas(64) int32_t past[L][BlockClocks::kMax + 2];
  int32_t o[L];
  uint32_t sh[L];
  const uint16_t* const waves = chainWaves().wave[0];
  const int16_t* const outTable = t.out;
#pragma GCC unroll 9
  for (int j = 0; j < L; ++j) {
    const int ch = chs[j], slot = kModSlot[ch];
    Operator& op = ops[slot];
    const uint32_t step = phaseIncrement(op, chans[ch], vibPos, vibShift);
    const uint32_t base = waveIndex(op, t) * kChainWaveSize + kChainWaveZero;
    uint32_t ph = op.phase;
    size_t i = 0;
    if (restart[slot]) {  // sample 0 from the old phase, then on from 0
      chainInputsFrom(input[j], ph, step, base, att[slot], 0, 1);
      ph = step;
      i = 1;
    }
    op.phase = vector ? chainInputsAvx2(input[j], ph, step, base, att[slot], i, n)
                      : chainInputsFrom(input[j], ph, step, base, att[slot], i, n);
    past[j][0] = op.prevOut;
    past[j][1] = op.out;
    o[j] = op.out;
    sh[j] = chans[ch].fbShift;
  }
  for (size_t i = 0; i < n; ++i) {
#pragma GCC unroll 9
    for (int j = 0; j < L; ++j) {
      const int32_t fb = (o[j] + past[j][i]) >> sh[j];
      const uint32_t x = input[j][i] + static_cast<uint32_t>(fb);
      o[j] = outTable[waves[x & 0xffff] + (x >> 16)];
      past[j][i + 2] = o[j];
    }
  }
#pragma GCC unroll 9
  for (int j = 0; j < L; ++j) {
    Operator& op = ops[kModSlot[chs[j]]];
    op.out = past[j][n + 1];
    op.prevOut = past[j][n];
    for (size_t i = 0; i < n; ++i) mod[chs[j]][i] = static_cast<int16_t>(past[j][i + 2]);
  }
}

// True when an operator's attenuation is capped over samples 0..n-1: it sounds nothing then,
// its magnitude 0 at every phase.
inline bool silentOver(const uint16_t* att8, size_t n) {
  if (att8[0] != kAttCap << 3 || att8[n - 1] != kAttCap << 3) return false;  // most of them
  uint32_t differ = 0;
  for (size_t i = 0; i < n; ++i) differ |= att8[i] ^ (kAttCap << 3);
  return differ == 0;
}

// A modulator that sounds nothing over samples 0..n-1 (n >= 2) into out[], without a table
// look-up or a chain of them: all that is left of its output is the sign, -1 in the negative
// half of the sine (the one's complement of 0) and 0 everywhere else and in the other waves.
// With feedback (fbShift > 0), once its last two outputs are both such signs their sum
// shifted is -1 when either is -1 and 0 otherwise, which can take the phase into the other
// half only from a half's first phase: only those samples, and the first two (which add the
// outputs from before the block), go through the chain.
inline void silentModulator(Operator& op, uint32_t fbShift, int16_t* out, bool restart,
                            uint32_t step, bool sine, size_t n) {
  const uint32_t old = op.phase, from = restart ? 0 : old;
  if (!sine) {
    std::memset(out, 0, n * sizeof out[0]);
  } else {
    // Bit 9 of the wave phase (bit 18 of the accumulator) is the negative half. Wave phases
    // that begin a half are counted in any sample but the first two.
    uint32_t edges = 0;
    uint32_t ph = from + 2 * step;
    for (size_t i = 2; i < n; ++i) {
      out[i] = static_cast<int16_t>(static_cast<int32_t>(ph << 13) >> 31);
      edges += (ph & (0x1ff << 9)) == 0;
      ph += step;
    }
    // Sample i's output with the feedback of outputs a (the last) and b (the one before).
    auto chained = [&](uint32_t acc, int32_t a, int32_t b) {
      const uint32_t x = (acc >> 9) + static_cast<uint32_t>(fbShift ? (a + b) >> fbShift : 0);
      return static_cast<int16_t>(-static_cast<int32_t>((x >> 9) & 1));
    };
    out[0] = chained(old, op.out, op.prevOut);  // sample 0 plays the old phase on a restart too
    out[1] = chained(from + step, out[0], op.out);
    if (edges && fbShift) {
      ph = from + 2 * step;
      for (size_t i = 2; i < n; ++i, ph += step)
        if ((ph & (0x1ff << 9)) == 0) out[i] = chained(ph, out[i - 1], out[i - 2]);
    }
  }
  op.phase = from + static_cast<uint32_t>(n) * step;
  op.prevOut = out[n - 2];
  op.out = out[n - 1];
}

// The modulators with feedback of the k channels chs[].
inline void chains(const int* chs, int k, Operator* ops, const Channel* chans,
                   const uint16_t (*att)[BlockClocks::kMax], const bool* restart, uint32_t vibPos,
                   uint32_t vibShift, const Tables& t, int16_t (*mod)[BlockClocks::kMax],
                   bool vector, size_t n) {
#define OPL2_CHAINS(L) \
  case L: chainPass<L>(chs, ops, chans, att, restart, vibPos, vibShift, t, mod, vector, n); break
  switch (k) {
    OPL2_CHAINS(1);
    OPL2_CHAINS(2);
    OPL2_CHAINS(3);
    OPL2_CHAINS(4);
    OPL2_CHAINS(5);
    OPL2_CHAINS(6);
    OPL2_CHAINS(7);
    OPL2_CHAINS(8);
    OPL2_CHAINS(9);
    default: break;
  }
#undef OPL2_CHAINS
}

// A modulator without feedback over samples 0..n-1 into out[]: no chain, its phases alone.
inline void openModulator(Operator& op, int16_t* out, const uint16_t* att, bool restart,
                          uint32_t step, const Tables& t, Kernels kernels, size_t n) {
  if (kernels == Kernels::kWide) {
    op.phase = operatorRunAvx512(out, op.phase, step, restart, nullptr, att, waveIndex(op, t), n);
  } else {
    uint32_t ph = op.phase;
    for (size_t i = 0; i < n; ++i) {
      out[i] = t.out[uint32_t(op.wave[(ph >> 9) & 0x3ff]) + uint32_t(att[i])];
      ph = (i == 0 && restart) ? step : ph + step;
    }
    op.phase = ph;
  }
  op.prevOut = n >= 2 ? out[n - 2] : op.out;
  op.out = out[n - 1];
}

#else
// WebAssembly has neither the registers nor the addressing that the loop above is laid out
// for; there the chains run as they did before it, every modulator in them (a shift by 31
// for those without feedback), in two loops of four and five, or three and three.

// The modulators of the first L channels over samples 0..n-1: each one's output into mod[].
// With feedback each modulator waits on its own last output, so all of them run in one loop
// to let those chains overlap. A restarting modulator plays sample 0 from its old phase and
// moves on from phase 0.
template <int F, int L>
inline void modulatorPass(Operator* ops, const Channel* chans,
                          const uint16_t (*att)[BlockClocks::kMax], const bool* restart,
                          uint32_t vibPos, uint32_t vibShift, const int16_t* outTable,
                          int16_t (*mod)[BlockClocks::kMax], size_t n) {
  alignas(64) uint16_t phase[L][BlockClocks::kMax];
  int32_t o[L], p[L];
  uint32_t sh[L];
  const uint16_t* w[L];
#pragma GCC unroll 9
  for (int j = 0; j < L; ++j) {
    Operator& op = ops[kModSlot[F + j]];
    // The feedback (a + b) >> (9 - FB) as (a + b + 2^14) >> (9 - FB) less 2^14 >> (9 - FB):
    // the sum is never negative, so with feedback off a shift by 31 gives the 0 it needs, and
    // the constant comes off the phases beforehand, away from the loop's chain.
    sh[j] = chans[F + j].fbShift ? chans[F + j].fbShift : 31;
    const uint32_t bias = (1u << 14) >> sh[j];
    const uint32_t step = phaseIncrement(op, chans[F + j], vibPos, vibShift);
    uint32_t ph = op.phase;
    size_t i = 0;
    if (restart[kModSlot[F + j]]) {  // sample 0 from the old phase, then on from 0
      phase[j][0] = static_cast<uint16_t>(((ph >> 9) - bias) & 0x3ff);
      ph = step;
      i = 1;
    }
    for (; i < n; ++i) {
      phase[j][i] = static_cast<uint16_t>(((ph >> 9) - bias) & 0x3ff);
      ph += step;
    }
    op.phase = ph;
    o[j] = op.out;
    p[j] = op.prevOut;
    w[j] = op.wave;
  }
#pragma GCC unroll 2
  for (size_t i = 0; i < n; ++i) {
#pragma GCC unroll 9
    for (int j = 0; j < L; ++j) {
      const uint32_t fb = static_cast<uint32_t>(p[j] + o[j] + (1 << 14)) >> sh[j];
      p[j] = o[j];
      const uint32_t idx = (uint32_t(phase[j][i]) + fb) & 0x3ff;
      o[j] = outTable[uint32_t(w[j][idx]) + uint32_t(att[kModSlot[F + j]][i])];
      mod[F + j][i] = static_cast<int16_t>(o[j]);
    }
  }
#pragma GCC unroll 9
  for (int j = 0; j < L; ++j) {
    Operator& op = ops[kModSlot[F + j]];
    op.out = static_cast<int16_t>(o[j]);
    op.prevOut = static_cast<int16_t>(p[j]);
  }
}
#endif

// One channel's carrier over the block into the mix.
template <bool kLate, bool kAdditive>
inline void carrierRun(Operator& car, const int16_t* mod, const uint16_t* att, bool restart,
                       uint32_t step, const Tables& t, int32_t* mix, Kernels kernels, size_t n) {
  const int16_t* outTable = t.out;
  uint32_t ph = car.phase;
  int32_t last = car.out;
  if (kernels == Kernels::kWide)
    carrierSamplesAvx512(kLate, kAdditive, ph, last, waveIndex(car, t), mod, att, restart, step,
                         mix, n);
  else if (kernels == Kernels::kAvx2)
    carrierSamplesAvx2(kLate, kAdditive, ph, last, car.wave, mod, att, restart, step, outTable, mix,
                       n);
  else
    carrierSamples<kLate, kAdditive>(ph, last, car.wave, mod, att, restart, step, outTable, mix, 0,
                                     n);
  car.phase = ph;
  car.out = static_cast<int16_t>(last);
}

// Spans this short (the host's write bursts cut them) go sample by sample: the block
// machinery costs more to set up than they take.
constexpr size_t kShortSpan = 4;

}  // namespace

void Chip::renderBlocks(int16_t* out, size_t count, ChannelOutputs* chan, bool vector) {
  const Tables& t = tables();
  BlockClocks clk;
  alignas(64) int32_t mix[BlockClocks::kMax];
  alignas(64) int32_t own[BlockClocks::kMax];  // one channel's values, when asked or muted
  // One row more than the slots: the last slot's fills may run past its row (fillLevel).
  alignas(64) uint16_t att[18 + 1][BlockClocks::kMax];
  alignas(64) int16_t mod[9][BlockClocks::kMax];
  bool restart[18];
  const Kernels kernels = !vector        ? Kernels::kPlain
                          : haveAvx512() ? Kernels::kWide
                                         : Kernels::kAvx2;
  while (count) {
    // A block never spans a vibrato step, so vibrato is fixed in it.
    size_t n = count < BlockClocks::kMax ? count : BlockClocks::kMax;
    const size_t toVibStep = kVibratoSamples - lfoTimer_ % kVibratoSamples;
    if (n > toVibStep) n = toVibStep;
    if (n <= kShortSpan) {
      renderSamples(out, n, chan);
      if (out) out += n;
      count -= n;
      continue;
    }
    const uint32_t vibAtStart = vibPos_;
    std::memset(clk.ev, 0, sizeof clk.ev);
    std::memset(mix, 0, n * sizeof mix[0]);
    {
      // LFOs and the envelope clock, kept in locals (the byte stores below could otherwise
      // alias them); each sample's values are those before it, then they move on.
      const uint32_t lfo = lfoTimer_;
      // Tremolo: the value is worked out after each sample for the next (so a depth change
      // shows from a block's second sample); the position moves after every 64th sample.
      uint32_t tremPos = tremPos_, trem = tremolo_;
      for (size_t i = 0; i < n;) {
        size_t end = i == 0 ? 1 : i + (kTremoloSamples - (lfo + i) % kTremoloSamples);
        if (end > n) end = n;
        std::memset(clk.trem + i, static_cast<int>(trem), end - i);
        if ((lfo + end - 1) % kTremoloSamples == kTremoloSamples - 1)
          tremPos = nextTremoloPosition(tremPos);
        trem = tremoloAt(tremPos, tremShift_);
        i = end;
      }
      // The block ends at the latest on the sample after which the vibrato steps.
      if ((lfo + n - 1) % kVibratoSamples == kVibratoSamples - 1) vibPos_ = (vibPos_ + 1) & 7;
      lfoTimer_ = lfo + static_cast<uint32_t>(n);
      tremPos_ = static_cast<uint16_t>(tremPos);
      tremolo_ = static_cast<uint8_t>(trem);
      // The envelope clock moves on after each odd sample: the slow rates' steps marked, the
      // rows left to BlockClocks::row().
      clk.tables = &t;
      clk.odd = egOdd_;
      clk.add = egAdd_;
      clk.low = egLow_;
      clk.counter = egCounter_;
      const uint64_t steps = markSlowSteps(clk, n);  // n > kShortSpan: at least two
      const uint64_t last = egCounter_ + steps - 1;  // as the last odd sample stepped it
      egCounter_ = (last + 1) & kEgCounterMask;
      egOdd_ = egOdd_ != ((n & 1) != 0);
      egAdd_ = static_cast<uint8_t>(egLowestBitOf(last));
      egLow_ = static_cast<uint8_t>(last & 3);
    }
    // Slots 0-5 are channels 0-2 (modulators, then carriers), 6-11 channels 3-5, 12-17
    // channels 6-8, whose carriers come late into the mix. In rhythm mode channels 6-8 go
    // sample by sample.
    const int melodicSlots = rhythm_ ? 12 : 18;
    bool capped[18];  // for the whole block, known before it
    for (int s = 0; s < melodicSlots; ++s) {
      capped[s] = capsItsBlock(ops_[s]);
      restart[s] = envelopeBlock(ops_[s], clk, att[s], n);
    }
#if defined(__x86_64__)
    {
      int withFeedback[9], k = 0;
      for (int ch = 0; ch < melodicSlots / 2; ++ch) {
        const int s = kModSlot[ch];
        Operator& op = ops_[s];
        const uint32_t fb = chans_[ch].fbShift;
        if (capped[s] || silentOver(att[s], n))
          silentModulator(op, fb, mod[ch], restart[s],
                          phaseIncrement(op, chans_[ch], vibAtStart, vibShift_),
                          waveIndex(op, t) == 0, n);
        else if (fb) withFeedback[k++] = ch;
        else
          openModulator(op, mod[ch], att[s], restart[s],
                        phaseIncrement(op, chans_[ch], vibAtStart, vibShift_), t, kernels, n);
      }
      chains(withFeedback, k, ops_, chans_, att, restart, vibAtStart, vibShift_, t, mod, vector, n);
    }
#else
    if (rhythm_) {
      modulatorPass<0, 3>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
      modulatorPass<3, 3>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
    } else {
      modulatorPass<0, 4>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
      modulatorPass<4, 5>(ops_, chans_, att, restart, vibAtStart, vibShift_, t.out, mod, n);
    }
#endif
    for (int ch = 0; ch < melodicSlots / 2; ++ch) {
      const int s = kModSlot[ch] + 3;
      Operator& car = ops_[s];
      const uint32_t step = phaseIncrement(car, chans_[ch], vibAtStart, vibShift_);
      const bool late = ch >= 6;
      // A channel that is muted or wanted on its own goes into a buffer of its own first.
      int16_t* const wanted = chan ? chan->ch[ch] : nullptr;
      const bool audible = audible_ >> ch & 1;
      int32_t* const into = wanted || !audible ? own : mix;
      if (into == own) std::memset(own, 0, n * sizeof own[0]);
      if (chans_[ch].additive) {
        if (late)
          carrierRun<true, true>(car, mod[ch], att[s], restart[s], step, t, into, kernels, n);
        else carrierRun<false, true>(car, mod[ch], att[s], restart[s], step, t, into, kernels, n);
      } else {
        if (late)
          carrierRun<true, false>(car, mod[ch], att[s], restart[s], step, t, into, kernels, n);
        else carrierRun<false, false>(car, mod[ch], att[s], restart[s], step, t, into, kernels, n);
      }
      if (into == own) {
        if (wanted)
          for (size_t i = 0; i < n; ++i) wanted[i] = static_cast<int16_t>(own[i]);
        if (audible)
          for (size_t i = 0; i < n; ++i) mix[i] += own[i];
      }
    }
    if (rhythm_) {
      // Only the drums hear the noise generator; it catches up with the samples it missed.
      catchUpNoise();
      for (size_t i = 0; i < n; ++i) {
        clk.noise[i] = noise_;
        noise_ = noiseAfterSample(noise_);
      }
      for (size_t i = 0; i < n; ++i) {
        int32_t drums[3];
        rhythmSample(drums, clk.row(i), clk.noise[i], clk.trem[i], vibAtStart);
        for (int d = 0; d < 3; ++d) {
          if (audible_ >> (6 + d) & 1) mix[i] += drums[d];
          if (chan && chan->ch[6 + d]) chan->ch[6 + d][i] = static_cast<int16_t>(drums[d]);
        }
      }
    } else {
      noiseLag_ += n;
    }
    if (out) {
      if (vector) dacStepsAvx2(out, mix, n);
      else
        for (size_t i = 0; i < n; ++i) out[i] = dacStep(mix[i]);
      out += n;
    }
    if (chan) chan->advance(n);
    count -= n;
    position_ += n;
  }
}

}  // namespace opl2
