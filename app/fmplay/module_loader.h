// Loading a song module file, so that the player (which trusts its module and reads it in
// place) only ever sees a module that keeps every limit it relies on. What a file may carry
// besides the module (a SAUCE record, padding) and the checks are the module library's
// (songmodule/); this reads the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostio/input_file.h"
#include "songmodule/module_file.h"

namespace fmplay {

struct LoadedModule {
  std::vector<uint8_t> bytes;  // the module alone
  std::optional<songmodule::Sauce> sauce;
  std::string warning;  // one line about bytes left off, or ""
  size_t patternCount() const { return songmodule::patternCount(bytes.size()); }
};

// Reads and checks the file at `path`, a regular file (see hostio/input_file.h). On a fault,
// `error` is "<path>: <fault>" and nothing is returned.
std::optional<LoadedModule> loadModuleFile(const std::string& path, std::string& error);
// The same from an open stream (standard input), read to its end; `name` stands for it.
std::optional<LoadedModule> loadModuleStream(int fd, const std::string& name, std::string& error);

}  // namespace fmplay
