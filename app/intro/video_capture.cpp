/*
 * Turns the show's pictures and sound into a video file, both placed by the show's nanosecond
 * clock. A picture is rendered into rgb_, packed into source_ and scaled into picture_, which
 * stays current until the next one; emitUntil() hands it to the writer once for each frame period
 * that has ended. Sound arrives separately through write() and is placed by counting samples.
 * Picture times should not run backwards, since a frame already emitted cannot change. stop() and
 * both finish calls end in complete(), which fixes the sound's length from the frames counted.
 */
#include "app/intro/video_capture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/common/text_output.h"
#include "app/intro/report.h"
#include "hostio/diagnostics.h"
#include "platform/pc.h"

namespace app {

// Rounds up to a whole nanosecond: at 60 fps frame 1 starts at 16,666,667. The product is 128 bits
// wide because n * den * 1e9 can outgrow 64 in a long show.
vpc::Nanos frameStartNs(uint64_t n, video::Rational fps) {
  return static_cast<vpc::Nanos>(
      (static_cast<unsigned __int128>(n) * fps.den * 1'000'000'000 + fps.num - 1) / fps.num);
}

// The smallest frame number starting at or after t: at 60 fps, 16,666,667 gives 1 and 16,666,668
// gives 2.
uint64_t firstFrameFrom(vpc::Nanos t, video::Rational fps) {
  // The estimate may be one short by the rounding of frameStartNs.
  uint64_t n = static_cast<uint64_t>(static_cast<unsigned __int128>(t) * fps.num /
                                     (static_cast<unsigned __int128>(fps.den) * 1'000'000'000));
  while (frameStartNs(n, fps) < t) ++n;
  return n;
}

// Rounds to the nearest sample, so the nanosecond rounding of a frame start does not shift it:
// 16,666,667 ns at 48000 Hz is sample 800.
uint64_t sampleAt(vpc::Nanos t, int rate) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * rate + 500'000'000) /
                               1'000'000'000);
}

namespace {

// "m:ss.t", rounded to the tenth before it is split, so that 59.96 s is "1:00.0", not "0:60.0".
std::string clockTenths(double seconds) {
  const long long tenths = std::llround(seconds * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

}  // namespace

// The size is left out when the file cannot be read; the error code keeps file_size() from
// throwing.
std::string videoSummary(const std::string& path, double seconds, uint64_t frames) {
  std::error_code ec;
  const uintmax_t bytes = std::filesystem::file_size(path, ec);
  char size[32] = "";
  if (ec) size[0] = 0;
  else if (bytes >= 1'000'000) std::snprintf(size, sizeof size, "%.1f MB, ", bytes / 1e6);
  else std::snprintf(size, sizeof size, "%.1f kB, ", bytes / 1e3);
  char line[96];
  std::snprintf(line, sizeof line, "%s%s, %llu frames", size, clockTenths(seconds).c_str(),
                static_cast<unsigned long long>(frames));
  return line;
}

// options.path chooses the container, even if writePath differs, and must name a known one because
// the result is dereferenced. source_ and rgb_ serve text and graphics pictures alike.
VideoCapture::VideoCapture(const VideoOptions& options, const std::string& writePath,
                           int sampleRate, uint64_t firstFrame, uint64_t nextSample)
    : options_(options),
      fps_(frameRateOf(options)),
      sampleRate_(sampleRate),
      writer_(writePath, video::Format{*video::containerFor(options.path), options.width,
                                       options.height, fps_, sampleRate}),
      picture_(static_cast<size_t>(options.width) * options.height),
      source_(kTextPictureWidth * kTextPictureHeight),
      rgb_(kTextPictureWidth * kTextPictureHeight * 3),
      firstFrame_(firstFrame),
      nextFrame_(firstFrame),
      firstSample_(sampleAt(frameStartNs(firstFrame, fps_), sampleRate)),
      nextSample_(nextSample),
      terminal_(options.progress && isatty(STDERR_FILENO)) {
  graphics_.configure({pc::kScreenWidth, pc::kScreenHeight}, {options.width, options.height});
  text_.configure({kTextPictureWidth, kTextPictureHeight}, {options.width, options.height});
}

VideoCapture::~VideoCapture() = default;

double VideoCapture::seconds() const {
  return static_cast<double>(nextFrame_ - firstFrame_) * fps_.den / fps_.num;
}

// Only the width tells text from graphics, so pixels must have one of the two configured sizes or
// the output's own.
void VideoCapture::draw(const uint32_t* pixels, int width, int height) {
  if (width == options_.width && height == options_.height) {
    std::copy(pixels, pixels + picture_.size(), picture_.begin());
    return;
  }
  (width == kTextPictureWidth ? text_ : graphics_).scale(pixels, picture_.data(), options_.width);
}

// A frame shows the picture current at its end. At 60 fps a picture taken at 10 ms already fills
// frame 0, and of two within one frame the later wins.
void VideoCapture::emitUntil(vpc::Nanos t) {
  while (writer_.ok() && frameStartNs(nextFrame_ + 1, fps_) <= t) {
    if (known_) {
      writer_.addFrame(picture_.data());
    } else {
      // Left-out frames still advance nextFrame_, so later pictures and the sound's end keep their
      // place in time.
      writer_.leaveOutFrame();
      ++leftOut_;
    }
    ++nextFrame_;
    progress();
  }
}

void VideoCapture::progress() {
  if (!terminal_ || (nextFrame_ - firstFrame_) % 70) return;
  kIntroReport.progress(hostio::printed("video %s, %llu frames", clockTenths(seconds()).c_str(),
                                        static_cast<unsigned long long>(writer_.frames())));
}

void VideoCapture::takePicture(vpc::Nanos t, const uint32_t* pixels, int width, int height) {
  // The frames that end before this picture came still show the one before.
  emitUntil(t);
  draw(pixels, width, height);
  known_ = true;
}

void VideoCapture::packRgb(size_t count) {
  for (size_t i = 0; i < count; ++i)
    source_[i] = uint32_t{rgb_[3 * i]} << 16 | uint32_t{rgb_[3 * i + 1]} << 8 | rgb_[3 * i + 2];
}

void VideoCapture::take(const vpcrun::ShowFrame& frame) {
  frame.vga.renderGraphics(rgb_.data());
  packRgb(pc::kFrameBufferBytes);
  takePicture(frame.timeNs, source_.data(), pc::kScreenWidth, pc::kScreenHeight);
}

// Frames ending by t still get the last picture; later ones are left out until takePicture() sets
// known_ again.
void VideoCapture::leaveOut(vpc::Nanos t) {
  emitUntil(t);
  known_ = false;
}

void VideoCapture::write(const int16_t* samples, size_t count) {
  // Sound from before the first frame is dropped. With firstSample_ 800 and nextSample_ 500, a
  // block of 512 loses 300 and passes on 212.
  if (nextSample_ < firstSample_) {
    const size_t skip = static_cast<size_t>(std::min<uint64_t>(count, firstSample_ - nextSample_));
    samples += skip;
    count -= skip;
    nextSample_ += skip;
  }
  count = static_cast<size_t>(std::min<uint64_t>(count, endSample_ - nextSample_));
  writer_.addSamples(samples, count);
  nextSample_ += count;
}

// Needs the final nextFrame_, so emitUntil() must have run for the closing time. A failed writer
// ends the padding early.
bool VideoCapture::complete() {
  // The sound runs to the end of the last frame: silence after the card's last sample.
  endSample_ = sampleAt(frameStartNs(nextFrame_, fps_), sampleRate_);
  nextSample_ = std::max(nextSample_, firstSample_);
  std::vector<int16_t> silence(4096);
  while (writer_.ok() && nextSample_ < endSample_)
    write(silence.data(),
          static_cast<size_t>(std::min<uint64_t>(silence.size(), endSample_ - nextSample_)));
  if (terminal_) kIntroReport.endProgress();
  return writer_.finish();
}

bool VideoCapture::stop(vpc::Nanos t) {
  emitUntil(t);
  return complete();
}

bool VideoCapture::finishWithEndScreen(const uint32_t* textScreen, vpc::Nanos endNs,
                                       vpc::Nanos until) {
  // Frames already over at endNs keep the show's last picture; the end screen fills those after,
  // up to until.
  takePicture(endNs, textScreen, kTextPictureWidth, kTextPictureHeight);
  emitUntil(until);
  return complete();
}

bool VideoCapture::finish(const vpc::Vga& vga, vpc::Nanos endNs) {
  renderTextScreen(vga, rgb_.data());
  packRgb(kTextPictureWidth * kTextPictureHeight);
  return finishWithEndScreen(source_.data(), endNs, endNs + kEndScreenHoldNs);
}

}  // namespace app
