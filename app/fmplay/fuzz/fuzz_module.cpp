// libFuzzer target: arbitrary bytes as a module file, through the file reader and the checks;
// every module in it is played (fuzz_play.h), also one that the checks refuse, since the player
// itself must never read outside its module whatever the bytes. The module is played from a
// heap block of exactly its size, so AddressSanitizer sees any read of the player outside it,
// UndefinedBehaviorSanitizer any undefined arithmetic, and the tick limit keeps every input
// finite. (fuzz_unchecked.cpp plays the bytes without the reader.)
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_play.h"
#include "songmodule/module_file.h"
#include "songmodule/order_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const songmodule::ModuleFile file = songmodule::readModuleFile({data, size});
  if (file.moduleBytes == 0) return 0;  // too few bytes for one pattern, or too many
  const std::vector<uint8_t> module(data, data + file.moduleBytes);
  (void)songmodule::reachablePatterns(module);
  // Bits 0-3 of an instrument record's last byte are not read by the player: bit 0 of record
  // 0's chooses a fade-out.
  fuzzing::playModule(module, (data[11] & 1) != 0);
  return 0;
}
