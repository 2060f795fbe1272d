// Loading a song module file, so that the player (which trusts its module and reads it in
// place) only ever sees a module that keeps every limit it relies on. What a file may carry
// besides the module (a SAUCE record, padding) and the checks are the module library's
// (songmodule/); this reads the file.
//
// A file may also hold song notation, compiled here by songc's compiler. Which it is, the
// bytes say, not the name: a file the module checks accept is a module (even one named
// x.song); any other file with no NUL byte is text, and compiled as notation (even from
// standard input, or named x.bin); the rest is a module with a fault. A module's instrument
// records and patterns are full of zeros, and no text has one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostio/input_file.h"
#include "songmodule/module_file.h"
#include "tools/songc/songnotation.h"

namespace fmplay {

struct LoadedModule {
  std::vector<uint8_t> bytes;  // the module alone
  std::optional<songmodule::Sauce> sauce;
  std::string warning;                                    // one line about bytes left off, or ""
  bool compiled = false;                                  // the file was notation
  std::vector<songnotation::Diagnostic> compileWarnings;  // what the compiler warned of
  size_t patternCount() const { return songmodule::patternCount(bytes.size()); }
};

// Reads and checks the file at `path`, a regular file (see hostio/input_file.h). On a fault,
// `error` is "<path>: <fault>" (for notation that does not compile, its first fault and how
// many more, and `compileFaults`, when given, gets every one) and nothing is returned.
std::optional<LoadedModule> loadModuleFile(
    const std::string& path, std::string& error,
    std::vector<songnotation::Diagnostic>* compileFaults = nullptr);
// The same from an open stream (standard input), read to its end; `name` stands for it.
std::optional<LoadedModule> loadModuleStream(
    int fd, const std::string& name, std::string& error,
    std::vector<songnotation::Diagnostic>* compileFaults = nullptr);

}  // namespace fmplay
