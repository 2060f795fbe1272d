// The intro's command line as a user meets it: the binary run as a process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "intro/assets/assets.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code;
  std::string out;
};

Result run(const std::string& args) {
  const std::string command = std::string(INTRO_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("intro-cli-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  return dir;
}

TEST(IntroCli, BadArgumentsGiveOneLineAndCodeTwoAndWriteNothing) {
  const fs::path dir = scratch("bad");
  const std::string cases[] = {
      "--headless --frames 0",
      "--headless --frames x",
      "--headless",
      "--headless --frames 5 --dump-frames 1,,2 --dump-dir " + dir.string(),
      "--headless --frames 5 --dump-frames 3",
      "--headless --frames 5 --opl-port 300",
      "--headless --frames 5 --rate 22050",
      "--headless --frames 5 --keys /nonexistent/keys.txt",
      "--headless --frames 5 --no-such-option",
      "--frames 5",
  };
  for (const std::string& args : cases) {
    const Result r = run(args + " --end-screen none");
    EXPECT_EQ(r.code, 2) << args << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << "\n" << r.out;
    EXPECT_EQ(r.out.rfind("intro: ", 0), 0u) << args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(dir)) << "a refused run writes nothing";
}

TEST(IntroCli, OnePassThenTheEndScreenAndCodeFour) {
  const fs::path dir = scratch("one");
  const Result r = run("--headless --frames 1 --dump-frames 1 --dump-dir " + dir.string() +
                       " --end-screen plain");
  EXPECT_EQ(r.code, 4) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 18) << "rows 0-17 of the end screen";
  EXPECT_EQ(fs::file_size(dir / "frame-000001.raw"), 64000u);
  EXPECT_TRUE(fs::exists(dir / "frame-000001.png"));
  EXPECT_FALSE(fs::exists(dir / "frame-000002.raw"));
  EXPECT_EQ(slurp(dir / "textscreen.raw"),
            std::string(reinterpret_cast<const char*>(assets::endScreen), 4000));
  EXPECT_EQ(slurp(dir / "cursor.txt"), "18 1\n");
  fs::remove_all(dir);
}

TEST(IntroCli, KeyScriptAndMissingCardLeaveTheShowAsItIs) {
  const fs::path dir = scratch("keys");
  fs::create_directories(dir);
  std::ofstream(dir / "keys.txt") << "# a key typed, then Esc at pass 12\n3 0x1e 97\n12 1 27\n";
  const Result withCard = run("--headless --keys " + (dir / "keys.txt").string() +
                              " --dump-frames 12 --dump-dir " + (dir / "a").string() +
                              " --end-screen none");
  const Result noCard = run("--headless --frames 12 --opl-port none --dump-frames 12 --dump-dir " +
                            (dir / "b").string() + " --end-screen none");
  EXPECT_EQ(withCard.code, 4) << withCard.out;
  EXPECT_EQ(noCard.code, 4) << noCard.out;
  EXPECT_EQ(slurp(dir / "a" / "frame-000012.raw"), slurp(dir / "b" / "frame-000012.raw"));
  fs::remove_all(dir);
}

TEST(IntroCli, BreakRequestStillStopsTheMusicInOrder) {
  // Ctrl+C during the show is acted on at the shutdown's character read; the program goes on
  // to the end screen and the stop, and returns 4.
  const fs::path dir = scratch("break");
  fs::create_directories(dir);
  std::ofstream(dir / "keys.txt") << "5 0x2e 3\n9 1 27\n";
  const Result r = run("--headless --keys " + (dir / "keys.txt").string() + " --opl-log " +
                       (dir / "opl.log").string() + " --end-screen none");
  EXPECT_EQ(r.code, 4) << r.out;
  const std::string log = slurp(dir / "opl.log");
  // The stop's reset ends the log: key off on every channel, then the fastest release.
  const std::string tail = log.substr(log.size() - 400);
  EXPECT_NE(tail.find(" b8 00\n"), std::string::npos) << tail;
  EXPECT_TRUE(log.size() >= 9 && log.compare(log.size() - 7, 7, " 95 ff\n") == 0) << tail;
  fs::remove_all(dir);
}

TEST(IntroCli, DumpAssetsWritesTheEightBlocks) {
  const fs::path dir = scratch("assets");
  const Result r = run("--dump-assets " + dir.string());
  EXPECT_EQ(r.code, 0) << r.out;
  const std::pair<const char*, size_t> blocks[] = {
      {"palette.bin", 768},  {"picture.bin", 32000},  {"strip.bin", 2240},
      {"logo.bin", 1057},    {"font.bin", 2240},      {"pagertext.bin", 988},
      {"endscreen.bin", 4000}, {"song.bin", 14259}};
  for (const auto& [name, size] : blocks) EXPECT_EQ(fs::file_size(dir / name), size) << name;
  EXPECT_EQ(slurp(dir / "song.bin"),
            std::string(reinterpret_cast<const char*>(assets::songModule), 14259));
  fs::remove_all(dir);
}

}  // namespace
