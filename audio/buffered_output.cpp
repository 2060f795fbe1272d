/*
 * Gathers written bytes in one buffer and sends them to a file descriptor in large blocks. Writes
 * land at a logical position that seeks move without touching the descriptor; flush() and
 * writeAt() bring the descriptor there when bytes really go out. The first failure sticks in
 * fault_, and later writes are then refused. open() must come first, and close() sends the last
 * bytes and tells whether all went well.
 */
#include "audio/buffered_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace audio {
namespace {

BufferedOutput& self(void* user) { return *static_cast<BufferedOutput*>(user); }

}  // namespace

// Closes the descriptor only; bytes still buffered are sent by close(), not here.
BufferedOutput::~BufferedOutput() {
  if (fd_ >= 0) ::close(fd_);
}

bool BufferedOutput::open(const std::string& path) {
  // As libsndfile opens a file to write: created with its usual mode, or truncated.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  buffer_ = std::make_unique<uint8_t[]>(kBufferBytes);
  return true;
}

bool BufferedOutput::close() {
  if (fd_ < 0) return fault_ == 0;
  flush();
  if (::close(fd_) != 0 && fault_ == 0) fault_ = errno;
  fd_ = -1;
  return fault_ == 0;
}

bool BufferedOutput::fail(int error) {
  // The first errno is kept, since later failures may only follow from it.
  if (fault_ == 0) fault_ = error;
  return false;
}

bool BufferedOutput::writeAt(const uint8_t* data, size_t bytes, int64_t at) {
  if (fault_) return false;
  // Front to back the descriptor is already where the bytes go; only a header seeks.
  if (fdPos_ != at) {
    if (::lseek(fd_, at, SEEK_SET) < 0) return fail(errno);
    fdPos_ = at;
  }
  while (bytes > 0) {
    const ssize_t put = ::write(fd_, data, bytes);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // The system may take fewer bytes than asked; the rest goes in the next round.
    data += put, bytes -= static_cast<size_t>(put), fdPos_ += put;
  }
  return true;
}

bool BufferedOutput::flush() {
  if (buffered_ == 0) return fault_ == 0;
  const size_t n = buffered_;
  // Emptied before the write, so a failed block is not sent again by close().
  buffered_ = 0;
  return writeAt(buffer_.get(), n, bufferAt_);
}

int64_t BufferedOutput::write(const void* data, int64_t bytes) {
  if (fd_ < 0 || bytes < 0) fail(fd_ < 0 ? EBADF : EINVAL);
  if (fault_) return -1;
  const auto* p = static_cast<const uint8_t*>(data);
  const int64_t asked = bytes;
  while (bytes > 0) {
    // The buffer takes bytes anywhere from its start to its end: a header written again
    // while it is still buffered costs nothing.
    const int64_t end = bufferAt_ + static_cast<int64_t>(buffered_);
    // A position past the end would leave a gap of stale bytes in the buffer, so the buffer goes
    // out first. So does a full one, with no room at its end.
    if (buffered_ > 0 && (pos_ < bufferAt_ || pos_ > end || pos_ - bufferAt_ == kBufferBytes) &&
        !flush())
      return -1;
    if (buffered_ == 0) {
      bufferAt_ = pos_;
      if (static_cast<uint64_t>(bytes) >= kBufferBytes) {  // a block this large goes straight on
        if (!writeAt(p, static_cast<size_t>(bytes), pos_)) return -1;
        pos_ += bytes;
        break;
      }
    }
    const auto at = static_cast<size_t>(pos_ - bufferAt_);
    const size_t n = std::min(static_cast<size_t>(bytes), kBufferBytes - at);
    std::memcpy(buffer_.get() + at, p, n);
    // Rewriting 44 bytes at the start of 1000 buffered ones keeps 1000: max(1000, 0 + 44).
    buffered_ = std::max(buffered_, at + n);
    p += n, bytes -= static_cast<int64_t>(n), pos_ += static_cast<int64_t>(n);
  }
  // Overwriting earlier bytes never shortens the file, and a seek alone never lengthens it.
  length_ = std::max(length_, pos_);
  return asked;
}

int64_t BufferedOutput::seek(int64_t offset, int whence) {
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : length_;
  if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0) {
    fail(EINVAL);
    return -1;
  }
  // May lie past the end; the length grows only once something is written there.
  pos_ = base + offset;
  return pos_;
}

int64_t BufferedOutput::read(void* data, int64_t bytes) {
  if (fd_ < 0 || bytes < 0) fail(fd_ < 0 ? EBADF : EINVAL);
  if (fault_ || !flush()) return -1;
  const ssize_t got = ::pread(fd_, data, static_cast<size_t>(bytes), pos_);
  if (got < 0) {
    fail(errno);
    return -1;
  }
  pos_ += got;
  return got;
}

SF_VIRTUAL_IO BufferedOutput::soundFileIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) -> sf_count_t { return self(user).length(); };
  io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
    return self(user).seek(offset, whence);
  };
  io.read = [](void* data, sf_count_t bytes, void* user) -> sf_count_t {
    const int64_t got = self(user).read(data, bytes);
    return got < 0 ? 0 : got;
  };
  io.write = [](const void* data, sf_count_t bytes, void* user) -> sf_count_t {
    const int64_t put = self(user).write(data, bytes);
    // libsndfile expects a count, so a failure becomes 0 and its errno stays in fault().
    return put < 0 ? 0 : put;
  };
  io.tell = [](void* user) -> sf_count_t { return self(user).tell(); };
  return io;
}

}  // namespace audio
