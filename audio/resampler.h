// A sink that converts the chip's native rate (3,579,545 / 72 Hz exactly) to a device or file
// rate with libsoxr at its high-quality setting, and hands the result to another sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sink.h"
#include "opl2/opl2.h"

struct soxr;

namespace audio {

// The chip's true output rate.
constexpr double kNativeRate = double(opl2::kMasterClockHz) / opl2::kClocksPerSample;

// How the filter works through its input. Files: in large blocks, on a thread of its own, so
// that the filtering of one block overlaps the rendering of the next. Device: in large blocks,
// on the caller's thread, each write's output passed on at once (fmplay's live play, which
// keeps its device queued ahead). Live: in small blocks on the caller's thread, so that
// little of the signal waits inside the filter on its way to a sound device (at 48 kHz about
// 5 ms on average and 8 at most, against 10 and 18).
enum class Blocks { kFile, kDevice, kLive };

class ResamplingSink final : public Sink {
 public:
  // `outputRate` is typically 48000 or 44100; `inputRate` defaults to the chip's rate.
  ResamplingSink(Sink& downstream, double outputRate, double inputRate = kNativeRate,
                 Blocks blocks = Blocks::kFile);
  ~ResamplingSink() override;
  ResamplingSink(const ResamplingSink&) = delete;
  ResamplingSink& operator=(const ResamplingSink&) = delete;

  bool ok() const { return soxr_ != nullptr; }
  // Why setting up or resampling failed; a failure in a file's filter shows once finish() has
  // returned.
  const std::string& error() const { return error_; }

  // The downstream sink is written on the caller's thread only, here and in finish().
  void write(const int16_t* samples, size_t count) override;
  // Drains the filter (its delay is compensated: output length = input length x ratio,
  // rounded) and calls finish() on the downstream sink.
  void finish() override;

  // Output samples that the input so far stands for but that have not reached the downstream
  // sink yet.
  double held() const;

 private:
  class FilterThread;

  Sink& down_;
  soxr* soxr_ = nullptr;
  std::string error_;
  double ratio_;
  std::vector<int16_t> out_;              // the filter's output, on its way downstream
  std::vector<int16_t> in_;               // files: the block being gathered
  std::unique_ptr<FilterThread> thread_;  // files only
  uint64_t framesIn_ = 0;
  uint64_t framesOut_ = 0;
  bool finished_ = false;
};

}  // namespace audio
