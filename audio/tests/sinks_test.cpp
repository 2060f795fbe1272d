#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/resampler.h"
#include "audio/rf64.h"
#include "audio/sink.h"
#include "audio/sound_file_writer.h"

namespace {

std::vector<int16_t> tone(double hz, double rate, size_t n, double amp = 12000) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = int16_t(std::lround(amp * std::sin(2 * M_PI * hz * i / rate)));
  return v;
}

double zeroCrossingHz(const std::vector<int16_t>& v, double rate, size_t skip) {
  int n = 0;
  size_t first = 0, last = 0;
  for (size_t i = skip + 1; i + skip < v.size(); ++i)
    if (v[i - 1] < 0 && v[i] >= 0) {
      if (!n++) first = i;
      last = i;
    }
  return (n - 1) * rate / double(last - first);
}

TEST(SoundFileWriter, WritesSixteenBitMonoWithTheRateLabel) {
  // Spans of a few hundred samples, as a song's register writes cut them, past the size of the
  // output's buffer, so that the header is completed over bytes already in the file.
  const auto samples = tone(440, audio::kNativeRate, 600000);
  struct Case {
    audio::SoundFormat format;
    int sfFormat;
  } cases[] = {{audio::SoundFormat::kWav, SF_FORMAT_WAV},
               {audio::SoundFormat::kFlac, SF_FORMAT_FLAC}};
  for (const Case& c : cases) {
    // Other test runs on this machine may be writing theirs at the same moment.
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("audio_test_native." + std::to_string(getpid()) + ".snd");
    {
      audio::SoundFileWriter w(path.string(), audio::kNativeWavRate, c.format);
      ASSERT_TRUE(w.ok()) << w.error();
      for (size_t at = 0; at < samples.size(); at += 331)
        w.write(samples.data() + at, std::min<size_t>(331, samples.size() - at));
      w.finish();
      EXPECT_TRUE(w.ok()) << w.error();
      EXPECT_EQ(w.framesWritten(), samples.size());
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 49716);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, c.sfFormat | SF_FORMAT_PCM_16);
    std::vector<int16_t> back(info.frames);
    sf_read_short(f, back.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(back, samples) << c.sfFormat;
    std::filesystem::remove(path);
  }
}

TEST(SoundFileWriter, ReportsTheReasonInOurWords) {
  audio::SoundFileWriter w("/nonexistent-dir/x.wav");
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "No such file or directory");
  // A short file fails when its buffer goes out at the end, a long one while it is written.
  for (size_t n : {size_t{100000}, size_t{1} << 20}) {
    audio::SoundFileWriter full("/dev/full");
    std::vector<int16_t> samples(n, 7);
    full.write(samples.data(), samples.size());
    EXPECT_EQ(full.ok(), n < 100001) << n;
    full.finish();
    EXPECT_EQ(full.error(), "No space left on device") << n;
  }
}

// Past 4 GiB a WAV becomes RF64; the conversion is tried here on a small file, which a reader
// of RF64 (libsndfile) must give back sample for sample.
TEST(SoundFileWriter, ConvertsToRf64WithEverySampleInPlace) {
  const std::string path =
      (std::filesystem::path(::testing::TempDir()) / ("rf64-" + std::to_string(getpid()) + ".wav"))
          .string();
  std::vector<int16_t> samples(3 << 20 | 5);  // more than one block of the move, and a bit
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7919);
  {
    audio::SoundFileWriter w(path, 48000);
    w.write(samples.data(), samples.size());
  }
  std::string error;
  ASSERT_TRUE(audio::convertWavToRf64(path, samples.size(), error)) << error;
  EXPECT_EQ(std::filesystem::file_size(path), 80 + 2 * samples.size());
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  EXPECT_EQ(info.samplerate, 48000);
  ASSERT_EQ(info.frames, static_cast<sf_count_t>(samples.size()));
  std::vector<int16_t> back(samples.size());
  sf_read_short(f, back.data(), info.frames);
  sf_close(f);
  EXPECT_EQ(back, samples);
  std::filesystem::remove(path);
}

TEST(ResamplingSink, KeepsPitchLevelAndLength) {
  for (audio::Blocks blocks : {audio::Blocks::kFile, audio::Blocks::kDevice, audio::Blocks::kLive})
    for (double rate : {48000.0, 44100.0}) {
      SCOPED_TRACE(std::to_string(rate) + " blocks " + std::to_string(static_cast<int>(blocks)));
      audio::BufferSink out;
      audio::ResamplingSink rs(out, rate, audio::kNativeRate, blocks);
      ASSERT_TRUE(rs.ok()) << rs.error();
      const size_t n = 49716;
      const auto in = tone(1000, audio::kNativeRate, n);
      for (size_t at = 0; at < n; at += 997)
        rs.write(in.data() + at, std::min<size_t>(997, n - at));
      rs.finish();
      EXPECT_LT(rs.held(), 1.0);
      const auto& v = out.samples();
      EXPECT_NEAR(double(v.size()), n * rate / audio::kNativeRate, 2.0);
      EXPECT_NEAR(zeroCrossingHz(v, rate, 500), 1000.0, 0.5);
      int16_t peak = 0;
      for (size_t i = 500; i + 500 < v.size(); ++i)
        peak = std::max<int16_t>(peak, int16_t(std::abs(v[i])));
      EXPECT_NEAR(peak, 12000, 120);
    }
}

TEST(ResamplingSink, TheSameInputGivesTheSameSamplesAndSilenceStaysSilent) {
  auto render = [](const std::vector<int16_t>& in) {
    audio::BufferSink out;
    audio::ResamplingSink rs(out, 48000, audio::kNativeRate, audio::Blocks::kFile);
    rs.write(in.data(), in.size());
    rs.finish();
    return out.samples();
  };
  const auto in = tone(440, audio::kNativeRate, 49716, 3);
  EXPECT_EQ(render(in), render(in));
  for (int16_t s : render(std::vector<int16_t>(49716, 0))) ASSERT_EQ(s, 0);
}

// A file's filter runs on a thread of its own, a block at a time: the samples are the same
// however the input comes, and as the same filter gives on the caller's thread, and they reach
// the downstream sink on the writer's thread.
TEST(ResamplingSink, AFilesSamplesDoNotDependOnHowTheInputIsCut) {
  class ThreadCheckingSink final : public audio::Sink {
   public:
    void write(const int16_t* s, size_t n) override {
      sameThread &= std::this_thread::get_id() == writer;
      samples.insert(samples.end(), s, s + n);
    }
    std::thread::id writer = std::this_thread::get_id();
    bool sameThread = true;
    std::vector<int16_t> samples;
  };
  const auto in = tone(997, audio::kNativeRate, 300000, 9000);
  auto render = [&](size_t piece, audio::Blocks blocks = audio::Blocks::kFile) {
    ThreadCheckingSink out;
    {
      audio::ResamplingSink rs(out, 44100, audio::kNativeRate, blocks);
      for (size_t at = 0; at < in.size(); at += piece)
        rs.write(in.data() + at, std::min(piece, in.size() - at));
    }  // finished by its destructor
    EXPECT_TRUE(out.sameThread) << piece;
    return out.samples;
  };
  const auto whole = render(in.size());
  EXPECT_NEAR(double(whole.size()), in.size() * 44100 / audio::kNativeRate, 1.0);
  for (size_t piece : {size_t{1}, size_t{331}, size_t{4096}, size_t{65537}})
    EXPECT_EQ(render(piece), whole) << piece;
  EXPECT_EQ(render(331, audio::Blocks::kDevice), whole);
}

TEST(ResamplingSink, LiveBlocksHoldLessOfTheSignalBack) {
  // What waits inside the filter after each write, over a second of writes of 10 ms each.
  auto meanHeld = [](audio::Blocks blocks) {
    audio::BufferSink out;
    audio::ResamplingSink rs(out, 48000, audio::kNativeRate, blocks);
    const auto in = tone(440, audio::kNativeRate, 49716);
    double sum = 0;
    int writes = 0;
    for (size_t at = 0; at + 497 <= in.size(); at += 497, ++writes) {
      rs.write(in.data() + at, 497);
      sum += rs.held();
    }
    return sum / writes;
  };
  const double file = meanHeld(audio::Blocks::kFile), live = meanHeld(audio::Blocks::kLive);
  EXPECT_GT(file, 0.0);
  EXPECT_LT(live, file * 0.75) << "file " << file << ", live " << live;
}

TEST(Sinks, NullDiscardsAndSaysSo) {
  audio::NullSink n;
  int16_t s[4] = {1, 2, 3, 4};
  n.write(s, 4);
  EXPECT_TRUE(n.discards());
  audio::BufferSink b;
  EXPECT_FALSE(b.discards());
}

}  // namespace
