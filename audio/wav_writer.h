// A WAV file sink: 16-bit signed PCM, mono, written through libsndfile.
#pragma once

#include <cstdint>
#include <string>

#include "audio/sink.h"
#include "opl2/opl2.h"

struct sf_private_tag;

namespace audio {

// The rate a native-rate OPL2 WAV is labelled with.
constexpr int kNativeWavRate = opl2::kSampleRate;

// The most data a RIFF header can count: its 32-bit size covers the 36 bytes before the data
// too. About 12 hours of mono 16-bit sound at the chip's rate.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 36;

// Turns the 16-bit mono WAV at `path` (as written here: a 44-byte header, then `frames`
// samples) into RF64, the same layout with 64-bit sizes in a "ds64" chunk, which players read
// past 4 GiB. The samples move 36 bytes on, in place. False with the reason.
bool convertWavToRf64(const std::string& path, uint64_t frames, std::string& error);

// What closing a WAV needs beyond libsndfile: a file with more samples than a RIFF header can
// count becomes RF64 (a pipe or device is left alone). False with the reason.
bool finishLargeWav(const std::string& path, uint64_t frames, std::string& error);

class WavWriter final : public Sink {
 public:
  // Creates (or truncates) `path`; `rate` is the rate written in the header. Check ok().
  WavWriter(const std::string& path, int rate = kNativeWavRate);
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool ok() const { return error_.empty(); }
  // Why opening or writing failed, in our words ("No space left on device").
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
