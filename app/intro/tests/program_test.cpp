// The whole program: the intro binary run headless with a register-write log, checked against
// the virtual clock. The binary's path comes from the build (INTRO_BINARY).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/run_program.h"
#include "platform/vpc/timing.h"
#include "player/tests/expected_writes.h"

namespace {

using player::test::kCarrier;
using player::test::kModulator;
using player::test::RegWrite;
using player::test::resetWrites;

struct LogLine {
  uint64_t time;
  uint8_t reg, value;
  bool operator==(const LogLine&) const = default;
};

// ctest runs each test in a process of its own, side by side: each needs its own files.
std::filesystem::path scratchDir() {
  return std::filesystem::path(::testing::TempDir()) /
         ("intro_program_test_" + std::to_string(getpid()));
}

std::filesystem::path scratch(const std::string& name) {
  std::filesystem::create_directories(scratchDir());
  return scratchDir() / name;
}

int runIntro(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), INTRO_BINARY);
  return app_test::runProgram(arguments).code;
}

std::vector<LogLine> readLog(const std::filesystem::path& path) {
  std::vector<LogLine> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint64_t t;
    std::string reg, value;
    fields >> t >> reg >> value;
    EXPECT_TRUE(fields && reg.size() == 2 && value.size() == 2) << "bad log line: " << line;
    out.push_back({t, static_cast<uint8_t>(std::stoul(reg, nullptr, 16)),
                   static_cast<uint8_t>(std::stoul(value, nullptr, 16))});
  }
  return out;
}

std::vector<RegWrite> regs(const std::vector<LogLine>& log, size_t from, size_t to) {
  std::vector<RegWrite> out;
  for (size_t i = from; i < to && i < log.size(); ++i) out.push_back({log[i].reg, log[i].value});
  return out;
}

// End of vertical retrace number k (from 1) of the 70 Hz display: line 414 of frame k - 1.
uint64_t retraceEnd(int k) { return vpc::nanosAtDot((414ull + (k - 1) * 449ull) * 800); }

// The data output of a write comes 7 bus accesses after its address output.
constexpr uint64_t kDataOutputDelay = 7 * vpc::kBusAccessNs;

const std::vector<RegWrite> kTimerTest = {{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF},
                                          {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}};

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto log = scratch("show.log");
    std::filesystem::remove(log);
    returnCode_ = runIntro(
        {"--headless", "--frames", "700", "--end-screen", "none", "--opl-log", log.string()});
    log_ = readLog(log);
    const auto assets = scratch("assets");
    ASSERT_EQ(runIntro({"--dump-assets", assets.string()}), 0);
    std::ifstream song(assets / "song.bin", std::ios::binary);
    song_.assign(std::istreambuf_iterator<char>(song), {});
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(scratchDir()); }
  static int returnCode_;
  static std::vector<LogLine> log_;
  static std::vector<uint8_t> song_;
};
int ProgramTest::returnCode_ = -1;
std::vector<LogLine> ProgramTest::log_;
std::vector<uint8_t> ProgramTest::song_;

constexpr size_t kDetection = 6, kReset = 28, kGlobals = 3, kInstruments = 9 * 12;
constexpr size_t kStartUp = kDetection + kReset + kGlobals + kInstruments;

TEST_F(ProgramTest, ReturnCodeIsFourFromTheStop) { EXPECT_EQ(returnCode_, 4); }

TEST_F(ProgramTest, CardFoundAtTheLastCandidateAfterSevenFailedOnes) {
  ASSERT_GE(log_.size(), kStartUp);
  EXPECT_EQ(regs(log_, 0, kDetection), kTimerTest);
  // Two retrace waits per candidate: the first write to 0x388 follows the 15th retrace end,
  // about a fifth of a second in.
  const uint64_t first = retraceEnd(15) + kDataOutputDelay;
  EXPECT_GE(log_[0].time, first);
  EXPECT_LT(log_[0].time, first + 3000);
  EXPECT_NEAR(log_[0].time / 1e9, 0.213, 0.001);
  // Timer 1 started, then its status read a frame later.
  EXPECT_GE(log_[4].time, retraceEnd(16));
  EXPECT_LT(log_[3].time, retraceEnd(15) + 200'000);
}

TEST_F(ProgramTest, StartUpResetsGlobalsAndProgramsTheSongsFirstNineInstruments) {
  ASSERT_GE(log_.size(), kStartUp);
  ASSERT_EQ(song_.size(), 14259u);
  EXPECT_EQ(regs(log_, kDetection, kStartUp), player::test::startWrites(song_.data()));
  // One write every 36 bus accesses, straight after the detection; all before the first tick
  // the player sees.
  for (size_t i = kDetection + 1; i < kStartUp; ++i)
    ASSERT_EQ(log_[i].time - log_[i - 1].time, 36 * vpc::kBusAccessNs) << i;
}

// The writes between the start-up and the stop, grouped by tick: each group begins just after
// a tick's due time and ends long before the next.
struct TickGroup {
  uint64_t tick;  // k: due at tickDueNs(k)
  size_t first, count;
};

TEST_F(ProgramTest, ATicksWritesEveryPitPeriodThenTheStopAfterTheEndScreen) {
  ASSERT_GE(log_.size(), kStartUp + kReset);
  const size_t stop = log_.size() - kReset;
  EXPECT_EQ(regs(log_, stop, log_.size()), resetWrites());

  std::vector<TickGroup> groups;
  uint64_t k = 1;
  for (size_t i = kStartUp; i < stop; ++i) {
    const uint64_t t = log_[i].time;
    while (vpc::tickDueNs(k + 1) <= t) ++k;
    // Delivered at the first bus access at or after the due time; a tick's work lasts far
    // less than 2 ms.
    ASSERT_GE(t, vpc::tickDueNs(k)) << i;
    ASSERT_LT(t, vpc::tickDueNs(k) + 2'000'000) << "write " << i << " outside a tick";
    if (groups.empty() || groups.back().tick != k) {
      ASSERT_LT(t, vpc::tickDueNs(k) + kDataOutputDelay + 2 * vpc::kBusAccessNs) << "tick " << k;
      groups.push_back({k, i, 0});
    }
    ++groups.back().count;
  }
  ASSERT_FALSE(groups.empty());
  // The first tick after the start plays row 0 with every channel's registers due.
  EXPECT_EQ(groups.front().tick, 5u) << "the first tick due after the start, at 0.27 s";
  // Row 0's instrument changes and strikes, then the refresh of every channel, 8 first.
  const TickGroup& g = groups.front();
  ASSERT_GE(g.count, 36u);
  size_t i = g.first + g.count - 36;
  for (int ch = 8; ch >= 0; --ch, i += 4) {
    EXPECT_EQ(log_[i].reg, 0xA0 + ch);
    EXPECT_EQ(log_[i + 1].reg, 0xB0 + ch);
    EXPECT_EQ(log_[i + 2].reg, 0x40 + kCarrier[ch]);
    EXPECT_EQ(log_[i + 3].reg, 0x40 + kModulator[ch]);
  }
  // 700 passes of the frame loop after the 16 frames of the start-up, then the stop.
  const uint64_t stopTime = log_[stop].time;
  EXPECT_GT(stopTime, log_[stop - 1].time);
  EXPECT_GT(stopTime, retraceEnd(16 + 700) - 2 * 14'300'000);
  EXPECT_LT(stopTime, retraceEnd(16 + 700 + 20));
  EXPECT_NEAR(stopTime / 1e9, 10.2, 0.2);

  // The song's fine-tuned channels write their frequency on every tick, so no tick from the
  // first to the stop goes without writes, and the stop follows the last tick's writes before
  // the next tick is due.
  bool songHasNotes = false;
  for (size_t i = 1587; i < song_.size(); i += 2) songHasNotes |= song_[i] != 0;
  if (!songHasNotes) GTEST_SKIP() << "the song module has no notes yet";
  EXPECT_EQ(groups.size(), groups.back().tick - groups.front().tick + 1);
  EXPECT_LT(stopTime, vpc::tickDueNs(groups.back().tick + 1));
}

struct PortCase {
  const char* port;
  int failedBefore;  // candidates tried before the card answers; -1: no card
};

class CardPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(CardPortTest, DetectionFindsTheCardWhereverItSitsAndTheShowRunsWithoutOne) {
  const PortCase& c = GetParam();
  const auto log = scratch(std::string("port-") + c.port + ".log");
  std::filesystem::remove(log);
  // Without a card there is nothing to log (the log is refused then): the show runs all the same.
  if (c.failedBefore < 0) {
    EXPECT_EQ(
        runIntro({"--headless", "--frames", "3", "--end-screen", "none", "--opl-port", "none"}), 4);
    return;
  }
  EXPECT_EQ(runIntro({"--headless", "--frames", "3", "--end-screen", "none", "--opl-port", c.port,
                      "--opl-log", log.string()}),
            4);
  const auto lines = readLog(log);
  ASSERT_GE(lines.size(), kStartUp + kReset);
  EXPECT_EQ(regs(lines, 0, kDetection), kTimerTest);
  const uint64_t first = retraceEnd(2 * c.failedBefore + 1) + kDataOutputDelay;
  EXPECT_GE(lines[0].time, first);
  EXPECT_LT(lines[0].time, first + 3000);
  EXPECT_EQ(regs(lines, lines.size() - kReset, lines.size()), resetWrites());
}

INSTANTIATE_TEST_SUITE_P(Ports, CardPortTest,
                         ::testing::Values(PortCase{"218", 0}, PortCase{"228", 1},
                                           PortCase{"288", 6}, PortCase{"388", 7},
                                           PortCase{"none", -1}),
                         [](const auto& info) { return std::string("At") + info.param.port; });

}  // namespace
