// libFuzzer target: arbitrary bytes as a module file through the file reader alone (the SAUCE
// record, its comment block, the end-of-file byte, padding), without playing them, so that
// the reader's edges get the whole of the fuzzer's time. Beside the sanitizers it checks what
// every reading must give: the module and the bytes left off fit in the file, an accepted
// module passes the checks, and a file that is itself a sound module is never refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "songmodule/check.h"
#include "songmodule/module_file.h"

namespace {

void expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const songmodule::ModuleFile file = songmodule::readModuleFile(bytes);
  (void)file.warning();
  if (file.sauce) {
    (void)file.sauce->summary();
    expect(file.sauce->comments.size() <= 255);
  }
  const bool plainIsSound = songmodule::isModuleSize(size) && !songmodule::firstFault(bytes);
  if (file.fault) {
    expect(!plainIsSound);
    return 0;
  }
  expect(songmodule::isModuleSize(file.moduleBytes));
  expect(file.moduleBytes + file.ignoredBytes <= size);
  expect(file.ignoredBytes < player::kPatternBytes);
  expect(!songmodule::firstFault(bytes.first(file.moduleBytes)));
  // Read as it is, such a file is the module whole.
  if (plainIsSound) expect(file.moduleBytes == size && !file.sauce);
  return 0;
}
