#include "hostio/output_set.h"

#include "hostio/stop_signal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace hostio {
namespace {

std::string folderOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string nameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

mode_t currentUmask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Whether a pipe or device can be written by a format that goes back to its header.
bool canSeek(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool seeks = ::lseek(fd, 0, SEEK_CUR) >= 0;
  ::close(fd);
  return seeks;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The file an existing `path` names once its links are followed, or "" when a link leads
// through /proc: an open file of this process, which has no name of its own to rename onto.
std::string followLinks(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  for (int hops = 0; !ec && hops < 40; ++hops) {
    if (startsWith(fs::weakly_canonical(p.parent_path(), ec).string() + "/", "/proc/")) return "";
    if (!fs::is_symlink(p, ec)) return ec ? path : p.string();
    const fs::path next = fs::read_symlink(p, ec);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return path;
}

// The descriptor that `path` names when it is one of this process's own open files
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), else -1.
int ownDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!startsWith(path, prefix)) continue;
    const std::string digits = path.substr(std::strlen(prefix));
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return -1;
    const int fd = static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
    return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
  }
  return -1;
}

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string OutputSet::where(const Output& o) {
  return o.label.empty() ? o.target : o.label + ": " + o.target;
}

OutputSet::~OutputSet() { discard(); }

void OutputSet::addInput(const std::string& path, const std::string& what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) inputs_.push_back({what, {st.st_dev, st.st_ino, {}}});
}

size_t OutputSet::add(const std::string& label, const std::string& path, Streams streams) {
  Output o;
  o.label = label;
  o.target = path;
  o.replaces = path;
  o.streams = streams;
  outputs_.push_back(std::move(o));
  return outputs_.size() - 1;
}

bool OutputSet::check(Output& o, std::string& error) const {
  const std::string where = OutputSet::where(o);
  if (o.target == kStandardOutput) {
    struct stat st {};
    if (o.streams == Streams::kNo) {
      error = where +
              ": standard output cannot take this format, which is completed at its start when "
              "it ends; name a file";
      return false;
    }
    if (::fstat(STDOUT_FILENO, &st) != 0) {
      error = where + ": cannot write: standard output is closed";
      return false;
    }
    o.identity = {st.st_dev, st.st_ino, {}};
    o.direct = true;
    o.device = S_ISCHR(st.st_mode);
    o.writePath = "/dev/stdout";
    for (const Input& in : inputs_)
      if (in.identity == o.identity) {
        error = where + ": standard output is " + in.what + "; write to another file";
        return false;
      }
    return true;
  }
  if (o.target.empty() || o.target.back() == '/') {
    error = where + ": names a folder, not a file";
    return false;
  }
  struct stat st {};
  if (::stat(o.target.c_str(), &st) == 0) {
    o.identity = {st.st_dev, st.st_ino, {}};
    if (S_ISDIR(st.st_mode)) {
      error = where + ": is a folder";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      o.direct = true;
      o.device = S_ISCHR(st.st_mode);
      if (o.streams == Streams::kNo && !canSeek(o.target)) {
        error = where +
                ": is a pipe or terminal, and this format is completed at its start "
                "when it ends, so it needs a file";
        return false;
      }
      o.writePath = o.target;
      return true;
    }
    o.mode = st.st_mode & 07777;
    o.replaces = followLinks(o.target);
    if (o.replaces.empty()) {
      o.direct = true;
      o.writePath = o.target;
    }
  } else {
    const std::string folder = folderOf(o.target);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
      error =
          where + ": cannot write: " +
          (errno == ENOENT ? "there is no folder " + folder : std::string(std::strerror(errno)));
      return false;
    }
    if (!S_ISDIR(dir.st_mode)) {
      error = where + ": cannot write: " + folder + " is not a folder";
      return false;
    }
    o.identity = {dir.st_dev, dir.st_ino, nameOf(o.target)};
    o.mode = 0666 & ~currentUmask();
  }
  for (const Input& in : inputs_)
    if (in.identity == o.identity) {
      error = where + ": is " + in.what + "; write to another file";
      return false;
    }
  return true;
}

bool OutputSet::createTemporary(Output& o, std::string& error) const {
  std::string name = ".";  // built in place: GCC 12 warns wrongly of "." + a temporary string
  name += nameOf(o.replaces);
  name += ".XXXXXX";
  std::string pattern = (std::filesystem::path(folderOf(o.replaces)) / name).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    error = where(o) + ": cannot write: " + std::strerror(errno);
    return false;
  }
  removeOnAbruptStop(pattern);
  ::fchmod(fd, o.mode);
  ::close(fd);
  o.writePath = pattern;
  o.temporary = true;
  return true;
}

bool OutputSet::open(std::string& error) {
  for (Output& o : outputs_)
    if (!check(o, error)) return false;
  for (size_t i = 0; i < outputs_.size(); ++i)
    for (size_t j = i + 1; j < outputs_.size(); ++j) {
      const Output& a = outputs_[i];
      const Output& b = outputs_[j];
      // Two devices may be one (/dev/null twice), but two streams on standard output would
      // run into each other whatever it is.
      const bool bothStandardOutput = a.target == kStandardOutput && b.target == kStandardOutput;
      if (a.identity == b.identity && (!(a.device && b.device) || bothStandardOutput)) {
        error = a.label + " and " + b.label + " name the same file, " + b.target;
        return false;
      }
    }
  for (Output& o : outputs_)
    if (!o.direct && !createTemporary(o, error)) {
      discard();
      return false;
    }
  return true;
}

bool OutputSet::commit(std::string& error) {
  for (Output& o : outputs_) {
    if (!o.temporary) continue;
    if (std::rename(o.writePath.c_str(), o.replaces.c_str()) != 0) {
      error = where(o) + ": cannot write: " + std::strerror(errno);
      return false;
    }
    forgetOnAbruptStop(o.writePath);
    o.temporary = false;
  }
  return true;
}

void OutputSet::discard() {
  for (Output& o : outputs_)
    if (o.temporary) {
      ::unlink(o.writePath.c_str());
      forgetOnAbruptStop(o.writePath);
      o.temporary = false;
    }
}

bool writeFile(const std::string& path, const void* data, size_t size, std::string& error) {
  // A file this process has open already (the shell's `> x` or `>> x`, a pipe, a terminal) is
  // written where that one stands, never opened again: a new opening would write from the
  // start of an appended file and, truncating, lose what it held.
  if (const int own = ownDescriptor(path); own >= 0) {
    if (writeAll(own, data, size)) return true;
    error = std::strerror(errno);
    return false;
  }
  // Every other path is a temporary file of the set's, new and empty, or a pipe or device,
  // which has nothing to truncate, or a link through /proc to an open file of another name,
  // which is added to as above.
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (followLinks(path).empty() ? O_APPEND : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  bool ok = fd >= 0 && writeAll(fd, data, size);
  int e = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  // Only opening a pipe that has no reader yet waits, and only a stop signal interrupts it.
  if (!ok)
    error = fd < 0 && e == EINTR ? "stopped while waiting for the pipe's reader" : std::strerror(e);
  return ok;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& error) {
  OutputSet set;
  set.add("", path, Streams::kYes);
  if (!set.open(error)) return false;
  if (!writeFile(set.writePath(0), data, size, error)) {
    error = path + ": cannot write: " + error;
    return false;
  }
  return set.commit(error);
}

}  // namespace hostio
