// A WAV file sink: 16-bit signed PCM, mono, written through libsndfile.
#pragma once

#include <cstdint>
#include <string>

#include "audio/sink.h"

struct sf_private_tag;

namespace audio {

// The rate a native-rate OPL2 WAV is labelled with.
constexpr int kNativeWavRate = 49716;

class WavWriter final : public Sink {
 public:
  // Creates (or truncates) `path`; `rate` is the rate written in the header. Check ok().
  WavWriter(const std::string& path, int rate = kNativeWavRate);
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool ok() const { return error_.empty(); }
  // Why opening or writing failed ("cannot create out.wav: ...").
  const std::string& error() const { return error_; }

  void write(const int16_t* samples, size_t count) override;
  // Closes the file, completing its header.
  void finish() override;

  uint64_t framesWritten() const { return frames_; }

 private:
  sf_private_tag* file_ = nullptr;
  std::string path_;
  std::string error_;
  uint64_t frames_ = 0;
};

}  // namespace audio
