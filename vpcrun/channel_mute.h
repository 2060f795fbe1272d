// Which of the chip's nine channels the mix leaves out, as every front end sets it: the keys
// 0-8 (a channel numbered as in the song notation, from 0), solo, all back, and the lists of
// the command line ("0,4"). The mask is the card's (vpc::Opl2Card::setMuted): bit c mutes
// channel c, and the song plays on unchanged underneath.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "opl2/opl2.h"

namespace vpcrun {

class ChannelMute {
 public:
  static ChannelMute fromMask(uint16_t mask) {
    ChannelMute m;
    m.mask_ = static_cast<uint16_t>(mask & opl2::kAllChannels);
    return m;
  }
  uint16_t mask() const { return mask_; }
  bool muted(int channel) const { return mask_ >> channel & 1; }
  void toggle(int channel) { mask_ ^= static_cast<uint16_t>(1u << channel); }
  // Only `channel` is heard; soloing the one channel already heard alone brings all back.
  void solo(int channel) {
    const uint16_t alone = soloMask(1u << channel);
    mask_ = mask_ == alone ? 0 : alone;
  }
  void all() { mask_ = 0; }

  // The mask that leaves only the channels of `heard` (bit c: channel c) in the mix.
  static uint16_t soloMask(uint16_t heard) {
    return static_cast<uint16_t>(~heard & opl2::kAllChannels);
  }

 private:
  uint16_t mask_ = 0;
};

// "2" or "0,4": channel numbers 0-8, each once, separated by commas, as a mask (bit c:
// channel c). Nothing, with the reason in `error`, for anything else.
std::optional<uint16_t> parseChannelList(std::string_view text, std::string& error);

}  // namespace vpcrun
