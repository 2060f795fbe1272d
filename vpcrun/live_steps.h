// Live play's way through a song, as every front end that plays one live takes it: audio made
// in slices of 5 ms, ended where its limits say (so many passes, so many seconds), with the
// player's fade at the limit when one is asked for; and, since what is heard lags what was
// made by what the sound device still holds, the tick that is heard now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "vpcrun/play_run.h"

namespace vpcrun {

struct LiveLimits {
  std::optional<uint32_t> passes{};  // each file ends after so many passes
  std::optional<double> seconds{};   // ... or after so many seconds
  // At such a limit the player's fade-out begins, and the file ends so much later.
  std::optional<double> fadeSeconds{};

  // Several files without a limit of their own each play one pass and fade out over the
  // player's fade (63 ticks, 3.46 s) and a moment of quiet before the next.
  static constexpr double kPlaylistFadeSeconds = 4.0;
  LiveLimits forFiles(size_t files) const;
};

// A row of the song by its order position.
struct SongRow {
  uint8_t orderPosition = 0;
  uint8_t row = 0;
};

class LiveSteps {
 public:
  static constexpr uint64_t kSliceNs = 5'000'000;
  static constexpr uint64_t kTailNs = 40'000'000;  // after the stop: the fastest release dies away
  static constexpr uint64_t kIndexAheadNs = 4'000'000'000;  // indexed at a time: about 5 ms

  explicit LiveSteps(const LiveLimits& limits);

  // One slice more of audio (or up to the limit, or to the next tick where it comes first).
  void makeAudio(PlayRun& run);
  // Whether the fade is to be asked for now: `keyAsked` (play then ends when it is complete),
  // or the limit has begun it. Once only.
  bool takeFade(bool keyAsked);
  void onTick(const TickReport& r);
  // Everything is made: once it has been heard, play ends.
  bool ending() const { return ending_; }
  bool fading() const { return fading_; }
  uint64_t renderedNs() const { return renderedNs_; }
  // Time to spare while the sound device is full: the song indexed ahead for seeks, a few
  // milliseconds at a time (PlayRun::extendIndex).
  void indexAhead(PlayRun& run);
  // The run's host commands nothing before its limits (PlayHost::quietUntil): a fade by the
  // key is the listener's, which a seek leaves behind.
  bool quietUntil(uint64_t ns, uint32_t passes) const;
  // Play is to go over to another version of the song at the next row: the audio is made up
  // to that row's tick and no further, so that the other version's audio follows it sample for
  // sample, and handedOver() then says which row that is.
  void handOverAtNextRow() { handOver_ = true; }
  const std::optional<SongRow>& handedOver() const { return handedOver_; }
  // After the program has ended: the chip's release.
  void renderTail(PlayRun& run) { run.renderAudioTo(renderedNs_ + kTailNs); }

  // The tick heard now, with `lagNs` of what was made still to be heard.
  const TickReport& heard(uint64_t lagNs);
  uint64_t heardNs(uint64_t lagNs) const { return renderedNs_ > lagNs ? renderedNs_ - lagNs : 0; }

 private:
  void limitReached(uint64_t ns);

  LiveLimits limits_;
  std::optional<uint64_t> endNs_;
  uint64_t renderedNs_ = 0;
  bool ending_ = false;
  bool fading_ = false;
  bool limitPassed_ = false;    // --fade: the limit began the fade; the next end is the last
  bool fadeAtLimit_ = false;    // the fade is to be asked for
  bool endWhenFaded_ = false;   // the fade came from the key: play ends when it is complete
  uint32_t passesAtLimit_ = 0;  // the pass count at a pass limit, before its tick comes
  bool indexed_ = false;        // the song's index is complete
  bool handOver_ = false;
  std::optional<SongRow> handedOver_;
  std::deque<TickReport> ticks_;  // made, not yet heard
  TickReport heard_{};
};

}  // namespace vpcrun
