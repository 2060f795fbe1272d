// A sound file sink: 16-bit signed PCM, mono, as WAV or FLAC through libsndfile, its bytes
// gathered in a large buffer before they reach the file (audio/buffered_output.h).
#pragma once

#include <cstdint>
#include <string>

#include "audio/buffered_output.h"
#include "audio/sink.h"
#include "opl2/opl2.h"

namespace audio {

// The rate a native-rate OPL2 file is labelled with.
constexpr int kNativeWavRate = opl2::kSampleRate;

enum class SoundFormat { kWav, kFlac };

class SoundFileWriter final : public Sink {
 public:
  // Creates (or truncates) `path`; `rate` is the rate written in the header. Check ok().
  // A WAV with more samples than a RIFF header can count becomes RF64 when it is finished.
  SoundFileWriter(const std::string& path, int rate = kNativeWavRate,
                  SoundFormat format = SoundFormat::kWav);
  ~SoundFileWriter() override;
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  bool ok() const { return error_.empty(); }
  // Why opening or writing failed, in our words ("No space left on device").
  const std::string& error() const { return error_; }

  void write(const int16_t* samples, size_t count) override;
  // Completes the header and closes the file.
  void finish() override;

  uint64_t framesWritten() const { return frames_; }

 private:
  void noteFault();

  BufferedOutput out_;
  SNDFILE* file_ = nullptr;
  std::string path_;
  SoundFormat format_;
  std::string error_;
  uint64_t frames_ = 0;
};

}  // namespace audio
