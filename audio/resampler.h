// A sink that converts the chip's native rate (3,579,545 / 72 Hz exactly) to a device or file
// rate with libsoxr at its high-quality setting, and hands the result to another sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sink.h"
#include "opl2/opl2.h"

struct soxr;

namespace audio {

// The chip's true output rate.
constexpr double kNativeRate = double(opl2::kMasterClockHz) / opl2::kClocksPerSample;

// How the filter works through its input. Files: in large blocks, the least work. Live: in
// small blocks, so that little of the signal waits inside the filter on its way to a sound
// device (at 48 kHz about 5 ms on average and 8 at most, against 10 and 18).
enum class Blocks { kFile, kLive };

class ResamplingSink final : public Sink {
 public:
  // `outputRate` is typically 48000 or 44100; `inputRate` defaults to the chip's rate.
  ResamplingSink(Sink& downstream, double outputRate, double inputRate = kNativeRate,
                 Blocks blocks = Blocks::kFile);
  ~ResamplingSink() override;
  ResamplingSink(const ResamplingSink&) = delete;
  ResamplingSink& operator=(const ResamplingSink&) = delete;

  bool ok() const { return soxr_ != nullptr; }
  const std::string& error() const { return error_; }

  void write(const int16_t* samples, size_t count) override;
  // Drains the filter (its delay is compensated: output length = input length x ratio,
  // rounded) and calls finish() on the downstream sink.
  void finish() override;

  // Output samples that the input so far stands for but that are still inside the filter.
  double held() const;

 private:
  void pass(const int16_t* in, size_t count);

  soxr* soxr_ = nullptr;
  Sink& down_;
  std::string error_;
  double ratio_;
  std::vector<int16_t> out_;
  uint64_t framesIn_ = 0;
  uint64_t framesOut_ = 0;
  bool finished_ = false;
};

}  // namespace audio
