#include "platform/vpc/opl2_card.h"

#include <algorithm>
#include <iterator>

#include "opl2/reglog.h"

namespace vpc {
namespace {

// Sample k is at k * 72e9 / 3,579,545 ns.
constexpr uint64_t kNsNum = uint64_t(opl2::kClocksPerSample) * 1000000000u;
constexpr uint64_t kNsDen = opl2::kMasterClockHz;

// The last sample whose time is at or before t.
uint64_t sampleAtOrBefore(Nanos t) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * kNsDen) / kNsNum);
}

}  // namespace

Opl2Card::Opl2Card(uint16_t basePort) : base_(basePort) {}

uint64_t Opl2Card::sampleAtOrAfter(Nanos t) { return opl2::sampleAtOrAfterNs(t); }

Nanos Opl2Card::sampleTime(uint64_t k) {
  return static_cast<Nanos>((static_cast<unsigned __int128>(k) * kNsNum + kNsDen - 1) / kNsDen);
}

void Opl2Card::setSink(audio::Sink* sink) {
  flush();
  sink_ = (sink && !sink->discards()) ? sink : nullptr;
}

void Opl2Card::setState(const State& s) {
  const uint16_t muted = chip_.muted();
  const opl2::Path path = chip_.path();
  chip_ = s.chip;
  chip_.setMuted(muted);
  chip_.setPath(path);
  address_ = s.address;
  pendingCount_ = 0;
}

void Opl2Card::setChannelSink(ChannelSink* sink) {
  flush();
  channels_ = sink;
  if (sink && !pendingChannels_)
    pendingChannels_ = std::make_unique<int16_t[]>(opl2::kChannels * std::size(pending_));
}

void Opl2Card::catchUp(uint64_t sample) {
  uint64_t pos = chip_.samplePosition();
  if (sample <= pos) return;
  if (!synthesises()) {
    chip_.skip(sample - pos);
    return;
  }
  // Register writes come a few samples apart; the sink gets the samples in blocks, not in the
  // slivers between two writes.
  while (pos < sample) {
    const size_t room = std::size(pending_) - pendingCount_;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sample - pos, room));
    if (channels_) {
      opl2::ChannelOutputs out;
      for (int c = 0; c < opl2::kChannels; ++c)
        out.ch[c] = pendingChannels_.get() + c * std::size(pending_) + pendingCount_;
      chip_.render(pending_ + pendingCount_, n, out);
    } else {
      chip_.render(pending_ + pendingCount_, n);
    }
    pendingCount_ += n;
    pos += n;
    if (pendingCount_ == std::size(pending_)) flush();
  }
}

void Opl2Card::flush() {
  if (sink_ && pendingCount_ > 0) sink_->write(pending_, pendingCount_);
  if (channels_ && pendingCount_ > 0) {
    const int16_t* ch[opl2::kChannels];
    for (int c = 0; c < opl2::kChannels; ++c)
      ch[c] = pendingChannels_.get() + c * std::size(pending_);
    channels_->write(ch, pendingCount_);
  }
  pendingCount_ = 0;
}

void Opl2Card::advanceTo(Nanos t) {
  catchUp(sampleAtOrAfter(t));
  flush();
}

uint8_t Opl2Card::in(uint16_t port, Nanos time) {
  if (port != base_) return 0xff;  // the data port drives nothing
  // The timers need no rendering: the flags follow from the sample of `time`, which is never
  // before the chip's last rendered sample.
  return chip_.statusAt(sampleAtOrBefore(time));
}

void Opl2Card::out(uint16_t port, uint8_t value, Nanos time) {
  if (port == base_) {
    address_ = value;
    return;
  }
  if (port != base_ + 1) return;
  catchUp(sampleAtOrAfter(time));
  chip_.write(address_, value);
  if (observer_) observer_(time, address_, value);
}

}  // namespace vpc
