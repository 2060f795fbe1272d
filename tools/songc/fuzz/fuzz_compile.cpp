// libFuzzer target: arbitrary text through the notation compiler, as `songc compile` takes a
// file. The text either fails with faults, each on a line the text has, or gives a module of a
// size every reader takes; such a module is played for its warnings and pass report, and
// printed back as notation, which must compile to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "songmodule/check.h"
#include "songmodule/module_file.h"
#include "tools/songc/songanalysis.h"
#include "tools/songc/songnotation.h"

namespace {

// Lines as the compiler counts them: CR, LF and CR LF each end one.
int lineCount(std::string_view text) {
  int lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\r' || text[i] == '\n') ++lines;
  }
  return lines;
}

bool placed(const songnotation::Diagnostic& d, int lines) {
  return d.line == 0 ? d.column == 0 : d.line <= lines && d.column >= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lines = lineCount(text);
  std::vector<songnotation::Diagnostic> warnings;
  std::vector<uint8_t> module;
  try {
    module = songnotation::compile(text, "fuzz.song", &warnings);
  } catch (const songnotation::CompileError& e) {
    if (e.diagnostics().empty()) __builtin_trap();
    for (const auto& d : e.diagnostics())
      if (!placed(d, lines) || d.warning) __builtin_trap();
    return 0;
  }
  for (const auto& d : warnings)
    if (!placed(d, lines) || !d.warning) __builtin_trap();
  // The notation also writes a module of no patterns (under `allow invalid`), which no player
  // takes: the head and whole patterns, not songmodule's playable sizes.
  if (!songnotation::isHeadAndWholePatterns(module.size()) ||
      module.size() > songmodule::kMaxFileBytes)
    __builtin_trap();
  (void)songnotation::describe(songnotation::analysePass(module));
  const std::string back = songnotation::decompile(module);
  if (songnotation::compile(back, "back.song") != module) __builtin_trap();
  return 0;
}
