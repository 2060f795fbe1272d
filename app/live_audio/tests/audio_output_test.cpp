#include "app/live_audio/audio_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace live {
namespace {

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
  SampleRing ring(8);
  const int16_t a[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ring.push(a, 6), 6u);
  int16_t out[8];
  EXPECT_EQ(ring.pop(out, 4), 4u);
  EXPECT_EQ(ring.push(a, 6), 6u);  // wraps
  EXPECT_EQ(ring.push(a, 6), 0u);  // full
  EXPECT_EQ(ring.queued(), 8u);
  EXPECT_EQ(ring.pop(out, 8), 8u);
  const int16_t want[8] = {5, 6, 1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(std::equal(out, out + 8, want));
  EXPECT_EQ(ring.pop(out, 8), 0u);
}

TEST(SampleRing, OneWriterOneReaderLoseNothing) {
  SampleRing ring(64);
  constexpr int kCount = 200000;
  std::vector<int16_t> got;
  got.reserve(kCount);
  std::thread reader([&] {
    int16_t buf[16];
    while (got.size() < kCount) {
      const size_t n = ring.pop(buf, 16);
      got.insert(got.end(), buf, buf + n);
    }
  });
  for (int i = 0; i < kCount;) {
    const int16_t v = static_cast<int16_t>(i);
    i += static_cast<int>(ring.push(&v, 1));
  }
  reader.join();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i], static_cast<int16_t>(i)) << i;
}

TEST(RampGain, RisesAtTheStartAndFallsToSilenceAtTheEnd) {
  EXPECT_FLOAT_EQ(rampGain(0, 100, kNoEnd), 0.0f);
  EXPECT_FLOAT_EQ(rampGain(50, 100, kNoEnd), 0.5f);
  EXPECT_FLOAT_EQ(rampGain(100, 100, kNoEnd), 1.0f);
  EXPECT_FLOAT_EQ(rampGain(5000, 100, 10000), 1.0f);
  EXPECT_FLOAT_EQ(rampGain(9950, 100, 10000), 0.5f);
  EXPECT_FLOAT_EQ(rampGain(10000, 100, 10000), 0.0f);
  EXPECT_FLOAT_EQ(rampGain(20000, 100, 10000), 0.0f);
  // An end inside the start's ramp: the lower of the two.
  EXPECT_FLOAT_EQ(rampGain(40, 100, 60), 0.2f);
}

// A playlist's next file: what the last one left waiting goes, its end is forgotten, and the
// device takes the new samples. SDL's dummy driver plays into nothing at the nominal pace.
TEST(AudioOutput, RestartBeginsANewStreamOnTheSameDevice) {
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
  std::string error;
  std::unique_ptr<AudioOutput> out = AudioOutput::open(&error);
  ASSERT_TRUE(out) << error;
  const std::vector<int16_t> block(4096, 1000);
  out->write(block.data(), block.size());
  out->finish();
  out->write(block.data(), block.size());  // after the end: not taken
  EXPECT_EQ(out->queued(), block.size());

  out->restart();
  EXPECT_EQ(out->queued(), 0u);
  EXPECT_FALSE(out->drained());
  out->write(block.data(), block.size());
  EXPECT_EQ(out->queued(), block.size());
  const uint64_t before = out->played();
  out->start();
  while (out->played() == before) std::this_thread::yield();
  out->finish();
  while (!out->drained()) std::this_thread::yield();
  EXPECT_EQ(out->played(), before + block.size());
  EXPECT_EQ(out->stats().overflows, 0u);
}

}  // namespace
}  // namespace live
