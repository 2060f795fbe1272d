#include "app/fmplay/module_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fmplay {
namespace {

// A module of `patterns` empty patterns whose order list plays pattern 0 and jumps back.
std::vector<uint8_t> makeModule(size_t patterns = 2) {
  std::vector<uint8_t> m(kModuleHeadBytes + patterns * kPatternBytes, 0);
  for (size_t i = 1; i < kOrderEntries; ++i) m[1536 + i] = 0xFF;
  return m;
}

void setOrder(std::vector<uint8_t>& m, std::initializer_list<uint8_t> entries) {
  size_t i = 0;
  for (uint8_t e : entries) m[1536 + i++] = e;
}

uint8_t& noteAt(std::vector<uint8_t>& m, size_t pattern, size_t row, size_t channel) {
  return m[kModuleHeadBytes + pattern * kPatternBytes + row * 18 + channel * 2];
}

struct BadModule {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* message;
};

const std::string kSizes =
    "which is not the size of a module: a module has 1587 + 1152 * k bytes for k patterns, k at "
    "least 1 (2739, 3891, 5043 and so on, up to 1047603)";

TEST(ModuleLoader, RefusesEachBrokenLimitWithItsPlace) {
  const BadModule cases[] = {
      {"empty", [](auto& m) { m.clear(); }, "the file has 0 bytes, "},
      {"no pattern", [](auto& m) { m.resize(1587); }, "the file has 1587 bytes, "},
      {"a byte too many", [](auto& m) { m.push_back(0); }, "the file has 5044 bytes, "},
      {"a byte short", [](auto& m) { m.pop_back(); }, "the file has 5042 bytes, "},
      {"over the limit", [](auto& m) { m.resize(1587 + 909 * 1152); },
       "the file has 1048755 bytes, "},
      {"pattern beyond the count", [](auto& m) { setOrder(m, {0, 1, 3, 0xFF}); },
       "order position 2: pattern 3 is beyond the module's 3 patterns (0 to 2)"},
      {"pattern beyond a single pattern", [](auto& m) { m.resize(2739), setOrder(m, {0, 1}); },
       "order position 1: pattern 1 is beyond the module's 1 pattern (pattern 0)"},
      {"pattern beyond the count at a jump's target",
       [](auto& m) { setOrder(m, {0, 0xB0}), m[1536 + 48] = 9; },
       "order position 48: pattern 9 is beyond the module's 3 patterns (0 to 2)"},
      {"jump at position 0", [](auto& m) { setOrder(m, {0x81, 0}); },
       "order position 0: entry 0x81 is a jump, but play starts here and takes it as a pattern "
       "number"},
      {"jump whose target is a jump", [](auto& m) { setOrder(m, {0, 1, 0x83, 0xFF}); },
       "order position 2: jump 0x83 to position 3 lands on another jump (0xFF), which play "
       "would take as a pattern number"},
      {"no jump before position 50",
       [](auto& m) {
         for (size_t i = 0; i < kOrderEntries; ++i) m[1536 + i] = 1;
       },
       "order position 50: play runs past the end of the order list; no jump comes before it"},
      {"note byte 98", [](auto& m) { noteAt(m, 1, 63, 8) = 98; },
       "pattern 1, row 63, channel 8: note byte 0x62 is not valid"},
      {"note byte 126", [](auto& m) { noteAt(m, 0, 0, 0) = 126; },
       "pattern 0, row 0, channel 0: note byte 0x7E is not valid"},
      {"note byte 0x81", [](auto& m) { noteAt(m, 0, 5, 3) = 0x81; },
       "pattern 0, row 5, channel 3: note byte 0x81 is not valid"},
      {"note byte 0xFF in an unplayed pattern", [](auto& m) { noteAt(m, 1, 0, 0) = 0xFF; },
       "pattern 1, row 0, channel 0: note byte 0xFF is not valid"},
      {"the first of two bad notes",
       [](auto& m) { m.resize(1587 + 4 * 1152), noteAt(m, 3, 17, 5) = 0x9A, noteAt(m, 3, 18, 0) = 0x99; },
       "pattern 3, row 17, channel 5: note byte 0x9A is not valid"},
  };
  for (const BadModule& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = makeModule(3);
    c.spoil(m);
    const auto fault = findModuleFault(m);
    ASSERT_TRUE(fault);
    std::string expected = c.message;
    if (expected.ends_with(", ")) expected += kSizes;
    EXPECT_EQ(*fault, expected);
  }
}

TEST(ModuleLoader, AcceptsWhatPlayNeverReaches) {
  auto m = makeModule(11);
  // The intro's song: 32 positions, 0xFF after them, and 17 at position 50, which play never
  // reaches and which names no pattern of the module.
  const uint8_t order[32] = {0, 1, 2, 2, 3, 3, 4, 4, 3, 3, 5, 6, 7, 7, 8, 8,
                             2, 4, 4, 3, 3, 4, 4, 5, 6, 7, 7, 10, 10, 8, 8, 9};
  for (size_t i = 0; i < 32; ++i) m[1536 + i] = order[i];
  m[1536 + 50] = 17;
  EXPECT_EQ(findModuleFault(m), std::nullopt);
  const OrderWalk walk = walkOrderList(m);
  EXPECT_EQ(walk.positions.size(), 32u);
  EXPECT_EQ(walk.loopTarget, 0);
}

TEST(ModuleLoader, AcceptsEveryValidNoteAndJumpForm) {
  auto m = makeModule(1);
  const uint8_t notes[] = {0, 1, 2, 85, 97, 127, 128};
  for (size_t i = 0; i < std::size(notes); ++i) noteAt(m, 0, i, i) = notes[i];
  noteAt(m, 0, 7, 0) = 0x80;
  m[kModuleHeadBytes + 7 * 18 + 1] = 0xFF;  // an instrument change names instrument 0x7F
  EXPECT_EQ(findModuleFault(m), std::nullopt);

  struct Jump {
    std::vector<std::pair<size_t, uint8_t>> entries;  // over 0 at position 0, 0xFF elsewhere
    std::vector<uint8_t> positions;
    uint8_t loopTarget;
  };
  const Jump jumps[] = {
      {{{1, 0x80}}, {0}, 0},
      {{{1, 0}, {2, 0}, {3, 0x81}}, {0, 1, 2}, 1},
      {{{1, 0xB1}}, {0}, 0},  // 0xB1 and up go to position 0
      {{{1, 0xB0}, {48, 0}, {49, 0}}, {0, 48, 49}, 0},  // 0xB0 goes to 48
  };
  for (const Jump& j : jumps) {
    auto mm = makeModule(1);
    for (auto [i, v] : j.entries) mm[1536 + i] = v;
    EXPECT_EQ(findModuleFault(mm), std::nullopt);
    const OrderWalk w = walkOrderList(mm);
    EXPECT_EQ(w.positions, j.positions);
    EXPECT_EQ(w.loopTarget, j.loopTarget);
  }
}

class ModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("fmplay-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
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
  noteAt(bad, 1, 2, 3) = 0xC0;
  const auto badPath = write("bad.mod", bad);
  EXPECT_FALSE(loadModuleFile(badPath, error));
  EXPECT_EQ(error, badPath + ": pattern 1, row 2, channel 3: note byte 0xC0 is not valid");

  EXPECT_FALSE(loadModuleFile((dir_ / "missing.mod").string(), error));
  EXPECT_EQ(error, (dir_ / "missing.mod").string() + ": No such file or directory");
  EXPECT_FALSE(loadModuleFile(dir_.string(), error));
  EXPECT_EQ(error, dir_.string() + ": Is a directory");
}

TEST_F(ModuleFile, RefusesLargeFilesAndEndlessSourcesWithoutReadingThemWhole) {
  std::string error;
  // A sparse file of 4 GiB: refused from its size alone.
  const auto huge = (dir_ / "huge.mod").string();
  { std::ofstream(huge).put('x'); }
  std::filesystem::resize_file(huge, 4ull << 30);
  EXPECT_FALSE(loadModuleFile(huge, error));
  EXPECT_EQ(error, huge + ": the file has 4294967296 bytes, " + kSizes);
  // A device that never ends is read only up to the limit.
  EXPECT_FALSE(loadModuleFile("/dev/zero", error));
  EXPECT_EQ(error, "/dev/zero: the file has more than 1048576 bytes, " + kSizes);
}

}  // namespace
}  // namespace fmplay
