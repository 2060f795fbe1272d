#include "app/intro/video_capture.h"

#include <unistd.h>

#include <cstdio>

#include "app/common/text_output.h"
#include "platform/pc.h"

namespace app {

namespace {

// The start of output frame n, in virtual nanoseconds.
vpc::Nanos frameStartNs(uint64_t n, video::Rational fps) {
  return static_cast<vpc::Nanos>(
      (static_cast<unsigned __int128>(n) * fps.den * 1'000'000'000 + fps.num - 1) / fps.num);
}

}  // namespace

VideoCapture::VideoCapture(const VideoOptions& options, const std::string& writePath,
                           int sampleRate)
    : options_(options),
      fps_(options.nativeRate ? kVgaFrameRate : video::Rational{60, 1}),
      sampleRate_(sampleRate),
      writer_(writePath, video::Format{*video::containerFor(options.path), options.width,
                                       options.height, fps_, sampleRate}),
      source_(kTextPictureWidth * kTextPictureHeight),
      picture_(static_cast<size_t>(options.width) * options.height),
      rgb_(kTextPictureWidth * kTextPictureHeight * 3),
      terminal_(isatty(STDERR_FILENO)) {
  graphics_.configure({pc::kScreenWidth, pc::kScreenHeight}, {options.width, options.height});
  text_.configure({kTextPictureWidth, kTextPictureHeight}, {options.width, options.height});
}

VideoCapture::~VideoCapture() = default;

double VideoCapture::seconds() const {
  return static_cast<double>(writer_.frames()) * fps_.den / fps_.num;
}

void VideoCapture::draw(const vpc::Vga& vga) {
  const bool text = vga.mode() == 0x03;
  const int w = text ? kTextPictureWidth : pc::kScreenWidth;
  const int h = text ? kTextPictureHeight : pc::kScreenHeight;
  if (text) renderTextScreen(vga, rgb_.data());
  else vga.renderGraphics(rgb_.data());
  uint32_t* to = text || options_.width != pc::kScreenWidth || options_.height != pc::kScreenHeight
                     ? source_.data()
                     : picture_.data();
  for (int i = 0; i < w * h; ++i)
    to[i] = uint32_t{rgb_[3 * i]} << 16 | uint32_t{rgb_[3 * i + 1]} << 8 | rgb_[3 * i + 2];
  if (to == source_.data())
    (text ? text_ : graphics_).scale(source_.data(), picture_.data(), options_.width);
}

void VideoCapture::emitUntil(vpc::Nanos t) {
  while (writer_.ok() && frameStartNs(writer_.frames() + 1, fps_) <= t) {
    writer_.addFrame(picture_.data());
    progress();
  }
}

void VideoCapture::progress() {
  if (!terminal_ || writer_.frames() % 70) return;
  const double s = seconds();
  std::fprintf(stderr, "\rintro: video %d:%04.1f, %llu frames", static_cast<int>(s) / 60,
               s - 60 * (static_cast<int>(s) / 60),
               static_cast<unsigned long long>(writer_.frames()));
  std::fflush(stderr);
}

void VideoCapture::take(const vpcrun::ShowFrame& frame) {
  // The frames that end before this pass's drawing did still show the one before.
  emitUntil(frame.timeNs);
  draw(frame.vga);
}

void VideoCapture::write(const int16_t* samples, size_t count) {
  writer_.addSamples(samples, count);
}

bool VideoCapture::finish(const vpc::Vga& vga, vpc::Nanos endNs) {
  emitUntil(endNs);
  draw(vga);
  emitUntil(endNs + kEndScreenHoldNs);
  // The sound runs to the end of the last frame: silence after the card's last sample.
  const uint64_t end = frameStartNs(writer_.frames(), fps_);
  const uint64_t wanted =
      (static_cast<unsigned __int128>(end) * sampleRate_ + 500'000'000) / 1'000'000'000;
  std::vector<int16_t> silence(4096);
  while (writer_.ok() && writer_.samples() < wanted)
    writer_.addSamples(silence.data(),
                       std::min<uint64_t>(silence.size(), wanted - writer_.samples()));
  if (terminal_) std::fputs("\r\033[K", stderr);
  return writer_.finish();
}

}  // namespace app
