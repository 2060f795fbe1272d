// An F10 recording of the window against the headless lossless capture of the same show at
// 320x200 (the reference, which begins at the show's start):
//   record_check REFERENCE RECORDING stopped|ended|mp4
// The recording's frames are the reference's from some frame n on, each to the pixel, and
// its sound the reference's from the sample of frame n's start, to the sample. `stopped`
// (F10 ended it): every frame and sample so, the sound as long as the frames. `ended` (the
// show ended under it): so until the end screen, which is then held for 3 s, in silence.
// `mp4`: the default format, H.264 and AAC at a 4:3 size, its sound as long as its frames.
// Exits 0 when it holds; otherwise 1 with what differs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/tests/video_file.h"

namespace {

constexpr double kFps = 125875.0 / 1796.0;
constexpr int kRate = 49716;

int fail(const std::string& why) {
  std::printf("FAIL: %s\n", why.c_str());
  return 1;
}

// The sample at the start of frame n, as the capture counts it.
size_t sampleOfFrame(uint64_t n) {
  const uint64_t ns = (n * 1796 * 1'000'000'000 + 125875 - 1) / 125875;
  return static_cast<size_t>((static_cast<unsigned __int128>(ns) * kRate + 500'000'000) /
                             1'000'000'000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: record_check REFERENCE RECORDING stopped|ended|mp4");
  const std::string mode = argv[3];
  const app_test::Decoded ref = app_test::decode(argv[1]);
  const app_test::Decoded rec = app_test::decode(argv[2]);
  if (!ref.opened || !rec.opened) return fail("cannot open the files");
  if (mode == "mp4") {
    if (rec.videoCodec != "h264" || rec.audioCodec != "aac" || rec.width * 3 != rec.height * 4 ||
        rec.sampleRate != 48000 || rec.frames.empty())
      return fail("the streams are " + rec.videoCodec + " " + std::to_string(rec.width) + "x" +
                  std::to_string(rec.height) + " and " + rec.audioCodec);
    // As long as the frames, or longer where the encoder left the last ones out.
    const double frames = (rec.frameTimes.back() - rec.frameTimes.front()) + 1 / kFps;
    if (rec.sound.size() / 48000.0 < frames - 0.05)
      return fail("the sound is shorter than the frames");
    return 0;
  }
  if (rec.videoCodec != "ffv1" || rec.audioCodec != "flac" || rec.width != 320 ||
      rec.height != 200 || rec.sampleRate != kRate || rec.sar.num != rec.sar.den ||
      std::fabs(av_q2d(rec.fps) - kFps) > kFps * 1e-6)
    return fail("the streams are " + rec.videoCodec + " " + std::to_string(rec.width) + "x" +
                std::to_string(rec.height) + " and " + rec.audioCodec + " at " +
                std::to_string(rec.sampleRate) + " Hz");
  if (rec.frames.empty()) return fail("no frames");
  // Each frame's place on the grid: frames the encoder had no time for are left out, and
  // the rest keep their times.
  std::vector<size_t> slot;
  for (const double t : rec.frameTimes) slot.push_back(static_cast<size_t>(std::lround(t * kFps)));
  const size_t slots = slot.back() + 1;

  // Where it begins: the reference's frame n, whose pictures and sound agree from there (a
  // pass held for two refreshes gives two frames alike; the sound tells them apart).
  size_t best = 0, matched = 0;
  bool found = false;
  for (size_t n = 0; n < ref.frames.size(); ++n) {
    if (ref.frames[n] != rec.frames[0]) continue;
    size_t k = 0;
    while (k < rec.frames.size() && n + slot[k] < ref.frames.size() &&
           rec.frames[k] == ref.frames[n + slot[k]])
      ++k;
    const size_t s0 = sampleOfFrame(n);
    const size_t until =
        (k < rec.frames.size() ? sampleOfFrame(n + slot[k]) : sampleOfFrame(n + slots)) - s0;
    bool same = s0 + until <= ref.sound16.size();
    for (size_t j = 0; same && j < std::min(until, rec.sound16.size()); ++j)
      same = rec.sound16[j] == ref.sound16[s0 + j];
    if (same && k > matched) best = n, matched = k, found = true;
  }
  if (!found) return fail("the first frame and its sound are no frame of the reference's");
  std::printf(
      "the recording is the reference's frames %zu to %zu (%zu left out), with their sound\n", best,
      best + (matched ? slot[matched - 1] : 0), slots - rec.frames.size());
  const size_t sound = rec.sound16.size();
  const size_t soundOfSlots = sampleOfFrame(best + slots) - sampleOfFrame(best);
  // Frames left out at the very end leave no time in the picture's stream; the sound has it.
  if (sound < soundOfSlots || (slots == rec.frames.size() && sound != soundOfSlots))
    return fail("the sound is " + std::to_string(sound) + " samples for " + std::to_string(slots) +
                " frames");
  if (mode == "stopped") {
    if (matched != rec.frames.size())
      return fail("frame " + std::to_string(matched) + " is not the reference's frame " +
                  std::to_string(best + slot[matched]));
    return 0;
  }
  // Ended by the show: the end screen (the reference's last frame) from there, for 3 s.
  if (matched == rec.frames.size()) return fail("no end screen");
  const size_t endAt = slot[matched];
  const size_t held = slots - endAt;
  if (std::fabs(held - 3 * kFps) > 2)
    return fail("the end screen is held " + std::to_string(held) + " frames");
  for (size_t i = matched; i < rec.frames.size(); ++i)
    if (rec.frames[i] != ref.frames.back())
      return fail("frame " + std::to_string(i) + " is not the end screen");
  // The program ended within the first frame of the end screen; silence after it.
  for (size_t j = sampleOfFrame(best + endAt + 1) - sampleOfFrame(best); j < sound; ++j)
    if (rec.sound16[j] != 0) return fail("sound after the end, at sample " + std::to_string(j));
  return 0;
}
