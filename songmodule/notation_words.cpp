/*
 * Turns a pattern's note and effect bytes into the notation's words. cellWords picks the words for
 * one event, leaning on noteName and effectText and falling back to rawText for bytes that have no
 * word, and cellText joins them for a row line.
 */
#include "songmodule/notation_words.h"

#include "player/module.h"

namespace songmodule {

std::string hex2(std::uint8_t v) {
  static const char* digits = "0123456789ABCDEF";
  return std::string{digits[v >> 4], digits[v & 15]};
}

std::string rawText(std::uint8_t v) {
  std::string s(1, '$');
  s += hex2(v);
  return s;
}

std::string noteName(std::uint8_t note) {
  if (note < 2 || note > player::kHighestNote) return {};
  // Byte 50 gives n = 48, so C-4; the top byte 97 gives n = 95, so B-7, and one digit is enough
  // for the block.
  int n = note - 2;
  return std::string(kSemitoneNames[n % 12]) + static_cast<char>('0' + n / 12);
}

std::string effectText(std::uint8_t effect) {
  if (effect == 0) return "...";
  if (effect == 1) return "brk";
  int x = effect & 15;
  // 0x12 has x = 2 and gives up3; 0xAF has x = 15 and gives car60.
  for (const auto& m : kMnemonics) {
    if ((effect & 0xF0) == m.base)
      return std::string(m.name) + std::to_string(m.scale == Mnemonic::Plus1 ? x + 1 : x * 4);
  }
  return rawText(effect);
}

std::string instrumentName(std::uint8_t number) {
  std::string name(1, 'i');
  name += std::to_string(number);
  return name;
}

CellWords cellWords(std::uint8_t note, std::uint8_t effect) {
  CellWords cell;
  if (note == player::kInstrumentChange) {
    cell.note = "ins";
    // The player reads 7 bits; a byte with bit 7 set is written raw so that it compiles back.
    cell.effect = effect < 0x80 ? instrumentName(effect) : rawText(effect);
    return cell;
  }
  // The special bytes are tested before the range, since noteName returns an empty name below 2.
  if (note == player::kNoNote) cell.note = "...";
  else if (note == player::kSilentNote) cell.note = "sil";
  else if (note == player::kKeyOff) cell.note = "off";
  else if (note <= player::kHighestNote) cell.note = noteName(note);
  else cell.note = rawText(note);
  if (effect != 0) cell.effect = effectText(effect);
  return cell;
}

std::string cellText(const CellWords& cell) {
  if (cell.effect.empty()) return cell.note;
  return cell.note + ' ' + cell.effect;
}

}  // namespace songmodule
