// An F10 recording of the window against the headless lossless capture of the same show at
// 320x200 (the reference, which begins at the show's start):
//   record_check REFERENCE RECORDING stopped|ended|mp4
// The recording's frames are the reference's from some frame n on, each to the pixel, and
// its sound the reference's from the sample of frame n's start, to the sample. `stopped`
// (F10 ended it): every frame and sample so, the sound as long as the frames. `ended` (the
// show ended under it): so until the end screen, which is then held for 3 s, in silence.
// `mp4`: the default recording, H.264 and AAC at 960x720, its sound as long as its frames.
// Exits 0 when it holds; otherwise 1 with what differs.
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
    if (rec.videoCodec != "h264" || rec.audioCodec != "aac" || rec.width != 960 ||
        rec.height != 720 || rec.sampleRate != 48000 || rec.frames.empty())
      return fail("the streams are " + rec.videoCodec + " " + std::to_string(rec.width) + "x" +
                  std::to_string(rec.height) + " and " + rec.audioCodec);
    if (std::fabs(rec.sound.size() / 48000.0 - rec.frames.size() / kFps) > 0.05)
      return fail("the sound is not as long as the frames");
    return 0;
  }
  if (rec.videoCodec != "ffv1" || rec.audioCodec != "flac" || rec.width != 320 ||
      rec.height != 200 || rec.sampleRate != kRate || rec.sar.num != rec.sar.den ||
      std::fabs(av_q2d(rec.fps) - kFps) > kFps * 1e-6)
    return fail("the streams are " + rec.videoCodec + " " + std::to_string(rec.width) + "x" +
                std::to_string(rec.height) + " and " + rec.audioCodec + " at " +
                std::to_string(rec.sampleRate) + " Hz");
  if (rec.frames.empty()) return fail("no frames");

  // Where it begins: a frame equal to the first, whose sound agrees too (a pass held for two
  // refreshes gives two frames alike; the sound tells them apart).
  size_t best = 0, bestFrames = 0, at = 0;
  bool found = false;
  for (size_t n = 0; n < ref.frames.size(); ++n) {
    if (ref.frames[n] != rec.frames[0]) continue;
    size_t k = 0;
    while (k < rec.frames.size() && n + k < ref.frames.size() && rec.frames[k] == ref.frames[n + k])
      ++k;
    const size_t s0 = sampleOfFrame(n);
    const size_t soundUntil = sampleOfFrame(n + k) - s0;
    bool soundSame = soundUntil <= rec.sound16.size() && s0 + soundUntil <= ref.sound16.size();
    for (size_t j = 0; soundSame && j < soundUntil; ++j)
      soundSame = rec.sound16[j] == ref.sound16[s0 + j];
    if (soundSame && k > bestFrames) best = n, bestFrames = k, found = true;
  }
  if (!found) return fail("the first frame and its sound are no frame of the reference's");
  at = bestFrames;
  std::printf("the recording is the reference's frames %zu to %zu, with their sound\n", best,
              best + at - 1);
  const size_t sound = rec.sound16.size();
  if (sound != sampleOfFrame(best + rec.frames.size()) - sampleOfFrame(best))
    return fail("the sound is " + std::to_string(sound) + " samples for " +
                std::to_string(rec.frames.size()) + " frames");
  if (mode == "stopped") {
    if (at != rec.frames.size())
      return fail("frame " + std::to_string(at) + " is not the reference's frame " +
                  std::to_string(best + at));
    return 0;
  }
  // Ended by the show: the end screen (the reference's last frame) from there, for 3 s.
  const size_t held = rec.frames.size() - at;
  if (std::fabs(held - 3 * kFps) > 2)
    return fail("the end screen is held " + std::to_string(held) + " frames");
  for (size_t i = at; i < rec.frames.size(); ++i)
    if (rec.frames[i] != ref.frames.back())
      return fail("frame " + std::to_string(i) + " is not the end screen");
  // The program ended within the first frame of the end screen; silence after it.
  for (size_t j = sampleOfFrame(best + at + 1) - sampleOfFrame(best); j < sound; ++j)
    if (rec.sound16[j] != 0) return fail("sound after the end, at sample " + std::to_string(j));
  return 0;
}
