// The keys of live play, as every front end that plays a song reads them: the bytes a terminal
// sends for them (a page hands over the same bytes for its key events), one key at a time, and
// where a seek key or a volume key goes. Keys do not pile up: a stop (q, Esc, Ctrl+C) anywhere
// in what has been typed is taken at once, and a key repeated in what came together
// (auto-repeat, a paste) counts once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vpcrun/channel_mute.h"
#include "vpcrun/song_map.h"

namespace vpcrun {

class LiveKeys {
 public:
  enum Key {
    kNone,
    kFade,          // f
    kPause,         // space
    kStop,          // q, Esc, Ctrl+C
    kNext,          // n, >: the next file
    kPrevious,      // p, <
    kSeekBack,      // left: 5 s back
    kSeekForward,   // right
    kPositionNext,  // up: the next order position
    kPositionBack,  // down
    kHome,          // the song's start
    kMute,          // 0-8: channel channel() muted or back
    kSolo,          // s then 0-8
    kAll,           // a: every channel back
    kVolumeUp,      // +
    kVolumeDown,    // -
    kView,          // v: the next of the views (scopes, tracker, meters)
  };

  // Bytes typed since the last call, as a terminal sends them (arrows as Esc [ C and the like).
  void add(std::string_view typed);
  bool empty() const { return pending_.empty(); }
  // The next key of what was typed, or kNone when nothing is left.
  Key next();
  // The channel of the last kMute or kSolo.
  int channel() const { return channel_; }

 private:
  Key decodeOne();

  std::string pending_;  // typed, not yet taken
  int channel_ = 0;
  bool soloNext_ = false;    // s was typed: a channel key solos
  std::string lastDecoded_;  // the bytes of the key decoded last
};

constexpr uint64_t kSeekStepNs = 5'000'000'000;

// Where a seek key goes from song time `nowNs`; nothing for another key.
std::optional<uint64_t> seekTarget(LiveKeys::Key key, uint64_t nowNs, const SongMap& map);
// The output's volume (percent, in steps of 10) after `key`.
int volumeAfter(LiveKeys::Key key, int volume);
// The mutes after `key` (a channel key for `channel`, s and a channel key, a), and whether
// it was one of those keys.
bool muteAfter(LiveKeys::Key key, int channel, ChannelMute& mute);

}  // namespace vpcrun
