// fmplay's video: a picture of the player (song_picture.h) every 1/60 s of the song's virtual
// time, made from the run's state at that time, over the mix the audio files get. Fed by the
// export's run: its ticks, then the mix and each channel's values as the card renders them
// (the card hands on the mix before the channels of the same samples). Frame n shows the song
// at the export's start + n/60 s: the last tick that had come by then, and each channel's
// scope up to that moment. The file ends with the frame that holds the export's end; the
// sound runs on in silence to the end of that frame.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/fmplay/canvas.h"
#include "app/fmplay/song_picture.h"
#include "app/video/video_writer.h"
#include "hostio/diagnostics.h"
#include "views/scopes.h"
#include "views/tracker_view.h"
#include "vpcrun/play_run.h"
#include "vpcrun/song_map.h"

namespace fmplay {

struct SongVideoSetup {
  video::Container container = video::Container::kMp4;
  std::string title;  // the record's title, or the file's name
  std::string about;  // the rest of what the record says ("by Author (Group), 2026-12-21")
  vpcrun::SongMap map;
  uint64_t startNs = 0;  // the export's start in the song
  uint16_t muted = 0;
  bool progress = false;  // a progress line on standard error
};

constexpr video::Rational kSongVideoRate{60, 1};

class SongVideo {
 public:
  // `module` stays in place for the video's life.
  SongVideo(const std::string& writePath, std::span<const uint8_t> module,
            const SongVideoSetup& setup);
  ~SongVideo();

  bool ok() const { return writer_.ok(); }
  const std::string& error() const { return writer_.error(); }

  void onTick(const vpcrun::TickReport& tick);
  void onSamples(const int16_t* samples, size_t count);
  void onChannels(const int16_t* const* channels, size_t count);
  // The export ends at song time `endNs`: the last frames, the silence, the file completed.
  bool finish(uint64_t endNs);

  uint64_t frames() const { return writer_.frames(); }
  double seconds() const { return static_cast<double>(frames()) / 60.0; }

 private:
  uint64_t frameNs(uint64_t n) const;  // song time of frame n
  void emit();                         // the next frame, from the state at its time

  SongVideoSetup setup_;
  const hostio::Diagnostics progress_{"fmplay", stderr};
  video::Writer writer_;
  SongPicture picture_;
  Canvas canvas_;
  vpcrun::TickReport tick_{};                // the last tick at or before the next frame
  std::deque<vpcrun::TickReport> upcoming_;  // ticks after it, in order
  views::ChannelScopes scopes_;
  views::TrackerView tracker_;
  std::vector<float> points_[player::kChannels];
  std::vector<views::TrackerRow> rows_;
};

}  // namespace fmplay
