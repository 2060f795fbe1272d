// The song notation's words for a module's pattern bytes: note names, effect words, raw bytes
// and how a cell is written. One table for every program that shows a pattern: the notation's
// compiler and decompiler read and write these words, and the player's views show them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace songmodule {

inline constexpr std::array<const char*, 12> kSemitoneNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                               "F#", "G-", "G#", "A-", "A#", "B-"};

// Effect words: name, command byte base, how the written value maps to the low nibble.
struct Mnemonic {
  const char* name;
  std::uint8_t base;
  enum Scale { Plus1, Times4 } scale;
};
inline constexpr std::array<Mnemonic, 6> kMnemonics = {{
    {"up", 0x10, Mnemonic::Plus1},
    {"dn", 0x20, Mnemonic::Plus1},
    {"car", 0xA0, Mnemonic::Times4},
    {"mod", 0xB0, Mnemonic::Times4},
    {"lvl", 0xC0, Mnemonic::Times4},
    {"spd", 0xF0, Mnemonic::Plus1},
}};

// Two hexadecimal digits; "$HH", a raw byte as the notation writes it.
std::string hex2(std::uint8_t v);
std::string rawText(std::uint8_t v);

// Note names: "C-4", "C#4" for note bytes 2 to 97 (semitone (n - 2) mod 12 of block (n - 2) / 12);
// empty for any other byte.
std::string noteName(std::uint8_t note);

// An effect byte in the notation's words: `...`, `brk`, a word with its value, or $HH.
std::string effectText(std::uint8_t effect);

// A record's name where no source names it: "i5".
std::string instrumentName(std::uint8_t number);

// One event of a pattern in the notation's words. `note` is the note (`...`, `sil`, `off`,
// `C-4`, `$HH`) or `ins` for an instrument change; `effect` is the effect word (empty for
// none) or the instrument (`i5`, `$HH`) after `ins`.
struct CellWords {
  std::string note;
  std::string effect;
  bool operator==(const CellWords&) const = default;
};
CellWords cellWords(std::uint8_t note, std::uint8_t effect);

// The cell as a pattern's row line writes it: "C-4 up3", "ins i5", "...".
std::string cellText(const CellWords& cell);

// The widest cell in columns ("C#4 spd16", "... car60"): a row line pads every cell but the
// last to it, and a view that gives a cell this many columns never cuts one.
inline constexpr int kCellColumns = 9;

}  // namespace songmodule
