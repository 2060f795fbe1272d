/*
 * Checks the loading of module files from a path and from an open descriptor. Each test builds a
 * module's bytes in memory, changes them where a fault is wanted, saves them in the fixture's
 * folder and compares the loaded result or the exact fault text. A load that fails gives a value
 * that tests false and leaves its reason, opened by the source's name, in the string passed in,
 * which later calls reuse.
 */
#include "app/fmplay/module_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fmplay {
namespace {

// A module of `patterns` empty patterns whose order list plays pattern 0 and jumps back.
std::vector<uint8_t> makeModule(size_t patterns = 2) {
  // The zero fill leaves order entry 0 at pattern 0, so the loop below starts at entry 1.
  std::vector<uint8_t> m(songmodule::kHeadBytes + patterns * player::kPatternBytes, 0);
  for (size_t i = 1; i < player::kOrderEntries; ++i) m[player::kOrderListOffset + i] = 0xFF;
  return m;
}

class ModuleFile : public ::testing::Test {
 protected:
  // The process id keeps test programs that run at the same time out of each other's folder.
  void SetUp() override {
    dir_ =
        std::filesystem::path(::testing::TempDir()) / ("fmplay-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto p = (dir_ / name).string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // loader finds the whole file.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(ModuleFile, ReadsAGoodModuleAndNamesTheFileInFaults) {
  std::string error;
  const auto good = write("good.mod", makeModule(2));
  auto m = loadModuleFile(good, error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->patternCount(), 2u);

  auto bad = makeModule(2);
  // A row takes 18 bytes, two for each of nine channels, so row 2, channel 3 lies 2 * 18 + 3 * 2 =
  // 42 bytes into the second pattern, which the message counts as pattern 1.
  bad[songmodule::kHeadBytes + player::kPatternBytes + 2 * 18 + 3 * 2] = 0xC0;
  const auto badPath = write("bad.mod", bad);
  EXPECT_FALSE(loadModuleFile(badPath, error));
  EXPECT_EQ(error, badPath + ": pattern 1, row 2, channel 3: note byte 0xC0 is not valid");

  EXPECT_FALSE(loadModuleFile((dir_ / "missing.mod").string(), error));
  EXPECT_EQ(error, (dir_ / "missing.mod").string() + ": cannot read: No such file or directory");
  EXPECT_FALSE(loadModuleFile(dir_.string(), error));
  EXPECT_EQ(error, dir_.string() + ": is a folder, not a file");
}

TEST_F(ModuleFile, RefusesLargeFilesAndEndlessSourcesWithoutReadingThemWhole) {
  std::string error;
  // A sparse file of 4 GiB: refused from its size alone.
  const auto huge = (dir_ / "huge.mod").string();
  { std::ofstream(huge).put('x'); }
  // The suffix makes the shift 64 bits wide; 4 << 30 does not fit a 32-bit int.
  std::filesystem::resize_file(huge, 4ull << 30);
  EXPECT_FALSE(loadModuleFile(huge, error));
  const std::string limit =
      " bytes, more than the 1048576 a module file may have (a module with every pattern the "
      "order list can name has 149043)";
  EXPECT_EQ(error, huge + ": the file has 4294967296" + limit);
  // A device that never ends is not read at all.
  EXPECT_FALSE(loadModuleFile("/dev/zero", error));
  EXPECT_EQ(error, "/dev/zero: is a device, not a file");
  // A stream read to the limit says only that it has more.
  const int zero = ::open("/dev/zero", O_RDONLY);
  EXPECT_FALSE(loadModuleStream(zero, "standard input", error));
  ::close(zero);
  EXPECT_EQ(error,
            "standard input: the file has more than the 1048576 bytes a module file may have (a "
            "module with every pattern the order list can name has 149043)");
}

TEST_F(ModuleFile, GivesTheModuleAloneWithItsSauceRecordAndAWarningForStrayBytes) {
  std::string error;
  auto file = makeModule(2);
  const size_t moduleBytes = file.size();
  file.push_back(0x1A);
  std::vector<uint8_t> record(128, ' ');
  const std::string fields = "SAUCE00Lake at night";
  std::copy(fields.begin(), fields.end(), record.begin());
  // This byte of a SAUCE record counts its comment lines; the space filled in above would announce
  // 32 of them.
  record[104] = 0;
  file.insert(file.end(), record.begin(), record.end());
  auto m = loadModuleFile(write("sauce.mod", file), error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->bytes.size(), moduleBytes);
  ASSERT_TRUE(m->sauce);
  EXPECT_EQ(m->sauce->title, "Lake at night");
  EXPECT_EQ(m->warning, "");

  auto padded = makeModule(1);
  // One pattern makes a module of 2739 bytes, so 2816 - 2739 = 77 bytes are left over.
  padded.resize(2816, 0);  // to a 128-byte block
  m = loadModuleFile(write("padded.mod", padded), error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->bytes.size(), 2739u);
  EXPECT_FALSE(m->sauce);
  EXPECT_EQ(m->warning,
            "ignoring the last 77 bytes, fewer than a pattern, after the module's 1 pattern");
}

}  // namespace
}  // namespace fmplay
