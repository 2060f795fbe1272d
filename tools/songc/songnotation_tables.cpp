#include "tools/songc/songnotation_tables.h"

#include "player/module.h"
#include "tools/songc/songnotation.h"

namespace songnotation {

int fieldValue(const std::uint8_t* record, const Field& f, int byteOffset) {
  return (record[f.byteIndex + byteOffset] >> f.shift) & ((1 << f.width) - 1);
}

std::string hex2(std::uint8_t v) {
  static const char* digits = "0123456789ABCDEF";
  return std::string{digits[v >> 4], digits[v & 15]};
}

std::string rawText(std::uint8_t v) {
  std::string s(1, '$');
  s += hex2(v);
  return s;
}

std::string effectText(std::uint8_t effect) {
  if (effect == 0) return "...";
  if (effect == 1) return "brk";
  int x = effect & 15;
  for (const auto& m : kMnemonics) {
    if ((effect & 0xF0) == m.base)
      return std::string(m.name) + std::to_string(m.scale == Mnemonic::Plus1 ? x + 1 : x * 4);
  }
  return rawText(effect);
}

bool isHeadAndWholePatterns(std::size_t size) {
  return size >= player::kPatternDataOffset &&
         (size - player::kPatternDataOffset) % player::kPatternBytes == 0;
}

std::string noteName(std::uint8_t note) {
  if (note < 2 || note > player::kHighestNote) return {};
  int n = note - 2;
  return std::string(kSemitoneNames[n % 12]) + static_cast<char>('0' + n / 12);
}

}  // namespace songnotation
