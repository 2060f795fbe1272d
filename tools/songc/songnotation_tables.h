// The notation's words for a module's bytes, shared by the compiler, the decompiler and the
// pass report: the fields of an instrument record, the note names and the effect mnemonics.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace songnotation {

inline constexpr std::array<const char*, 12> kSemitoneNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                               "F#", "G-", "G#", "A-", "A#", "B-"};

// Instrument record fields: which byte, which bits.
struct Field {
  const char* name;
  int byteIndex;  // for operator fields: the carrier's byte; the modulator's is the next one
  int shift;
  int width;
  enum Kind { Number, Flag, Connection } kind;
};

inline constexpr std::array<Field, 13> kOperatorFields = {{
    {"tremolo", 0, 7, 1, Field::Flag},
    {"vibrato", 0, 6, 1, Field::Flag},
    {"sustain", 0, 5, 1, Field::Flag},
    {"ksr", 0, 4, 1, Field::Flag},
    {"mult", 0, 0, 4, Field::Number},
    {"ksl", 2, 6, 2, Field::Number},
    {"level", 2, 0, 6, Field::Number},
    {"attack", 4, 4, 4, Field::Number},
    {"decay", 4, 0, 4, Field::Number},
    {"sustainLevel", 6, 4, 4, Field::Number},
    {"release", 6, 0, 4, Field::Number},
    {"waveform", 9, 0, 2, Field::Number},
    {"spare", 9, 2, 6, Field::Number},
}};

inline constexpr std::array<Field, 5> kChannelFields = {{
    {"feedback", 8, 1, 3, Field::Number},
    {"connection", 8, 0, 1, Field::Connection},
    {"spare", 8, 4, 4, Field::Number},
    {"fineTune", 11, 4, 4, Field::Number},
    {"tuneSpare", 11, 0, 4, Field::Number},
}};

// A field's value in a 12-byte record; byteOffset 1 reads an operator field of the modulator.
int fieldValue(const std::uint8_t* record, const Field& f, int byteOffset);

// Effect mnemonics: name, command byte base, how the written value maps to the low nibble.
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

// An effect byte in the notation's words: `...`, `brk`, a mnemonic with its value, or $HH.
std::string effectText(std::uint8_t effect);

}  // namespace songnotation
