// The show as a video file (intro --headless --video): each pass's picture, blown up sharply to
// the file's size, shown from the virtual time its drawing ended, the card's samples as it made
// them, and the end screen held for a while after the program has ended.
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
};

// The VGA's own frame rate: the 25.175 MHz dot clock over 800 dots by 449 lines.
constexpr video::Rational kVgaFrameRate{125875, 1796};
// How long the end screen stays in the video after the program has ended: the end screen
// read at leisure, as the show leaves it on view.
constexpr vpc::Nanos kEndScreenHoldNs = 3'000'000'000;

class VideoCapture final : public audio::Sink {
 public:
  // `writePath` is where the file goes (the output set's temporary file).
  VideoCapture(const VideoOptions& options, const std::string& writePath, int sampleRate);
  ~VideoCapture() override;

  bool ok() const { return writer_.ok(); }
  const std::string& error() const { return writer_.error(); }

  void take(const vpcrun::ShowFrame& frame);
  // The program has ended at `endNs` with `vga` on view: holds it, pads the sound and
  // completes the file.
  bool finish(const vpc::Vga& vga, vpc::Nanos endNs);

  // audio::Sink: the card's samples.
  void write(const int16_t* samples, size_t count) override;

  uint64_t frames() const { return writer_.frames(); }
  double seconds() const;

 private:
  void draw(const vpc::Vga& vga);
  void emitUntil(vpc::Nanos t);  // every frame that ends by t shows the current picture
  void progress();

  VideoOptions options_;
  video::Rational fps_;
  int sampleRate_;
  video::Writer writer_;
  live::SharpScaler graphics_, text_;
  std::vector<uint32_t> source_, picture_;
  std::vector<uint8_t> rgb_;
  bool terminal_;
};

}  // namespace app
