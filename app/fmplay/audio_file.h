// Audio files of the chip's output: 16-bit PCM WAV or FLAC through libsndfile, at the chip's
// own rate or resampled (audio::ResamplingSink) to another. Written to the path an OutputSet
// gives (a temporary file beside the target), which the export moves into place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/sink.h"

namespace fmplay {

enum class AudioFormat { kWav, kFlac };

class AudioFile final : public audio::Sink {
 public:
  // `rate`: the file's sample rate, or nothing for the chip's own (labelled 49,716 Hz).
  AudioFile(std::string path, AudioFormat format, std::optional<uint32_t> rate);
  ~AudioFile() override;
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  // False, with the reason, if the file cannot be created.
  bool open(std::string& error);
  // Chip samples, in order.
  void write(const int16_t* samples, size_t count) override;
  // Drains the resampler and closes the file; false with the reason if any write failed.
  bool close(std::string& error);
  uint64_t framesWritten() const;
  uint32_t fileRate() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fmplay
