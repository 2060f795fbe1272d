/*
 * Turns raw terminal bytes into one key a call, and works out what the seek, volume and mute keys
 * change. add() gathers bytes, next() scans them for a stop and then takes keys through
 * decodeOne(), which removes the bytes it reads and remembers them so that next() can put them
 * back. An s leaves its mark in soloNext_, which lasts across calls until another key is decoded.
 */
#include "vpcrun/live_keys.h"

#include <algorithm>

namespace vpcrun {

namespace {
constexpr size_t kMostPending = 16384;  // a flood of typing is cut from its front
}

void LiveKeys::add(std::string_view typed) {
  pending_.append(typed);
  if (pending_.size() > kMostPending) pending_.erase(0, pending_.size() - kMostPending);
}

LiveKeys::Key LiveKeys::next() {
  if (pending_.empty()) return kNone;
  // One key a call, in order, but a stop first.
  for (const char c : pending_)
    if (c == 'q' || c == 'Q' || c == 0x03 ||
        (c == 0x1B && pending_.find("\x1b[") == std::string::npos &&
         pending_.find("\x1bO") == std::string::npos)) {
      // Whatever was typed before or after the stop is dropped with it.
      pending_.clear();
      return kStop;
    }
  Key first = kNone;
  int channel = channel_;
  while (!pending_.empty()) {
    // Bytes that mean no key give kNone, so first stays unset and the loop moves on to the
    // following byte.
    const Key key = decodeOne();
    if (first == kNone) {
      first = key;
      channel = channel_;
      if (key == kStop) {
        pending_.clear();
        return kStop;
      }
      continue;  // look on at what follows: a repeat of this key is dropped
    }
    // Mute and solo toggle, so a second press has its own meaning and is kept. For "nn3" the first
    // n is returned, the second is dropped, and 3 goes back for the next call.
    if (key != first || key == kMute || key == kSolo) {
      pending_.insert(0, lastDecoded_);  // not a repeat: it waits for the next call
      break;
    }
  }
  channel_ = channel;  // the key looked at after it is not taken yet: its channel neither
  return first;
}

LiveKeys::Key LiveKeys::decodeOne() {
  const unsigned char c = static_cast<unsigned char>(pending_[0]);
  size_t used = 1;
  Key key = kNone;
  if (c == 0x1B && pending_.size() > 1 && (pending_[1] == '[' || pending_[1] == 'O')) {
    // Esc [ ... or Esc O ...: a cursor or function key.
    used = 2;
    while (used < pending_.size() && !(pending_[used] >= 0x40 && pending_[used] <= 0x7E)) ++used;
    // Without a final byte the scan has reached the end of the buffer: everything is consumed and
    // no key results.
    if (used < pending_.size()) {
      const char last = pending_[used];
      if (last == 'C') key = kSeekForward;
      if (last == 'D') key = kSeekBack;
      if (last == 'A') key = kPositionNext;
      if (last == 'B') key = kPositionBack;
      // For Esc [ 1 ~ the scan stops at index 3, so the single digit before the ~ is at index 2.
      if (last == 'H' || (last == '~' && used == 3 && (pending_[2] == '1' || pending_[2] == '7')))
        key = kHome;
      ++used;
    }
  } else if (c == 0x1B || c == 'q' || c == 'Q' || c == 0x03) {
    key = kStop;  // Esc alone
  } else if (c == 'n' || c == 'N' || c == '>') {
    key = kNext;
  } else if (c == 'p' || c == 'P' || c == '<') {
    key = kPrevious;
  } else if (c == 'f' || c == 'F') {
    key = kFade;
  } else if (c == ' ') {
    key = kPause;
  } else if (c >= '0' && c <= '8') {
    key = soloNext_ ? kSolo : kMute;
    channel_ = c - '0';
  } else if (c == 's' || c == 'S') {
    // Returning early skips the reset of soloNext_ below, which would otherwise cancel the s at
    // once.
    soloNext_ = true;
    lastDecoded_ = pending_.substr(0, 1);
    pending_.erase(0, 1);
    return kNone;
  } else if (c == 'a' || c == 'A') {
    key = kAll;
  } else if (c == '+' || c == '=') {
    key = kVolumeUp;
  } else if (c == '-' || c == '_') {
    key = kVolumeDown;
  } else if (c == 'v' || c == 'V') {
    key = kView;
  }
  soloNext_ = false;
  lastDecoded_ = pending_.substr(0, used);
  pending_.erase(0, used);
  return key;
}

std::optional<uint64_t> seekTarget(LiveKeys::Key key, uint64_t nowNs, const SongMap& map) {
  switch (key) {
    // The time is unsigned: at 3 s a step back of 5 s would wrap round, so it goes to 0.
    case LiveKeys::kSeekBack: return nowNs > kSeekStepNs ? nowNs - kSeekStepNs : 0;
    case LiveKeys::kSeekForward: return nowNs + kSeekStepNs;
    case LiveKeys::kPositionNext: return map.nextPosition(nowNs);
    case LiveKeys::kPositionBack: return map.previousPosition(nowNs);
    case LiveKeys::kHome: return 0;
    default: return std::nullopt;
  }
}

int volumeAfter(LiveKeys::Key key, int volume) {
  // From 95 the step stops at 100 rather than 105.
  if (key == LiveKeys::kVolumeUp) return std::min(100, volume + 10);
  if (key == LiveKeys::kVolumeDown) return std::max(0, volume - 10);
  return volume;
}

// The channel is used for kMute and kSolo alone, and should be read from channel() after the
// next() that returned the key.
bool muteAfter(LiveKeys::Key key, int channel, ChannelMute& mute) {
  if (key == LiveKeys::kMute) mute.toggle(channel);
  else if (key == LiveKeys::kSolo) mute.solo(channel);
  else if (key == LiveKeys::kAll) mute.all();
  else return false;
  return true;
}

}  // namespace vpcrun
