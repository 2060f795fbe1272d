// Exports: the player in virtual time, as fast as it runs, into any of a WAV or FLAC file, a
// VGM file and a register log, all from one run. The run ends at the end of a pass (by
// default the first: when play comes back to a position it has played before) or after a
// number of seconds; or, with a fade, the player's fade-out begins there and the run ends a
// given time later. Every output is checked before the run (see hostio/output_set.h), and
// every one appears whole at the end, or none does.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "songmodule/module_file.h"

namespace fmplay {

struct ExportOptions {
  std::string moduleName;                  // for the VGM's GD3 tag
  std::optional<songmodule::Sauce> sauce;  // fills the GD3 fields we would leave empty
  std::string modulePath;          // the file read, which no output may replace (empty: none)
  std::optional<uint32_t> passes;  // passes to play; with neither limit, one
  std::optional<double> seconds;
  // At the end (passes or seconds), the player's fade-out (function 3) begins instead, and the
  // stream ends so many seconds later, without a loop.
  std::optional<double> fadeSeconds;
  std::string wavPath;
  std::string flacPath;
  std::optional<uint32_t> rate;  // audio files; nothing: the chip's own rate
  // The audio files begin at this time of the song (the song plays from its start all the
  // same, so they are the tail of the files a run from 0 gives, sample for sample); the
  // limits stay times and passes of the whole song.
  uint64_t startNs = 0;
  uint16_t muted = 0;  // channels left out of the audio files' mix (bit c: channel c)
  // Nine WAV files, channel-0.wav to channel-8.wav, each the mix with that channel alone.
  std::string stemsDir;
  std::string vgmPath;
  std::string oplLogPath;
  // A video of the player (song_video.h): .mkv, .mp4 or .webm; built with the ffmpeg
  // libraries only (video::available()). `displayName` names the song in it when its SAUCE
  // record has no title. A signal in a run with a video ends the run there in order, and every
  // file is kept whole up to that point, as the intro's capture does.
  std::string videoPath;
  std::string displayName;
  // When set and non-zero (from a signal handler), the run stops and keeps no output.
  const volatile sig_atomic_t* cancel = nullptr;
};

struct ExportResult {
  bool ok = true;
  bool cancelled = false;
  std::string error;    // when not ok
  uint64_t endNs = 0;   // virtual time at which the exported stream ends
  uint32_t passes = 0;  // passes completed (before the fade, if there is one)
  bool endedAtPass = false;
  uint64_t writes = 0;  // register writes exported
  uint64_t chipSamples = 0;
  bool stoppedBySignal = false;  // a run with a video, ended early by a signal; files kept
  uint64_t videoFrames = 0;
};

// The name of channel `c`'s stem in a stems folder.
std::string stemName(int channel);

// `module` must pass the module checks (songmodule/check.h).
ExportResult runExport(std::span<const uint8_t> module, const ExportOptions& options);

}  // namespace fmplay
