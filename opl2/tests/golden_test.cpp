// Renders every golden case and compares it sample for sample with the reference render.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "opl2/reglog.h"

namespace {

namespace fs = std::filesystem;

// Reads the samples of a 16-bit mono PCM WAV (any chunk layout).
bool readWav(const fs::path& path, std::vector<int16_t>& samples) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    uint32_t len;
    std::memcpy(&len, bytes.data() + pos + 4, 4);
    if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
      len = std::min<uint32_t>(len, uint32_t(bytes.size() - pos - 8));
      samples.resize(len / 2);
      std::memcpy(samples.data(), bytes.data() + pos + 8, samples.size() * 2);
      return true;
    }
    pos += 8 + len + (len & 1);
  }
  return false;
}

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(OPL2_GOLDEN_DIR, ec))
    if (e.path().extension() == ".log") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Golden, EveryCaseIsBitExact) {
  if (!fs::is_directory(OPL2_GOLDEN_DIR))
    GTEST_SKIP() << "golden cases not found at " << OPL2_GOLDEN_DIR;
  const auto names = caseNames();
  ASSERT_FALSE(names.empty()) << "no .log files in " << OPL2_GOLDEN_DIR;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path dir(OPL2_GOLDEN_DIR);
    opl2::RegLog log;
    std::string error;
    ASSERT_TRUE(opl2::readRegLog((dir / (name + ".log")).string(), log, error)) << error;
    std::vector<int16_t> expected;
    ASSERT_TRUE(readWav(dir / (name + ".wav"), expected));
    opl2::Chip chip;
    std::vector<int16_t> got;
    opl2::renderRegLog(log, chip, got);
    ASSERT_EQ(got.size(), expected.size());
    size_t first = got.size(), count = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != expected[i]) {
        if (first == got.size()) first = i;
        ++count;
      }
    }
    EXPECT_EQ(count, 0u) << "first difference at sample " << first << ": got "
                         << (count ? got[first] : 0) << ", expected "
                         << (count ? expected[first] : 0);
  }
}

}  // namespace
