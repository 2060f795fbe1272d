// Screenshots written off the program's thread: numbered on from what the folder holds, each
// once, and all of them there once flushed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/intro/live/screenshot_writer.h"

namespace {

namespace fs = std::filesystem;

// Width and height from a PNG file's header.
live::Size pngSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  auto be32 = [&](int at) { return h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3]; };
  return {be32(16), be32(20)};
}

TEST(ScreenshotWriter, NumbersOnFromTheFolderAndWritesEveryShot) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("shots-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "intro-0001.png") << "taken before";
  std::ofstream(dir / "intro-0002-4x3.png") << "taken before";

  const std::vector<uint32_t> graphics(320 * 200, 0xFF102030u), text(720 * 400, 0xFF000000u);
  {
    live::ScreenshotWriter writer(dir.string());
    writer.take(graphics.data(), {320, 200});
    writer.take(text.data(), {720, 400});  // before the first is written: a number of its own
    writer.flush();
    EXPECT_EQ(pngSize(dir / "intro-0003.png"), (live::Size{320, 200}));
    EXPECT_EQ(pngSize(dir / "intro-0004.png"), (live::Size{720, 400}));
    EXPECT_EQ(pngSize(dir / "intro-0004-4x3.png"), (live::Size{1280, 960}));
    writer.take(graphics.data(), {320, 200});
  }  // the end writes what is still waiting
  EXPECT_EQ(pngSize(dir / "intro-0005-4x3.png"), (live::Size{1280, 960}));
  fs::remove_all(dir);
}

}  // namespace
