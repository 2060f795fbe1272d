// A video file from the show's pictures and the card's samples, through Debian's ffmpeg
// libraries. The container follows the file name:
//   .mkv   FFV1 in RGB and FLAC at the samples' own rate: every pixel and sample exact
//   .mp4   H.264 High in yuv420p and AAC at 48 kHz, the index at the front (plays while it loads)
//   .webm  VP9 in yuv420p and Opus at 48 kHz
// Constant frame rate, square pixels. The caller gives whole pictures in order, one per output
// frame, and the samples in order; finish() drains the encoders and writes the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/video/container.h"

namespace video {

struct Rational {
  int64_t num = 0, den = 1;
};

struct Format {
  Container container = Container::kMatroska;
  int width = 0, height = 0;  // even
  Rational fps;
  int sampleRate = 0;  // of the samples given; the lossless file keeps it
};

class Writer {
 public:
  // Opens `path` (written as it is named, whatever its extension: the container is given).
  Writer(const std::string& path, const Format& format);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // False once anything has failed; error() then says what ("No space left on device").
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The next frame: width x height pixels packed 0x00RRGGBB, rows one after the other.
  void addFrame(const uint32_t* pixels);
  // No frame in the next frame's place: the one before stays on view for it (a player holds
  // a picture until the next frame's time). For a writer that cannot keep up.
  void leaveOutFrame();
  // The next samples, signed 16-bit mono at the format's rate.
  void addSamples(const int16_t* samples, size_t count);
  // Drains the encoders and completes the file; false with error() on a fault.
  bool finish();

  // Frames written (not those left out).
  uint64_t frames() const { return frames_; }
  uint64_t samples() const { return samplesIn_; }

 private:
  struct Codecs;
  void fail(const std::string& what, int code);
  void sendAudio(bool flush);

  std::unique_ptr<Codecs> c_;
  Format format_;
  std::string error_;
  uint64_t frames_ = 0, samplesIn_ = 0;
  int64_t nextPts_ = 0;  // in frames: frames written and left out
  bool finished_ = false;
};

}  // namespace video
