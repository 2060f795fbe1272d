/*
 * Loads a whole file or stream into memory under a byte limit, or gives a one-line reason for
 * refusing. For a path, the kind and size are checked first; paths and streams then share
 * readBounded(), which enforces the limit on the bytes that really arrive.
 */
#include "hostio/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostio/diagnostics.h"

namespace hostio {
namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// With atLeast the true size is unknown, so size is ignored and the limit is quoted as "more
// than".
std::string tooLarge(const std::string& name, uint64_t size, bool atLeast,
                     const InputLimit& limit) {
  if (limit.tooLarge) return name + ": " + limit.tooLarge(atLeast ? limit.maxBytes : size, atLeast);
  return name + ": has " + (atLeast ? "more than " : "") +
         countOf(atLeast ? limit.maxBytes : size, "byte") + "; " + limit.what + " has at most " +
         countOf(limit.maxBytes, "byte");
}

// Reads up to one byte past the limit, so that a source without an end is refused too.
bool readBounded(int fd, const std::string& name, const InputLimit& limit, size_t expected,
                 std::string& bytes, std::string& error) {
  bytes.clear();
  // The spare byte lets a file of the expected size reach its end without growing the buffer.
  bytes.resize(std::min(expected, limit.maxBytes) + 1);
  size_t got = 0;
  for (;;) {
    // A full buffer must grow before the next read, since a read of zero bytes would look like the
    // end. With a limit of 100 and 10 expected, the sizes run 11, 22, 44, 88, 101; filling the
    // last proves the source too large.
    if (got == bytes.size()) {
      if (got > limit.maxBytes) break;
      bytes.resize(std::min(bytes.size() * 2, limit.maxBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = name + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit.maxBytes) {
    error = tooLarge(name, 0, true, limit);
    return false;
  }
  bytes.resize(got);
  return true;
}

}  // namespace

bool readInputFile(const std::string& path, const InputLimit& limit, std::string& bytes,
                   std::string& error) {
  // Told apart before opening: a socket cannot be opened at all.
  struct stat st {};
  // A failed stat is not reported here: open() below meets the problem and words it.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = path + ": is " + kindOf(st.st_mode) + ", not a file";
    return false;
  }
  // Without O_NONBLOCK, opening a pipe would wait for a writer before it could be refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Checked again on the open descriptor, because the path may have come to name something else
  // since stat().
  if (::fstat(fd, &st) != 0) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": is " + kindOf(st.st_mode) + ", not a file";
    return false;
  }
  if (st.st_size == 0) {
    error = path + ": is empty";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > limit.maxBytes) {
    error = tooLarge(path, static_cast<uint64_t>(st.st_size), false, limit);
    return false;
  }
  // Non-blocking mode was wanted only for the opening; the reads should wait for data.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!readBounded(fd, path, limit, static_cast<size_t>(st.st_size), bytes, error)) return false;
  // The file may have been emptied after its size was taken.
  if (bytes.empty()) {
    error = path + ": is empty";
    return false;
  }
  return true;
}

bool readInputFile(const std::string& path, const InputLimit& limit, std::vector<uint8_t>& bytes,
                   std::string& error) {
  std::string text;
  // On failure the caller's vector is left untouched.
  if (!readInputFile(path, limit, text, error)) return false;
  bytes.assign(text.begin(), text.end());
  return true;
}

bool readInputStream(int fd, const std::string& name, const InputLimit& limit, std::string& bytes,
                     std::string& error) {
  // The length of a stream is not known beforehand, so 64 KiB is only a starting size. The
  // descriptor stays open for the caller.
  if (!readBounded(fd, name, limit, 64 * 1024, bytes, error)) return false;
  if (bytes.empty()) {
    error = name + ": is empty";
    return false;
  }
  return true;
}

}  // namespace hostio
