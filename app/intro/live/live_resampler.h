// The chip's samples at the sound device's rate, for listening as they are made: libsoxr at
// its high quality, with small processing blocks so that little waits inside it (about 5 ms
// on average, 8 at most, against 10 and 19 with the blocks sized for files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sink.h"

struct soxr;

namespace live {

class LiveResampler final : public audio::Sink {
 public:
  LiveResampler(audio::Sink& downstream, double outputRate, double inputRate);
  ~LiveResampler() override;
  LiveResampler(const LiveResampler&) = delete;
  LiveResampler& operator=(const LiveResampler&) = delete;

  bool ok() const { return soxr_ != nullptr; }
  const std::string& error() const { return error_; }

  void write(const int16_t* samples, size_t count) override;
  // Drains the filter, then finishes the downstream sink.
  void finish() override;

  // Output samples that the input so far stands for but that are still inside the filter.
  double held() const;

 private:
  void pass(const int16_t* in, size_t count);

  soxr* soxr_ = nullptr;
  audio::Sink& down_;
  double ratio_;
  std::string error_;
  std::vector<int16_t> out_;
  uint64_t in_ = 0, made_ = 0;
  bool finished_ = false;
};

}  // namespace live
