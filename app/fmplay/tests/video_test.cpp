// fmplay --video as a user meets it: the files read back with the ffmpeg libraries, against
// the WAV of the same export and against each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "app/fmplay/cli.h"
#include "app/fmplay/song_picture.h"
#include "app/fmplay/tests/run_fmplay.h"
#include "app/fmplay/tests/test_modules.h"
#include "app/tests/run_program.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace fmplay {
namespace {

using namespace fmplay::testing;
namespace fs = std::filesystem;
using Rgb = std::vector<uint8_t>;

// What a file holds: its streams' parameters, the pictures asked for as RGB, and the sound
// (16-bit samples from a FLAC stream, else floats).
struct Decoded {
  // These are the names of the decoders found for the streams, not of the codec ids, so one codec
  // can appear under different names where several decoders handle it.
  std::string videoCodec, audioCodec, pixels;
  int profile = 0, width = 0, height = 0, sampleRate = 0;
  AVRational fps{0, 1}, sar{0, 1};
  // Counts each decoded video frame, kept or not; while decoding runs it is also the number of the
  // next frame, from 0.
  size_t frames = 0;
  std::map<size_t, Rgb> kept;  // by frame number
  // Filled only from frames in interleaved 16-bit form, taking nb_samples values from each, which
  // is the whole frame only for mono sound. It stays empty for a decoder that gives floats;
  // soundSamples counts in both cases.
  std::vector<int16_t> sound16;
  size_t soundSamples = 0;
};

// Opens a decoder for each of the first two streams, feeds them packet by packet, then flushes
// both. `keep` holds the frame numbers, from 0 in output order, whose pictures are wanted as RGB;
// a number past the end is just absent from `kept`. A file that does not open fails the test and
// gives an empty result, with zero frames.
Decoded decode(const std::string& path, const std::set<size_t>& keep) {
  Decoded d;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return d;
  }
  avformat_find_stream_info(in, nullptr);
  // Null entries mark streams the file does not have, and the flush at the end skips them.
  AVCodecContext* ctx[2] = {};
  int videoIndex = -1;
  for (unsigned i = 0; i < in->nb_streams && i < 2; ++i) {
    const AVCodecParameters* p = in->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    ctx[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx[i], p);
    avcodec_open2(ctx[i], codec, nullptr);
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      videoIndex = static_cast<int>(i);
      d.videoCodec = codec->name;
      d.width = p->width;
      d.height = p->height;
      d.fps = in->streams[i]->avg_frame_rate;
      d.sar = in->streams[i]->sample_aspect_ratio;
      d.profile = p->profile;
      d.pixels = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
    } else {
      d.audioCodec = codec->name;
      d.sampleRate = p->sample_rate;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  // One packet may yield no frame, one or several, so this takes frames until the decoder reports
  // that it wants more input or has ended. Both the read loop and the flush use it.
  const auto drain = [&](int i) {
    while (avcodec_receive_frame(ctx[i], frame) >= 0) {
      if (i == videoIndex) {
        if (keep.count(d.frames)) {
          // Converting a full picture is costly, so only kept frames go through it. The cached
          // call returns the same context as long as size and format stay the same, and one free
          // at the end is enough.
          sws = sws_getCachedContext(
              sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
              frame->width, frame->height, AV_PIX_FMT_RGB24,
              SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
          Rgb rgb(static_cast<size_t>(frame->width) * frame->height * 3);
          uint8_t* dst[1] = {rgb.data()};
          // Rows are packed with no padding, three bytes a pixel, which is what region() and
          // withoutScopes() index by.
          const int stride[1] = {frame->width * 3};
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
          d.kept[d.frames] = std::move(rgb);
        }
        ++d.frames;
      } else {
        d.soundSamples += static_cast<size_t>(frame->nb_samples);
        if (frame->format == AV_SAMPLE_FMT_S16) {
          const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
          d.sound16.insert(d.sound16.end(), s, s + frame->nb_samples);
        }
      }
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    // Only two decoders exist; packets of a further stream are dropped, though still released
    // below.
    if (packet->stream_index < 2) {
      avcodec_send_packet(ctx[packet->stream_index], packet);
      drain(packet->stream_index);
    }
    av_packet_unref(packet);
  }
  for (int i = 0; i < 2; ++i)
    if (ctx[i]) {
      // A null packet tells the decoder that the input has ended, and it then gives up the frames
      // it was holding back. Without this the last frames would be missing and the counts too low.
      avcodec_send_packet(ctx[i], nullptr);
      drain(i);
      avcodec_free_context(&ctx[i]);
    }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&in);
  return d;
}

// Finds the data chunk by its tag and skips eight bytes, the tag and its four-byte size.
// Everything after that is taken as samples, so the chunk must be the file's last. The bytes are
// copied as they stand, which suits a little-endian machine.
std::vector<int16_t> wavSamples(const fs::path& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  const std::string text(bytes.begin(), bytes.end());
  const size_t data = text.find("data");
  std::vector<int16_t> s((bytes.size() - data - 8) / 2);
  std::memcpy(s.data(), bytes.data() + data + 8, s.size() * 2);
  return s;
}

// The pixels of `box` in a decoded picture, row after row.
Rgb region(const Rgb& picture, const Box& box) {
  Rgb out;
  for (int y = box.y; y < box.y + box.h; ++y) {
    // The row length is the layout's width, not one taken from the picture, so the picture must
    // have been decoded at that width.
    const auto* row = picture.data() + (static_cast<size_t>(y) * SongLayout::kWidth + box.x) * 3;
    out.insert(out.end(), row, row + static_cast<size_t>(box.w) * 3);
  }
  return out;
}

// How many distinct colours `box` shows: one for an empty panel.
size_t colours(const Rgb& picture, const Box& box) {
  const Rgb r = region(picture, box);
  std::set<uint32_t> seen;
  // Packs a pixel into one number to compare colours whole: 0x12, 0x34, 0x56 becomes 0x123456.
  for (size_t i = 0; i < r.size(); i += 3) seen.insert(r[i] << 16 | r[i + 1] << 8 | r[i + 2]);
  return seen.size();
}

// The picture with its nine scopes blanked.
Rgb withoutScopes(Rgb picture) {
  // The picture came in by value, so the caller's copy keeps its scopes.
  for (int c = 0; c < 9; ++c) {
    const Box b = SongLayout::scope(c);
    for (int y = b.y; y < b.y + b.h; ++y)
      std::fill_n(picture.begin() + (static_cast<ptrdiff_t>(y) * SongLayout::kWidth + b.x) * 3,
                  b.w * 3, 0);
  }
  return picture;
}

// Likeness of two pictures of equal size in decibels, higher being closer. A mean squared error of
// 65.025 gives 65025 / 65.025 = 1000, thus 30 dB. Equal pictures would divide by zero and get 99
// instead.
double psnr(const Rgb& a, const Rgb& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Each test starts in a folder that holds tune.bin, the two-pattern tune in which channels 0, 3
// and 6 play.
class FmplayVideo : public fmplay_test::InFolder {
 protected:
  FmplayVideo() : InFolder("fmplay-video") {}
  void SetUp() override {
    InFolder::SetUp();
    writeFile(dir_ / "tune.bin", tuneModule());
  }
  // Lists dot files too, so a temporary file left behind shows up when a test compares the
  // folder's names.
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.insert(e.path().filename().string());
    return n;
  }
};

TEST_F(FmplayVideo, TheLosslessFileHoldsTheExportsSoundAndTheSongsState) {
  ASSERT_EQ(run({path("tune.bin"), "--seconds", "2", "--wav", path("tune.wav")}), 0) << err_;
  ASSERT_EQ(run({path("tune.bin"), "--seconds", "2", "--video", path("tune.mkv")}), 0) << err_;
  // The summary, into a file or pipe on standard error.
  EXPECT_NE(err_.find("fmplay: wrote " + path("tune.mkv") + ": "), std::string::npos) << err_;
  // Two seconds at 60 frames a second make 120 frames.
  EXPECT_NE(err_.find(", 0:02.0, 120 frames\n"), std::string::npos) << err_;
  // Frames 59 and 60 lie on either side of the first full second; 119 is the last one.
  const Decoded d = decode(path("tune.mkv"), {0, 30, 59, 60, 119});
  EXPECT_EQ(d.videoCodec, "ffv1");
  EXPECT_EQ(d.audioCodec, "flac");
  EXPECT_EQ(d.width, 1920);
  EXPECT_EQ(d.height, 1080);
  EXPECT_EQ(d.fps.num, 60);
  EXPECT_EQ(d.fps.den, 1);
  // Equal terms mean square pixels; an aspect left unset, 0/1, would fail here.
  EXPECT_EQ(d.sar.num, d.sar.den);
  EXPECT_EQ(d.sampleRate, 49716);
  EXPECT_EQ(d.frames, 120u);

  // The sound is the export's, sample for sample, then silence to the end of the last frame.
  const std::vector<int16_t> wav = wavSamples(dir_ / "tune.wav");
  // Must hold before the comparison below, which reads as many samples from the video's sound as
  // the WAV has.
  ASSERT_GE(d.sound16.size(), wav.size());
  EXPECT_TRUE(std::equal(wav.begin(), wav.end(), d.sound16.begin()));
  EXPECT_TRUE(std::all_of(d.sound16.begin() + static_cast<ptrdiff_t>(wav.size()), d.sound16.end(),
                          [](int16_t s) { return s == 0; }));
  // Sound and picture may differ in length by one frame at most.
  EXPECT_NEAR(static_cast<double>(d.sound16.size()) / 49716, d.frames / 60.0, 1 / 60.0);

  // The time in its place: the same all through the first second, another after it.
  const auto& f = d.kept;
  // Frame 59 is at 59/60 s and still shows second 0; frame 60 is at exactly 1 s.
  EXPECT_EQ(region(f.at(0), SongLayout::time), region(f.at(59), SongLayout::time));
  EXPECT_NE(region(f.at(59), SongLayout::time), region(f.at(60), SongLayout::time));
  // The tune plays channels 0, 3 and 6: their meters and scopes move, channel 8's never do.
  for (size_t n : {30, 119}) {
    SCOPED_TRACE(n);
    EXPECT_GT(colours(f.at(n), SongLayout::meter(0)), 2u);
    EXPECT_GT(colours(f.at(n), SongLayout::scope(0)), 2u);
    EXPECT_EQ(colours(f.at(n), SongLayout::meter(8)), 2u);  // unlit segments and the gaps
    EXPECT_EQ(colours(f.at(n), SongLayout::scope(8)), 2u);  // the panel and its midline
  }
  // The progress bar moves on between half a second and the end.
  EXPECT_NE(region(f.at(30), SongLayout::progress), region(f.at(119), SongLayout::progress));
}

TEST_F(FmplayVideo, AStartedVideoIsTheTailOfTheWholeOneAndAMuteShows) {
  ASSERT_EQ(run({path("tune.bin"), "--seconds", "2", "--video", path("whole.mkv")}), 0) << err_;
  ASSERT_EQ(run({path("tune.bin"), "--start", "1", "--seconds", "2", "--video", path("tail.mkv")}),
            0)
      << err_;
  ASSERT_EQ(run({path("tune.bin"), "--seconds", "2", "--mute", "0", "--video", path("muted.mkv")}),
            0)
      << err_;
  // The tail begins one second in, so its frame n is the whole video's frame 60 + n: 2, 30 and 59
  // match 62, 90 and 119.
  const Decoded whole = decode(path("whole.mkv"), {62, 90, 119});
  const Decoded tail = decode(path("tail.mkv"), {2, 30, 59});
  const Decoded muted = decode(path("muted.mkv"), {90});
  // --seconds counts from the song's beginning, not from --start: from 1 s to 2 s leaves 60
  // frames.
  EXPECT_EQ(tail.frames, 60u);
  // All but the scopes, whose windows hold to the ones before them, which a video that begins
  // later has not drawn.
  for (size_t n : {2, 30, 59})
    EXPECT_TRUE(withoutScopes(tail.kept.at(n)) == withoutScopes(whole.kept.at(60 + n))) << n;
  const Rgb& m = muted.kept.at(90);
  EXPECT_NE(region(m, SongLayout::head(0)), region(whole.kept.at(90), SongLayout::head(0)));
  EXPECT_NE(region(m, SongLayout::scope(0)), region(whole.kept.at(90), SongLayout::scope(0)));
  // Muting channel 0 must not change what another sounding channel draws.
  EXPECT_EQ(region(m, SongLayout::scope(3)), region(whole.kept.at(90), SongLayout::scope(3)));
}

TEST_F(FmplayVideo, TheContainersToShare) {
  ASSERT_EQ(run({path("tune.bin"), "--seconds", "1", "--video", path("exact.mkv")}), 0) << err_;
  // The lossless export's frame 30 is the reference that the lossy files are measured against.
  const Rgb exact = decode(path("exact.mkv"), {30}).kept.at(30);
  struct Case {
    const char* name;
    const char* videoCodec;
    const char* audioCodec;
  } cases[] = {{"tune.mp4", "h264", "aac"}, {"tune.webm", "vp9", "libopus"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({path("tune.bin"), "--seconds", "1", "--video", path(c.name)}), 0) << err_;
    const Decoded d = decode(path(c.name), {30});
    EXPECT_EQ(d.videoCodec, c.videoCodec);
    // Opus may be decoded by FFmpeg's own decoder, "opus", or by "libopus", depending on the
    // build; either name is accepted.
    if (d.audioCodec != "opus") {
      EXPECT_EQ(d.audioCodec, c.audioCodec);
    }
    EXPECT_EQ(d.pixels, "yuv420p");
    if (d.videoCodec == "h264") {
      EXPECT_EQ(d.profile, FF_PROFILE_H264_HIGH);
    }
    EXPECT_EQ(d.width, 1920);
    EXPECT_EQ(d.height, 1080);
    EXPECT_EQ(av_q2d(d.fps), 60.0);
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.frames, 60u);
    // The encoders' own priming and padding come on top of the export's second.
    EXPECT_NEAR(static_cast<double>(d.soundSamples) / 48000, 1.0, 0.05);
    // Stops here if the frame was not decoded, since at() below would throw.
    ASSERT_EQ(d.kept.count(30), 1u);
    EXPECT_GT(psnr(d.kept.at(30), exact), 30.0);
  }
}

TEST_F(FmplayVideo, RefusedOutputsLeaveNothing) {
  fs::create_directory(dir_ / "folder.mkv");
  writeFile(dir_ / "song.mp4", tuneModule());  // a module may have any name
  ASSERT_EQ(::mkfifo(path("pipe.mkv").c_str(), 0600), 0);
  // On Linux each write to /dev/full fails with "no space left", which stands in for a full disk.
  fs::create_symlink("/dev/full", dir_ / "full.mp4");
  // Taken after the folder, pipe and link are made, so each refused run must leave exactly these
  // names.
  const std::set<std::string> before = names();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{path("tune.bin"), "--video", path("tune.avi")}, 2, "the name ends in .mkv, .mp4 or .webm"},
      {{path("tune.bin"), "--video", "-"}, 2, "the name ends in .mkv, .mp4 or .webm"},
      {{path("song.mp4"), "--video", path("song.mp4")}, 1, "the module being exported"},
      {{path("tune.bin"), "--video", path("folder.mkv")}, 1, "folder"},
      {{path("tune.bin"), "--video", path("nowhere/tune.mkv")}, 1, "no folder"},
      {{path("tune.bin"), "--video", path("pipe.mkv")}, 1, "pipe.mkv"},
      {{path("tune.bin"), "--video", path("full.mp4")},
       1,
       path("full.mp4") + ": cannot write the header: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run(c.args), c.code) << err_;
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    // One newline means the refusal is a single line, with no further messages from the libraries.
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_EQ(names(), before);
  }
}

// Waits until the run's temporary file (a dot file beside its target) has grown past `bytes`.
bool waitForWork(const fs::path& dir, uintmax_t bytes) {
  // The steady clock keeps the two-minute limit unaffected by changes to the system's time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& e : fs::directory_iterator(dir)) {
      std::error_code ec;
      if (e.path().filename().string()[0] == '.' && fs::file_size(e.path(), ec) > bytes)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Runs the program in a child process of its own because the test needs its pid to send the
// signal. Fifty loops make the export long enough to be caught at work.
TEST_F(FmplayVideo, ASignalEndsTheVideoInOrderAndKeepsItWhole) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child reads from and writes to /dev/null, and its standard error goes to a file that the
    // test reads afterwards.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1);
    const int err = ::open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::execl(FMPLAY_BINARY, FMPLAY_BINARY, path("tune.bin").c_str(), "--loops", "50", "--video",
            path("long.mkv").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waiting for 300000 bytes makes the signal arrive while the video is being written, not during
  // startup.
  ASSERT_TRUE(waitForWork(dir_, 300000));
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The program must end by its own exit, not be killed by the signal; its code is then 128 + 2 =
  // 130.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  std::ifstream in(path("err"));
  const std::string err{std::istreambuf_iterator<char>(in), {}};
  // The time it stopped at is the summary's length, to the same place.
  const size_t at = err.find("fmplay: stopped by a signal at ");
  ASSERT_NE(at, std::string::npos) << err;
  const size_t from = at + std::string("fmplay: stopped by a signal at ").size();
  // The time runs from the end of the phrase to the next semicolon and is compared as text, so
  // both messages must round it alike.
  const std::string stoppedAt = err.substr(from, err.find(';', from) - from);
  EXPECT_NE(err.find("tune.bin: " + stoppedAt + ", "), std::string::npos) << err;
  // The finished file stands under its real name and the temporary one is gone.
  EXPECT_EQ(names(), (std::set<std::string>{"err", "long.mkv", "tune.bin"}));
  // No pictures are needed, only the counts: a file cut short must still decode, with its sound as
  // long as its frames.
  const Decoded d = decode(path("long.mkv"), {});
  EXPECT_GT(d.frames, 0u);
  EXPECT_NEAR(static_cast<double>(d.sound16.size()) / 49716, d.frames / 60.0, 1 / 60.0);
}

}  // namespace
}  // namespace fmplay
