// The bytes of a sound file on their way to the file: gathered in a large buffer and handed to
// the system in few big writes. The sound file library writes as the samples come, a few
// hundred bytes at a time for a span between two register writes; each of those written
// straight to the file would cost a system call.
//
// The library also seeks back to complete a header at the end (WAV's sizes, FLAC's stream
// summary), so the buffer keeps the logical position and length of the file: a write that
// falls outside what is buffered first sends the buffer on, one inside it (a header written
// again while it is still buffered) costs nothing. Made for libsndfile's virtual I/O
// (soundFileIo()); usable on its own.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace audio {

class BufferedOutput {
 public:
  // Half a megabyte: a few dozen writes for a whole show's WAV.
  static constexpr size_t kBufferBytes = size_t{512} << 10;

  BufferedOutput() = default;
  ~BufferedOutput();
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  // Creates or truncates `path` for writing. False with errno set.
  bool open(const std::string& path);
  // Sends what is buffered and closes the file; false if that or an earlier write failed.
  bool close();
  // The errno of the first failure, 0 while there has been none.
  int fault() const { return fault_; }

  // As write(2), lseek(2) and read(2) would on the file as it will be once written; -1 (or a
  // short count) with fault() set on failure.
  int64_t write(const void* data, int64_t bytes);
  int64_t seek(int64_t offset, int whence);
  int64_t read(void* data, int64_t bytes);
  int64_t tell() const { return pos_; }
  int64_t length() const { return length_; }

  // The table that lets libsndfile write through a BufferedOutput (its user data).
  static SF_VIRTUAL_IO soundFileIo();

 private:
  bool flush();
  bool writeAt(const uint8_t* data, size_t bytes, int64_t at);
  bool fail(int error);

  int fd_ = -1;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t buffered_ = 0;  // bytes in buffer_, which belong at bufferAt_
  int64_t bufferAt_ = 0;
  int64_t fdPos_ = 0;   // where the descriptor's own offset stands
  int64_t pos_ = 0;     // the logical position
  int64_t length_ = 0;  // the logical length
  int fault_ = 0;
};

}  // namespace audio
