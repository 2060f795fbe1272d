/*
 * Turns a finished WAV into RF64 in its own file when its samples outgrow 32-bit sizes. The sample
 * count and the kind of file decide whether to convert. The conversion checks the header, shifts
 * the samples, and writes the new header last. The read and write helpers leave their reason in
 * errno, which the conversion turns into text.
 */
#include "audio/rf64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace audio {
namespace {

constexpr size_t kWavHeader = 44;
constexpr size_t kRf64Header = 80;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool readAt(int fd, uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, at);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      // End of file is no system error and sets no errno, so a code is put there for the caller's
      // strerror.
      if (got == 0) errno = EIO;
      return false;
    }
    p += got, n -= static_cast<size_t>(got), at += got;
  }
  return true;
}

bool writeAt(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, p, n, at);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put, n -= static_cast<size_t>(put), at += put;
  }
  return true;
}

}  // namespace

bool convertWavToRf64(const std::string& path, uint64_t frames, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  uint8_t head[kWavHeader];
  if (!readAt(fd, head, sizeof head, 0)) {
    error = std::strerror(errno);
    return false;
  }
  // The fixed offsets hold only for a 16-byte format chunk with the data chunk right behind it: 12
  // + 8 + 16 = 36.
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 12, "fmt \x10\0\0\0", 8) != 0 ||
      std::memcmp(head + 36, "data", 4) != 0) {
    error = "its header is not the one written here";
    return false;
  }
  const uint64_t dataBytes = frames * 2;
  // From the end backwards, so that no sample is overwritten before it has moved.
  std::vector<uint8_t> block(std::min<uint64_t>(dataBytes, 1 << 20));
  // 6,291,466 bytes go as six full blocks, then the first 10 bytes, from offset 44 to 80. Each
  // block is read whole before it is written, so the overlap of source and target does no harm.
  for (uint64_t left = dataBytes; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    left -= n;
    const off_t from = static_cast<off_t>(kWavHeader + left);
    if (!readAt(fd, block.data(), n, from) ||
        !writeAt(fd, block.data(), n, from + static_cast<off_t>(kRf64Header - kWavHeader))) {
      error = std::strerror(errno);
      return false;
    }
  }
  uint8_t h[kRf64Header] = {};
  std::memcpy(h, "RF64", 4);
  put32(h + 4, 0xFFFFFFFFu);
  std::memcpy(h + 8, "WAVEds64", 8);
  // Three 64-bit fields and a 32-bit table length, which stays zero: 3 x 8 + 4 = 28.
  put32(h + 16, 28);
  put64(h + 20, kRf64Header - 8 + dataBytes);  // the RIFF size
  put64(h + 28, dataBytes);
  put64(h + 36, frames);               // the sample count; no table follows
  std::memcpy(h + 48, head + 12, 24);  // the "fmt " chunk as it was
  std::memcpy(h + 72, "data", 4);
  put32(h + 76, 0xFFFFFFFFu);
  if (!writeAt(fd, h, sizeof h, 0)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool finishLargeWav(const std::string& path, uint64_t frames, std::string& error) {
  struct stat st {};
  // 2,147,483,629 samples take 4,294,967,258 bytes and still fit; one more sample does not.
  if (frames * 2 <= kWavDataLimit || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return true;
  return convertWavToRf64(path, frames, error);
}

}  // namespace audio
