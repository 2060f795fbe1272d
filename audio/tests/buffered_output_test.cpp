#include "audio/buffered_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::string scratch(const char* name) {
  return (std::filesystem::path(::testing::TempDir()) /
          (std::string("buffered-") + std::to_string(getpid()) + name))
      .string();
}

// Writes of every size (from a byte to more than the buffer) and seeks back into what is still
// buffered, into what has been written and past the end, as a header rewrite does: the file
// ends as a plain file written the same way would, and its length and position as lseek(2)
// tells them.
TEST(BufferedOutput, EndsAsTheSameWritesStraightToTheFileWould) {
  const std::string path = scratch(".bin");
  std::mt19937 rng(7);
  std::vector<uint8_t> model;
  int64_t pos = 0;
  audio::BufferedOutput out;
  ASSERT_TRUE(out.open(path));
  const size_t sizes[] = {1,
                          44,
                          331,
                          8192,
                          audio::BufferedOutput::kBufferBytes - 3,
                          audio::BufferedOutput::kBufferBytes + 5};
  for (int step = 0; step < 200; ++step) {
    if (rng() % 4 == 0) {
      const int64_t to = static_cast<int64_t>(rng() % (model.size() + 100));
      const int whence = static_cast<int>(rng() % 3);
      const int64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? pos
                                                : int64_t(model.size());
      ASSERT_EQ(out.seek(to - base, whence), to);
      pos = to;
      continue;
    }
    std::vector<uint8_t> bytes(sizes[rng() % std::size(sizes)]);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(out.write(bytes.data(), static_cast<int64_t>(bytes.size())), int64_t(bytes.size()));
    if (model.size() < pos + bytes.size()) model.resize(pos + bytes.size());
    std::copy(bytes.begin(), bytes.end(), model.begin() + pos);
    pos += static_cast<int64_t>(bytes.size());
    ASSERT_EQ(out.tell(), pos);
    ASSERT_EQ(out.length(), int64_t(model.size()));
  }
  ASSERT_TRUE(out.close());
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(file == model) << file.size() << " bytes against " << model.size();
  std::filesystem::remove(path);
}

TEST(BufferedOutput, AFailedWriteIsKeptAndStopsWhatFollows) {
  audio::BufferedOutput out;
  ASSERT_TRUE(out.open("/dev/full"));
  std::vector<uint8_t> bytes(1000, 1);
  EXPECT_EQ(out.write(bytes.data(), 1000), 1000);  // still in the buffer
  EXPECT_EQ(out.fault(), 0);
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.fault(), ENOSPC);
  EXPECT_EQ(out.write(bytes.data(), 1000), -1);
}

}  // namespace
