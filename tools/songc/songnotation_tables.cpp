#include "tools/songc/songnotation_tables.h"

#include "player/module.h"
#include "tools/songc/songnotation.h"

namespace songnotation {

int fieldValue(const std::uint8_t* record, const Field& f, int byteOffset) {
  return (record[f.byteIndex + byteOffset] >> f.shift) & ((1 << f.width) - 1);
}

bool isHeadAndWholePatterns(std::size_t size) {
  return size >= player::kPatternDataOffset &&
         (size - player::kPatternDataOffset) % player::kPatternBytes == 0;
}

}  // namespace songnotation
