// The song notation: a readable text form of a song module (128 instrument records, a 51-entry
// order list and patterns of 64 rows of nine channel events), with its compiler and decompiler.
// docs/song-notation.md describes the text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "player/module.h"
#include "songmodule/notation_words.h"

namespace songnotation {

// True for every size that the notation can print: the instrument records and the order list
// followed by whole patterns, none at all included (songmodule::isModuleSize, which a player
// needs, asks for one at least).
bool isHeadAndWholePatterns(std::size_t size);

struct Diagnostic {
  std::string file;
  int line = 0;    // 1-based; 0 when the fault belongs to no line (the module as a whole)
  int column = 0;  // 1-based; 0 with line 0
  std::string message;
  bool warning = false;  // the song compiles, but plays something its writer may not mean

  std::string format() const;  // "file:line:column: error: message" (or "warning:")
};

class CompileError : public std::runtime_error {
 public:
  explicit CompileError(std::vector<Diagnostic> diagnostics);
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }

 private:
  std::vector<Diagnostic> diagnostics_;
};

// Compiles notation text to module bytes. Throws CompileError with every fault found
// (file, line and column each) when the text is not a valid module. When `warnings` is given,
// it gets what the compiled song plays that its writer may not mean (a note on a record the
// song never declares).
std::vector<std::uint8_t> compile(std::string_view text, std::string_view fileName = "<text>",
                                  std::vector<Diagnostic>* warnings = nullptr);

// Prints any module of a valid size as notation text, so that compile(decompile(m)) == m.
// A module that breaks one of the format's limits is printed with `allow invalid` and the
// faults as comments. Throws std::invalid_argument for a size no module can have.
std::string decompile(std::span<const std::uint8_t> module);

// Note names: "C-4", "C#4" for note bytes 2 to 97 (semitone (n - 2) mod 12 of block (n - 2) / 12).
using songmodule::noteName;

}  // namespace songnotation
