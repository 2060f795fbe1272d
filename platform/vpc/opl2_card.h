// The OPL2 sound card on the port bus: the chip (opl2::Chip) behind an address/status port
// (base) and a data port (base + 1), run in virtual time.
//
// Time: chip sample k lies at k * 72 / 3,579,545 s. A register write at virtual time t takes
// effect from the first sample at or after t; before acting, the card renders every sample
// before that one into its sink. A status read at t sees every timer overflow whose sample
// lies at or before t. The timers count in chip samples (a timer-1 step is 4 samples,
// 80.46 us; a timer-2 step 16 samples, 321.8 us), as the chip derives them from its clock.
//
// Audio: with no sink (or one whose discards() is true, such as audio::NullSink) the card
// does not synthesise at all: registers and timers stay exact, so status polling and card
// detection behave as on a card, at almost no cost. Give it a sink before the first write to
// have the whole run's audio; a sink given later receives audio from then on, with the
// chip's envelopes and phases resumed where they stood when synthesis stopped.
//
// Use:
//   vpc::Opl2Card card;                 // at pc::kDefaultOplPort (0x388)
//   machine.bus().attach(card.basePort(), card.basePort() + 1, &card);
//   card.setSink(&sink);                // optional
//   card.setWriteObserver([](vpc::Nanos t, uint8_t reg, uint8_t v) { ... });  // optional
//   ... machine.run(...) ...
//   card.advanceTo(machine.now());      // render the tail; then finish() the sink chain
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/sink.h"
#include "opl2/opl2.h"
#include "platform/pc.h"
#include "platform/vpc/port_bus.h"
#include "platform/vpc/timing.h"

namespace vpc {

// Each channel's own values beside the mix (see opl2/opl2.h): the stems and the scopes.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // `count` samples of each of the nine channels, in step with the mix's samples.
  virtual void write(const int16_t* const* channels, size_t count) = 0;
};

class Opl2Card : public PortDevice {
 public:
  using WriteObserver = std::function<void(Nanos time, uint8_t reg, uint8_t value)>;

  explicit Opl2Card(uint16_t basePort = pc::kDefaultOplPort);

  uint16_t basePort() const { return base_; }

  uint8_t in(uint16_t port, Nanos time) override;
  void out(uint16_t port, uint8_t value, Nanos time) override;

  // Renders every sample before virtual time t and hands the sink all it has rendered (for
  // live audio and at the end of a run). Between calls the sink gets samples in blocks.
  void advanceTo(Nanos t);

  // Where samples go (native rate, after the DAC step); nullptr: nowhere, no synthesis.
  void setSink(audio::Sink* sink);

  // Where each channel's values go, in the same blocks as the mix; nullptr: nowhere. Like a
  // sink, it makes the card synthesise.
  void setChannelSink(ChannelSink* sink);

  // The channels left out of the mix (opl2::Chip::setMuted): bit c mutes channel c from the
  // next sample rendered. The chip computes every channel all the same, so an unmuted channel
  // comes back exactly as it would have sounded.
  void setMuted(uint16_t mask) { chip_.setMuted(mask); }
  uint16_t muted() const { return chip_.muted(); }

  // Called for every register write that reaches the chip (a data-port output; the register
  // is the last one selected at the address port) with the virtual time of that output.
  void setWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

  // What the card holds of the run: the chip and the register selected, to take the card back
  // to a moment it has passed or on to one another card reached in the same run of the same
  // program (a seek). Meaningful only from a card that synthesised all along: a skipping chip's
  // envelopes stand still. Not the sinks, the observer or the channels muted, which stay the
  // card's own. setState drops the samples not yet handed to the sinks: they belong to the
  // moment left.
  struct State {
    opl2::Chip chip;
    uint8_t address = 0;
  };
  State state() const { return {chip_, address_}; }
  void setState(const State& s);

  // Samples rendered or skipped so far: the index of the next chip sample.
  uint64_t samplePosition() const { return chip_.samplePosition(); }

  // First chip sample at or after t, and the time of sample k (rounded up to the ns).
  static uint64_t sampleAtOrAfter(Nanos t);
  static Nanos sampleTime(uint64_t k);

 private:
  void catchUp(uint64_t sample);
  void flush();

  opl2::Chip chip_;
  uint16_t base_;
  uint8_t address_ = 0;
  bool synthesises() const { return sink_ || channels_; }

  audio::Sink* sink_ = nullptr;
  ChannelSink* channels_ = nullptr;
  WriteObserver observer_;
  int16_t pending_[4096];  // rendered, not yet handed to the sink
  size_t pendingCount_ = 0;
  // The channels' values of the same samples, when a channel sink wants them.
  std::unique_ptr<int16_t[]> pendingChannels_;
};

}  // namespace vpc
