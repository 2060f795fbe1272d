// libFuzzer target: modules that the loader would refuse, played as they are, as the intro's
// player plays whatever bytes it is given. Every input becomes a module of a size the format
// allows (cut to the largest such size within it, or filled with zeros to the smallest), held
// in a heap block of exactly that size, so AddressSanitizer sees any read past its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "fuzz_play.h"
#include "player/module.h"

namespace {

constexpr size_t kHeadBytes = player::kPatternDataOffset, kPatternBytes = player::kPatternBytes;

size_t moduleSizeFor(size_t inputSize) {
  const size_t patterns =
      inputSize < kHeadBytes + kPatternBytes ? 1 : (inputSize - kHeadBytes) / kPatternBytes;
  return kHeadBytes + patterns * kPatternBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t moduleSize = moduleSizeFor(size);
  const std::unique_ptr<uint8_t[]> module(new uint8_t[moduleSize]);
  std::memcpy(module.get(), data, std::min(size, moduleSize));
  if (size < moduleSize) std::memset(module.get() + size, 0, moduleSize - size);
  fuzzing::playModule({module.get(), moduleSize}, size > 11 && (data[11] & 1) != 0);
  return 0;
}
