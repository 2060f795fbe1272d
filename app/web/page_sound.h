// The page's sound as the show's clock: the chip's samples wait here until the page posts
// them to its audio worklet (page-sound.js), which tells the page how many it has taken.
// Samples are chip samples throughout; the worklet converts them to the context's rate where
// the browser would not open it at the chip's.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/sink.h"
#include "vpcrun/show_pacer.h"

namespace web {

class PageSound final : public vpcrun::SoundDevice, public audio::Sink {
 public:
  // The worklet takes 128 frames a render quantum; the page posts samples once a display
  // refresh. Three quanta beyond the queue cover both.
  static constexpr int kDeviceBuffer = 384;
  static constexpr int kRate = 49716;

  int rate() const override { return kRate; }
  int deviceBuffer() const override { return kDeviceBuffer; }
  size_t queued() const override { return static_cast<size_t>(written_ - played()); }
  bool started() const override { return started_; }
  // The worklet plays only once the visitor has let the sound begin.
  void start() override { started_ = allowed; }
  uint64_t played() const override;
  double unheard(vpcrun::WallNs now) const override;

  void write(const int16_t* samples, size_t count) override {
    pending_.insert(pending_.end(), samples, samples + count);
    written_ += count;
  }

  // Rendered, not yet posted to the worklet.
  std::vector<int16_t>& pending() { return pending_; }
  // What is rendered and not yet posted is let go (play goes on from elsewhere).
  void drop() {
    written_ -= pending_.size();
    pending_.clear();
  }
  bool allowed = false;

 private:
  std::vector<int16_t> pending_;
  uint64_t written_ = 0;
  bool started_ = false;
};

}  // namespace web
