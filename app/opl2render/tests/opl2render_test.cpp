// The tool end to end: exit codes, one-line errors, and a golden case rendered to a file
// identical in its samples to the reference.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/run_program.h"
#include "opl2/tests/golden.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code;
  std::string err;
};

Result run(const std::vector<std::string>& args) {
  std::vector<std::string> all{OPL2RENDER_EXE};
  all.insert(all.end(), args.begin(), args.end());
  const app_test::Ran r = app_test::runProgram(all);
  return {r.code, r.err};
}

std::string temp(const std::string& name) {
  return (fs::path(::testing::TempDir()) / (std::to_string(getpid()) + "-" + name)).string();
}

std::vector<char> dataChunk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t pos = 12; pos + 8 <= b.size();) {
    uint32_t len;
    std::memcpy(&len, b.data() + pos + 4, 4);
    if (std::memcmp(b.data() + pos, "data", 4) == 0)
      return std::vector<char>(b.begin() + pos + 8, b.begin() + std::min(b.size(), pos + 8 + len));
    pos += 8 + len + (len & 1);
  }
  return {};
}

TEST(Opl2render, BadArgumentsExitTwoWithOneLine) {
  const std::vector<std::string> cases[] = {{},
                                            {"only-one.log"},
                                            {"a.log", "b.wav", "c"},
                                            {"a.log", "b.wav", "--rate", "192001"},
                                            {"a.log", "b.wav", "--tail", "-1"},
                                            {"a.log", "b.wav", "--tail", "1", "--seconds", "2"}};
  for (const auto& args : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << args.size() << " arguments: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(Opl2render, BadLogExitsOneNamingTheLine) {
  const std::string log = temp("opl2render_bad.log");
  std::ofstream(log) << "0 01 20\n10 a0 zz\nend 100\n";
  Result r = run({log, temp("opl2render_bad.wav")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 2: bad value"), std::string::npos) << r.err;
  std::ofstream(log) << "0 01 20\nend 100\n50 a0 44\n";  // a write after the end line
  r = run({log, temp("opl2render_bad.wav")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 3: text after the end line"), std::string::npos) << r.err;
  r = run({temp("no-such-file.log"), temp("x.wav")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  // A few bytes that would take years to render (and its samples all memory) are refused;
  // --seconds renders the start of such a log.
  for (const char* text :
       {"0 01 20\n18446744073709551615 b0 20\n", "0 01 20\nend 99999999999999\n"}) {
    std::ofstream(log) << text;
    r = run({log, temp("opl2render_long.wav")});
    EXPECT_EQ(r.code, 1) << text;
    EXPECT_NE(r.err.find("more than the 86,400 seconds a render may last"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(temp("opl2render_long.wav")));
  }
  r = run({log, temp("opl2render_long.wav"), "--seconds", "0.5"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::file_size(temp("opl2render_long.wav")), 44u + 2 * 24858);
  fs::remove(temp("opl2render_long.wav"));
}

std::vector<int16_t> samplesOf(const std::vector<char>& data) {
  std::vector<int16_t> s(data.size() / 2);
  std::memcpy(s.data(), data.data(), s.size() * 2);
  return s;
}

// The expected output of the golden case `name`, as its hash names it.
std::string goldenHash(const std::string& name) {
  std::string error;
  for (const auto& c : opl2test::goldenCases(error))
    if (c.name == name) return c.sha256;
  return "no golden case " + name + " " + error;
}

std::string hashOfData(const std::vector<char>& data) {
  return opl2test::sha256Hex(opl2test::wavFile(samplesOf(data)));
}

const fs::path kGolden = opl2test::goldenDir();

TEST(Opl2render, RendersAGoldenCaseExactly) {
  const std::string out = temp("opl2render_chord9.wav");
  ASSERT_EQ(run({(kGolden / "chord9.log").string(), out}).code, 0);
  const auto got = dataChunk(out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(hashOfData(got), goldenHash("chord9"));
  // Resampled: about 48000/49716 as many samples.
  const std::string out48 = temp("opl2render_chord9_48k.wav");
  ASSERT_EQ(run({(kGolden / "chord9.log").string(), out48, "--rate", "48000"}).code, 0);
  EXPECT_NEAR(double(dataChunk(out48).size()), got.size() * 48000.0 / 49715.9, 8.0);
}

// A golden case's log retimed in nanoseconds, as `intro --opl-log` writes them: each write at
// the last nanosecond not after its sample, so it lands on that very sample.
std::string nsLogOf(const std::string& sampleLog, uint64_t& sampleCount) {
  std::ifstream in(sampleLog);
  std::string out, line;
  while (std::getline(in, line)) {
    unsigned long long k;
    char reg[3], val[3];
    if (std::sscanf(line.c_str(), "end %llu", &k) == 1) {
      sampleCount = k;
      continue;
    }
    if (std::sscanf(line.c_str(), "%llu %2s %2s", &k, reg, val) != 3) continue;
    const unsigned long long ns = static_cast<unsigned long long>(
        (static_cast<unsigned __int128>(k) * 72000000000ull) / 3579545u);
    out += std::to_string(ns) + " " + reg + " " + val + "\n";
  }
  return out;
}

TEST(Opl2render, RendersANanosecondLogAsTheSameWrites) {
  uint64_t count = 0;
  const std::string nsLog = temp("opl2render_chord9_ns.log");
  std::ofstream(nsLog) << nsLogOf((kGolden / "chord9.log").string(), count);
  ASSERT_GT(count, 0u);

  // Told apart by the missing end line; --seconds gives the golden length exactly.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.9f", double(count) * 72.0 / 3579545.0);
  const std::string out = temp("opl2render_chord9_ns.wav");
  ASSERT_EQ(run({nsLog, out, "--seconds", seconds}).code, 0);
  const auto expected = dataChunk(out);
  EXPECT_EQ(hashOfData(expected), goldenHash("chord9"));

  // By default the render runs one second (49716 samples) past the last write's sample.
  std::ifstream in(nsLog);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  const uint64_t lastSample =
      (static_cast<unsigned __int128>(std::stoull(last)) * 3579545u + 71999999999ull) /
      72000000000ull;
  ASSERT_EQ(run({"--ns-log", nsLog, out}).code, 0);
  const auto whole = dataChunk(out);
  EXPECT_EQ(whole.size(), 2 * (lastSample + 1 + 49716));
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 2 * (lastSample + 1), whole.begin()));
  // --tail sets that second: 0 ends on the last write's sample.
  for (const auto& [tail, samples] : {std::pair{"0", 0u}, std::pair{"0.5", 24858u}}) {
    ASSERT_EQ(run({nsLog, out, "--tail", tail}).code, 0) << tail;
    EXPECT_EQ(dataChunk(out).size(), 2 * (lastSample + 1 + samples)) << tail;
  }
  // A log timed in samples has its length in its end line: no tail to give it.
  const Result tailed = run({(kGolden / "chord9.log").string(), out, "--tail", "1"});
  EXPECT_EQ(tailed.code, 2);
  EXPECT_NE(tailed.err.find("is timed in chip samples"), std::string::npos) << tailed.err;

  // A sample-timed log forced to be read as nanoseconds fails on its end line.
  const Result r = run({"--ns-log", (kGolden / "chord9.log").string(), out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("end line"), std::string::npos) << r.err;
}

}  // namespace
