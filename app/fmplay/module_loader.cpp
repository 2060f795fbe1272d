#include "app/fmplay/module_loader.h"

#include <unistd.h>

#include <algorithm>

#include "tools/songc/song_source.h"

namespace fmplay {
namespace {

// Past both limits, in the module library's words: a file too large for notation is far too
// large for a module.
std::string tooLargeText(uint64_t size, bool atLeast) {
  return songmodule::tooLargeFault(size, atLeast).text();
}

// Either kind of file is read up to the larger limit; a module past its own is refused by the
// module file reader, in its words.
const hostio::InputLimit kModuleOrNotation{
    std::max(songmodule::kMaxFileBytes, songnotation::kNotationLimit.maxBytes),
    "a module or song notation", &tooLargeText};

std::optional<LoadedModule> checked(std::string& bytes, const std::string& name, std::string& error,
                                    std::vector<songnotation::Diagnostic>* compileFaults) {
  const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  songmodule::ModuleFile file = songmodule::readModuleFile(all);
  LoadedModule m;
  if (file.fault && bytes.find('\0') == std::string::npos) {
    try {
      m.bytes = songnotation::compileSource(bytes, name, &m.compileWarnings);
    } catch (const songnotation::CompileError& e) {
      error = songnotation::inOneLine(e.diagnostics(), "fault");
      if (compileFaults) *compileFaults = e.diagnostics();
      return std::nullopt;
    }
    m.compiled = true;
    // `allow invalid` compiles what no player can play.
    if (const auto fault = songmodule::firstFault(m.bytes)) {
      error = name + ": the module it compiles to is refused: " + fault->text();
      return std::nullopt;
    }
    return m;
  }
  if (file.fault) {
    error = name + ": " + file.fault->text();
    return std::nullopt;
  }
  m.bytes.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(file.moduleBytes));
  m.sauce = file.sauce;
  m.warning = file.warning();
  return m;
}

}  // namespace

std::optional<LoadedModule> loadModuleFile(const std::string& path, std::string& error,
                                           std::vector<songnotation::Diagnostic>* compileFaults) {
  std::string bytes;
  if (!hostio::readInputFile(path, kModuleOrNotation, bytes, error)) return std::nullopt;
  return checked(bytes, path, error, compileFaults);
}

std::optional<LoadedModule> loadModuleStream(int fd, const std::string& name, std::string& error,
                                             std::vector<songnotation::Diagnostic>* compileFaults) {
  std::string bytes;
  if (!hostio::readInputStream(fd, name, kModuleOrNotation, bytes, error)) return std::nullopt;
  return checked(bytes, name, error, compileFaults);
}

}  // namespace fmplay
