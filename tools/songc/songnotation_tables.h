// The notation's words for a module's bytes, shared by the compiler, the decompiler and the
// pass report: the fields of an instrument record here, the note names and the effect words
// from songmodule/notation_words.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "songmodule/notation_words.h"

namespace songnotation {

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

// The words of the pattern cells are the module format's own, shared with the player's views.
using songmodule::effectText;
using songmodule::hex2;
using songmodule::kMnemonics;
using songmodule::kSemitoneNames;
using songmodule::Mnemonic;
using songmodule::rawText;

}  // namespace songnotation
