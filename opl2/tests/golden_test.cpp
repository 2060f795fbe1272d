// Renders every golden case on each of the chip's paths and compares the output's SHA-256
// with the one kept beside the case's log (golden/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "opl2/reglog.h"
#include "opl2/tests/golden.h"

namespace {

namespace fs = std::filesystem;

constexpr opl2::Path kPaths[] = {opl2::Path::kSample, opl2::Path::kBlock, opl2::Path::kVector};
const char* const kPathNames[] = {"sample", "block", "vector"};

// Where the reference WAVs are at hand (OPL2_REFERENCE_CASES), the first sample that differs
// from them; else how to find it.
std::string whereItDiffers(const std::string& name, const std::vector<int16_t>& got) {
  const char* dir = std::getenv("OPL2_REFERENCE_CASES");
  if (!dir)
    return "set OPL2_REFERENCE_CASES to the reference WAVs' folder to see the first difference";
  std::ifstream in(fs::path(dir) / (name + ".wav"), std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44) return "no reference WAV " + (fs::path(dir) / (name + ".wav")).string();
  const size_t count = (b.size() - 44) / 2;
  for (size_t i = 0; i < std::min(count, got.size()); ++i) {
    int16_t want;
    std::memcpy(&want, b.data() + 44 + 2 * i, 2);
    if (want != got[i])
      return "first difference at sample " + std::to_string(i) + ": got " + std::to_string(got[i]) +
             ", expected " + std::to_string(want);
  }
  return "the reference has " + std::to_string(count) + " samples, the render " +
         std::to_string(got.size());
}

TEST(Golden, EveryCaseIsBitExactOnEveryPath) {
  std::string error;
  const auto cases = opl2test::goldenCases(error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(cases.size(), 28u);
  for (const opl2test::GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    opl2::RegLog log;
    ASSERT_TRUE(opl2::readRegLog(opl2test::goldenDir() + "/" + c.name + ".log", log, error))
        << error;
    for (size_t p = 0; p < std::size(kPaths); ++p) {
      opl2::Chip chip(kPaths[p]);
      std::vector<int16_t> got;
      opl2::renderRegLog(log, chip, got);
      const std::string hash = opl2test::sha256Hex(opl2test::wavFile(got));
      EXPECT_EQ(hash, c.sha256) << "on the " << kPathNames[p] << " path; "
                                << whereItDiffers(c.name, got);
    }
  }
}

TEST(Golden, EveryLogHasItsHash) {
  std::string error;
  const auto cases = opl2test::goldenCases(error);
  ASSERT_TRUE(error.empty()) << error;
  std::vector<std::string> hashed, logs;
  for (const auto& c : cases) hashed.push_back(c.name);
  for (const auto& e : fs::directory_iterator(opl2test::goldenDir()))
    if (e.path().extension() == ".log") logs.push_back(e.path().stem().string());
  std::sort(hashed.begin(), hashed.end());
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(hashed, logs);
}

// The hash is taken of the file as the reference keeps it: check the framing on a known input.
TEST(Golden, HashesTheCanonicalWavFile) {
  const auto wav = opl2test::wavFile({1, -2});
  ASSERT_EQ(wav.size(), 48u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(wav[4], 40);  // RIFF size: 36 + data
  EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 49716);
  EXPECT_EQ(std::vector<uint8_t>(wav.end() - 4, wav.end()),
            (std::vector<uint8_t>{1, 0, 0xfe, 0xff}));
  EXPECT_EQ(opl2test::sha256Hex({'a', 'b', 'c'}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
