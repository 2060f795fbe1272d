/*
 * Turns a comma-separated channel list into a bit mask, stopping at the first bad item with its
 * reason in error.
 */
#include "vpcrun/channel_mute.h"

namespace vpcrun {

std::optional<uint16_t> parseChannelList(std::string_view text, std::string& error) {
  uint16_t mask = 0;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    const std::string_view item =
        text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    // One digit an item keeps the shift below in range. A trailing comma, as in "0,", leaves an
    // empty item and fails here, as does empty text.
    if (item.size() != 1 || item[0] < '0' || item[0] >= '0' + opl2::kChannels) {
      error = item.empty() ? "an empty channel in the list"
                           : "not a channel: \"" + std::string(item.substr(0, 16)) +
                                 "\" (the channels are 0 to 8)";
      return std::nullopt;
    }
    const uint16_t bit = static_cast<uint16_t>(1u << (item[0] - '0'));
    if (mask & bit) {
      error = "channel " + std::string(item) + " is named twice";
      return std::nullopt;
    }
    // "0,4" gives 1, then 1 | 16 = 17.
    mask |= bit;
    if (comma == std::string_view::npos) return mask;
    at = comma + 1;
  }
}

}  // namespace vpcrun
