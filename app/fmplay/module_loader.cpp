#include "app/fmplay/module_loader.h"

#include <unistd.h>

namespace fmplay {
namespace {

std::optional<LoadedModule> checked(const std::string& bytes, const std::string& name,
                                    std::string& error) {
  const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const songmodule::ModuleFile file = songmodule::readModuleFile(all);
  if (file.fault) {
    error = name + ": " + file.fault->text();
    return std::nullopt;
  }
  LoadedModule m;
  m.bytes.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(file.moduleBytes));
  m.sauce = file.sauce;
  m.warning = file.warning();
  return m;
}

}  // namespace

std::optional<LoadedModule> loadModuleFile(const std::string& path, std::string& error) {
  std::string bytes;
  if (!hostio::readInputFile(path, songmodule::kModuleFileLimit, bytes, error)) return std::nullopt;
  return checked(bytes, path, error);
}

std::optional<LoadedModule> loadModuleStream(int fd, const std::string& name, std::string& error) {
  std::string bytes;
  if (!hostio::readInputStream(fd, name, songmodule::kModuleFileLimit, bytes, error))
    return std::nullopt;
  return checked(bytes, name, error);
}

}  // namespace fmplay
