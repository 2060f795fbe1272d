// The show as a video file (intro --headless --video, and the window's F10 recordings): each
// pass's picture, blown up sharply to the file's size, shown from the virtual time its drawing
// ended, the card's samples as it made them, and the end screen held for a while after the
// program has ended.
//
// Output frames lie on one grid from virtual time zero: frame n begins at n / fps. A capture
// may begin at any frame of it (a recording started midway), and its sound then begins with
// the sample of that frame's start, so a recording is the same frames and samples as the
// whole show's capture over the same stretch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/intro/live/geometry.h"
#include "app/video/video_writer.h"
#include "audio/sink.h"
#include "vpcrun/show_run.h"

namespace app {

struct VideoOptions {
  std::string path;  // empty: no video
  int width = 1440, height = 1080;
  bool nativeRate = true;  // false: 60 frames a second
  bool progress = true;    // a progress line on standard error, when it is a terminal
};

// The VGA's own frame rate: the 25.175 MHz dot clock over 800 dots by 449 lines.
constexpr video::Rational kVgaFrameRate{125875, 1796};
// How long the end screen stays in the video after the program has ended: the end screen
// read at leisure, as the show leaves it on view.
constexpr vpc::Nanos kEndScreenHoldNs = 3'000'000'000;

inline video::Rational frameRateOf(const VideoOptions& o) {
  return o.nativeRate ? kVgaFrameRate : video::Rational{60, 1};
}
// The start of output frame n, in virtual nanoseconds (rounded up).
vpc::Nanos frameStartNs(uint64_t n, video::Rational fps);
// The first output frame that starts at or after t.
uint64_t firstFrameFrom(vpc::Nanos t, video::Rational fps);
// The index of the sample at virtual time t, at `rate` samples a second from time zero.
uint64_t sampleAt(vpc::Nanos t, int rate);

// "31.2 MB, 3:40.1, 15420 frames": the line that says what was written.
std::string videoSummary(const std::string& path, double seconds, uint64_t frames);

class VideoCapture final : public audio::Sink {
 public:
  // `writePath` is where the file goes (the output set's temporary file). The file begins
  // with output frame `firstFrame` of the grid, its sound with that frame's sample;
  // `nextSample` is the index of the first sample write() will be given (at most that one).
  VideoCapture(const VideoOptions& options, const std::string& writePath, int sampleRate,
               uint64_t firstFrame = 0, uint64_t nextSample = 0);
  ~VideoCapture() override;

  bool ok() const { return writer_.ok(); }
  const std::string& error() const { return writer_.error(); }

  void take(const vpcrun::ShowFrame& frame);
  // A picture (0x00RRGGBB, 320x200 or the 720x400 text screen) on view from virtual time t.
  void takePicture(vpc::Nanos t, const uint32_t* pixels, int width, int height);
  // From t the picture is not known (it was not kept): the frames until the next picture
  // are left out of the file, which shows the one before for longer.
  void leaveOut(vpc::Nanos t);
  // Ends the file with the last frame that ends by t and the sound to that frame's end.
  bool stop(vpc::Nanos t);
  // The program has ended at `endNs` with `vga` on view: holds it, pads the sound and
  // completes the file.
  bool finish(const vpc::Vga& vga, vpc::Nanos endNs);
  // The same with the text screen's picture (720x400, 0x00RRGGBB) given, held until `until`.
  bool finishWithEndScreen(const uint32_t* textScreen, vpc::Nanos endNs, vpc::Nanos until);

  // audio::Sink: the card's samples, in order from `nextSample`.
  void write(const int16_t* samples, size_t count) override;

  uint64_t frames() const { return writer_.frames(); }
  uint64_t framesLeftOut() const { return leftOut_; }
  double seconds() const;

 private:
  void draw(const uint32_t* pixels, int width, int height);
  void packRgb(size_t count);    // rgb_ into source_
  void emitUntil(vpc::Nanos t);  // every frame that ends by t shows the current picture
  bool complete();               // the sound to the end of the last frame; the file closed
  void progress();

  VideoOptions options_;
  video::Rational fps_;
  int sampleRate_;
  video::Writer writer_;
  live::SharpScaler graphics_, text_;
  std::vector<uint32_t> picture_, source_;
  std::vector<uint8_t> rgb_;
  uint64_t firstFrame_, nextFrame_;  // on the grid
  uint64_t firstSample_, nextSample_, endSample_ = ~uint64_t{0};
  bool known_ = true;  // the picture of the frames to come is known
  uint64_t leftOut_ = 0;
  bool terminal_;
};

}  // namespace app
