#include "app/fmplay/module_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fmplay {

std::optional<LoadedModule> loadModuleFile(const std::string& path, std::string& error) {
  auto fail = [&](const std::string& what) {
    error = path + ": " + what;
    return std::nullopt;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  // A regular file tells its size; anything else (a pipe, a device) is read up to one byte
  // past the limit, so that an endless source is refused too.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > songmodule::kMaxFileBytes)
    return fail(songmodule::tooLargeFault(std::to_string(st.st_size)).text());
  std::vector<uint8_t> bytes(songmodule::kMaxFileBytes + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > songmodule::kMaxFileBytes)
    return fail(songmodule::tooLargeFault("more than " + std::to_string(songmodule::kMaxFileBytes)).text());
  bytes.resize(got);
  const songmodule::ModuleFile file = songmodule::readModuleFile(bytes);
  if (file.fault) return fail(file.fault->text());
  LoadedModule m;
  m.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(file.moduleBytes));
  m.sauce = file.sauce;
  m.warning = file.warning();
  return m;
}

}  // namespace fmplay
