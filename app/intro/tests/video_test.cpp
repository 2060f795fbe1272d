// intro --headless --video as a user meets it: the files read back with the ffmpeg libraries,
// against the frame dumps and the WAV of the same show.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include "app/tests/run_program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/intro/video_capture.h"
#include "app/tests/video_file.h"

namespace {

namespace fs = std::filesystem;
using app_test::decode;
using app_test::Decoded;

struct Result {
  int code;
  std::string out;
};

// The intro run with these arguments as they are (a path with a space is one argument), its
// standard output and error together.
Result run(std::vector<std::string> args) {
  args.insert(args.begin(), INTRO_BINARY);
  const app_test::Ran ran = app_test::runProgram(args);
  return {ran.code, ran.out + ran.err};
}

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

fs::path scratch(const std::string& name) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("intro-video-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<int16_t> wavSamples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const size_t data = bytes.find("data");
  std::vector<int16_t> s((bytes.size() - data - 8) / 2);
  std::memcpy(s.data(), bytes.data() + data + 8, s.size() * 2);
  return s;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = sum / a.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The first key-on in the register log: the show's first note, in seconds.
double firstNoteSeconds(const fs::path& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    unsigned long long ns = 0;
    std::string reg, value;
    fields >> ns >> reg >> value;
    const unsigned r = std::stoul(reg, nullptr, 16), v = std::stoul(value, nullptr, 16);
    if (r >= 0xB0 && r <= 0xB8 && (v & 0x20)) return ns / 1e9;
  }
  return -1;
}

size_t firstAudible(const std::vector<float>& sound) {
  for (size_t i = 0; i < sound.size(); ++i)
    if (std::fabs(sound[i]) > 0.002f) return i;
  return sound.size();
}

constexpr int kPasses = 200;
constexpr double kNativeFps = 125875.0 / 1796.0;

// The lossless capture at the VGA's own size: every pass is one frame, in order, the same
// pixels as its dump; the end screen is held three seconds; the sound is the WAV's to the
// sample, then silence to the end of the last frame.
TEST(IntroVideo, LosslessCaptureIsEveryPassAndEverySampleExact) {
  const fs::path dir = scratch("mkv");
  std::string passes;
  for (int p = 1; p <= kPasses; ++p) passes += (p > 1 ? "," : "") + std::to_string(p);
  const Result r = run({"--headless", "--frames", std::to_string(kPasses), "--video",
                        (dir / "show.mkv").string(), "--video-size", "320x200", "--wav",
                        (dir / "show.wav").string(), "--rate", "native", "--opl-log",
                        (dir / "show.log").string(), "--dump-frames", passes, "--dump-dir",
                        (dir / "dump").string(), "--end-screen", "none"});
  ASSERT_EQ(r.code, 4) << r.out;
  EXPECT_NE(r.out.find("intro: wrote " + (dir / "show.mkv").string() + ": "), std::string::npos)
      << r.out;

  const Decoded d = decode((dir / "show.mkv").string());
  EXPECT_EQ(d.videoCodec, "ffv1");
  EXPECT_EQ(d.audioCodec, "flac");
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 200);
  // Matroska keeps times in milliseconds: the rate read back is the VGA's to a millionth.
  EXPECT_NEAR(av_q2d(d.fps), kNativeFps, kNativeFps * 1e-6);
  EXPECT_EQ(d.sar.num, d.sar.den);
  EXPECT_EQ(d.sampleRate, 49716);

  // The frames before the first pass are the screen before it was drawn: black.
  size_t first = 0;
  while (first < d.frames.size() &&
         std::all_of(d.frames[first].begin(), d.frames[first].end(), [](uint8_t v) { return !v; }))
    ++first;
  std::vector<std::vector<uint8_t>> dumps(kPasses + 1);
  for (int p = 1; p <= kPasses; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", p);
    const Decoded dump = decode((dir / "dump" / name).string());
    ASSERT_EQ(dump.frames.size(), 1u);
    dumps[p] = dump.frames[0];
  }
  // Then every pass in order, each for as many refreshes as the VGA showed it (a pass whose
  // drawing missed the retrace stays up for two); the last may give way to the end screen
  // within its own refresh.
  size_t at = first;
  int pass = 1;
  for (; at < d.frames.size(); ++at) {
    if (pass < kPasses && d.frames[at] == dumps[pass + 1]) ++pass;
    else if (d.frames[at] != dumps[pass]) break;
  }
  EXPECT_GE(pass, kPasses - 1) << "frame " << at << " is not a pass in its order";
  EXPECT_LT(at - first, static_cast<size_t>(kPasses * 1.1)) << "passes held far too long";
  // Then the end screen, unchanged, for the hold.
  const size_t endAt = at;
  ASSERT_LT(endAt, d.frames.size());
  const size_t held = d.frames.size() - endAt;
  EXPECT_NEAR(held, 3 * kNativeFps, 2);
  for (size_t i = endAt; i < d.frames.size(); ++i)
    ASSERT_TRUE(d.frames[i] == d.frames[endAt]) << "frame " << i;

  const std::vector<int16_t> wav = wavSamples(dir / "show.wav");
  ASSERT_GE(d.sound16.size(), wav.size());
  EXPECT_TRUE(std::equal(wav.begin(), wav.end(), d.sound16.begin()));
  EXPECT_TRUE(std::all_of(d.sound16.begin() + wav.size(), d.sound16.end(),
                          [](int16_t v) { return v == 0; }));
  EXPECT_NEAR(d.sound16.size() / 49716.0, d.frames.size() / kNativeFps, 1 / kNativeFps);

  // Sync: the first note is heard at the time the card was told to play it, within a frame.
  const double note = firstNoteSeconds(dir / "show.log");
  ASSERT_GT(note, 0);
  EXPECT_NEAR(d.audioStart + firstAudible(d.sound) / 49716.0, note, 1 / kNativeFps);
}

// The files to publish: H.264 High with AAC, the index at the front, and VP9 with Opus; their
// pictures near the lossless capture of the same size, the first note heard when it was played.
TEST(IntroVideo, LossyCapturesDecodeNearTheLosslessOneAndInSync) {
  const fs::path dir = scratch("lossy");
  const std::vector<std::string> common = {"--headless", "--frames",     "150", "--video-size",
                                           "640x480",    "--end-screen", "none"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), common.begin(), common.end());
    return more;
  };
  ASSERT_EQ(
      run(with({"--video", (dir / "exact.mkv").string(), "--opl-log", (dir / "show.log").string()}))
          .code,
      4);
  const Decoded exact = decode((dir / "exact.mkv").string());
  const double note = firstNoteSeconds(dir / "show.log");
  const struct {
    const char* name;
    std::vector<std::string> extra;
    const char* videoCodec;
    const char* audioCodec;
    double fps;
  } cases[] = {
      {"show.mp4", {}, "h264", "aac", kNativeFps},
      {"show.webm", {}, "vp9", "opus", kNativeFps},
      {"sixty.mp4", {"--fps", "60"}, "h264", "aac", 60},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / c.name;
    std::vector<std::string> args = with(c.extra);
    args.insert(args.end(), {"--video", file.string()});
    const Result r = run(args);
    ASSERT_EQ(r.code, 4) << c.name << "\n" << r.out;
    const Decoded d = decode(file.string());
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.videoCodec, c.videoCodec);
    EXPECT_EQ(d.audioCodec, c.audioCodec);
    EXPECT_EQ(d.pixels, "yuv420p");
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_NEAR(av_q2d(d.fps), c.fps, 1e-3);
    EXPECT_EQ(d.sar.num, d.sar.den);
    EXPECT_EQ(d.sampleRate, 48000);
    // As long as the lossless capture, to the frame; the sound as long as the picture.
    const double seconds = d.frames.size() / c.fps;
    EXPECT_NEAR(seconds, exact.frames.size() / kNativeFps, 1 / c.fps);
    EXPECT_NEAR(d.sound.size() / 48000.0, seconds, 0.05);
    EXPECT_NEAR(d.audioStart + firstAudible(d.sound) / 48000.0, note, 1 / c.fps);
    if (c.fps == kNativeFps) {
      ASSERT_EQ(d.frames.size(), exact.frames.size());
      for (size_t i = 0; i < d.frames.size(); i += 17)
        EXPECT_GT(psnr(d.frames[i], exact.frames[i]), 28) << "frame " << i;
    } else {
      // Each frame at 60 is the pass on screen at its time: the lossless frame of that time.
      // A pass may begin between the two rates' frame ends, so either of the two lossless
      // frames around that time.
      for (size_t i = 0; i < d.frames.size(); i += 13) {
        const size_t m = static_cast<size_t>((i + 1) * kNativeFps / 60) - 1;
        double best = 0;
        for (size_t k : {m, m + 1})
          if (k < exact.frames.size()) best = std::max(best, psnr(d.frames[i], exact.frames[k]));
        EXPECT_GT(best, 28) << "frame " << i;
      }
    }
    if (std::string(c.videoCodec) == "h264") {
      EXPECT_EQ(d.profile, FF_PROFILE_H264_HIGH);
      std::ifstream in(file, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "the index comes first";
    }
  }
}

// Refused before the show runs: one line, code 2, no file.
TEST(IntroVideo, BadVideoOptionsAreOneLineAndNothingIsWritten) {
  const fs::path dir = scratch("bad");
  const std::string out = (dir / "v.mkv").string();
  const std::vector<std::string> cases[] = {
      {"--video", (dir / "v.avi").string()},
      {"--video", (dir / "v").string()},
      {"--video", out, "--video-size", "1440x1000"},
      {"--video", out, "--video-size", "300x225"},
      {"--video", out, "--video-size", "322x241"},
      {"--video", out, "--video-size", "big"},
      {"--video", out, "--video-size", "640x480x2"},
      {"--video", out, "--fps", "30"},
      {"--video-size", "640x480"},
      {"--fps", "60"},
      {"--video", ""},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"--headless", "--frames", "5", "--end-screen", "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << joined(args) << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << joined(args) << "\n" << r.out;
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

// Faults: the output over the run's input, a missing folder, a full disk. One line, code 1,
// and nothing half-written kept beside the target.
TEST(IntroVideo, AFaultKeepsNoHalfWrittenFile) {
  const fs::path dir = scratch("fault");
  const fs::path keys = dir / "keys.mkv";
  std::ofstream(keys) << "3 0x01 0x1b\n";
  fs::create_symlink("/dev/full", dir / "full.mkv");
  const std::vector<std::string> cases[] = {
      {"--keys", keys.string(), "--video", keys.string()},
      {"--frames", "5", "--video", (dir / "no" / "v.mkv").string()},
      {"--frames", "5", "--video", (dir / "full.mkv").string()},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"--headless", "--end-screen", "none", "--video-size",
                                     "320x240"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = run(args);
    EXPECT_EQ(r.code, 1) << joined(args) << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << joined(args) << "\n" << r.out;
    EXPECT_EQ(r.out.rfind("intro: --video: ", 0), 0u) << joined(args) << "\n" << r.out;
  }
  std::vector<fs::path> left(fs::directory_iterator(dir), {});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{dir / "full.mkv", keys}));
}

// The line after a capture rounds its length to the tenth and carries into the minute.
TEST(IntroVideo, TheSummaryLineRoundsItsLengthIntoTheMinute) {
  const struct {
    double seconds;
    const char* line;
  } cases[] = {{0, "0:00.0, 7 frames"},
               {4.71, "0:04.7, 7 frames"},
               {59.96, "1:00.0, 7 frames"},
               {119.99, "2:00.0, 7 frames"},
               {216.75, "3:36.8, 7 frames"}};
  for (const auto& c : cases)
    EXPECT_EQ(app::videoSummary("/nonexistent/video.mkv", c.seconds, 7), c.line) << c.seconds;
}

}  // namespace
