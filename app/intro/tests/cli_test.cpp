// The intro's command line as a user meets it: the binary run as a process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/export/tests/vgm_reader.h"
#include "app/export/vgm_writer.h"
#include "app/tests/run_program.h"
#include "intro/assets/assets.h"
#include "opl2/reglog.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code;
  std::string out;  // standard output, then standard error
};

// The arguments reach the program as they are, without a shell between.
Result run(std::vector<std::string> args, const std::vector<std::string>& unset = {}) {
  args.insert(args.begin(), INTRO_BINARY);
  const app_test::Ran r = app_test::runProgram(args, "/dev/null", unset);
  return {r.code, r.out + r.err};
}

// The arguments as a message shows them.
std::string words(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& a : args) shown += (shown.empty() ? "'" : " '") + a + "'";
  return shown;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path scratch(const std::string& name) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("intro-cli-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  return dir;
}

TEST(IntroCli, BadArgumentsGiveOneLineAndCodeTwoAndWriteNothing) {
  const fs::path dir = scratch("bad");
  const std::string d = dir.string();
  const std::vector<std::string> cases[] = {
      {"--headless", "--frames", "0"},
      {"--headless", "--frames", "x"},
      {"--headless"},
      {"--headless", "--frames", "5", "--dump-frames", "1,,2", "--dump-dir", d},
      {"--headless", "--frames", "5", "--dump-frames", "1,99999999999999999999999", "--dump-dir",
       d},
      {"--headless", "--frames", "5", "--dump-frames", "1,0x2", "--dump-dir", d},
      {"--headless", "--frames", "5", "--dump-frames", "3"},
      {"--headless", "--frames", "5", "--opl-port", "300"},
      {"--headless", "--frames", "5", "--opl-port", "-fffffffffffffc78"},
      {"--headless", "--frames", "5", "--opl-port", " 388"},
      {"--headless", "--frames", "5", "--opl-port", ""},
      {"--headless", "--frames", "5", "--video", d + "/v.mp4", "--fps", ""},
      {"--headless", "--frames", "5", "--rate", "7999"},
      {"--headless", "--frames", "5", "--no-such-option"},
      {"--frames", "5"},
      // An empty value, as from an unset shell variable, names nothing to write.
      {"--headless", "--frames", "5", "--wav", ""},
      {"--headless", "--frames", "5", "--dump-frames", "", "--dump-dir", d},
      {"--headless", "--frames", "5", "--dump-frames", "1", "--dump-dir", ""},
      {"--dump-assets", ""},
  };
  for (std::vector<std::string> args : cases) {
    const std::string shown = words(args);
    args.insert(args.end(), {"--end-screen", "none"});
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << shown << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << shown << "\n" << r.out;
    EXPECT_EQ(r.out.rfind("intro: ", 0), 0u) << shown << "\n" << r.out;
    EXPECT_EQ(r.out.find(":  is"), std::string::npos)
        << "an empty value shown as nothing: " << r.out;
  }
  EXPECT_FALSE(fs::exists(dir)) << "a refused run writes nothing";
}

// Installed as `snowfall`, the intro says its faults under that name, as its help does.
TEST(IntroCli, FaultLinesCarryTheNameItWasStartedBy) {
  const fs::path dir = scratch("name");
  fs::create_directories(dir);
  fs::copy_file(INTRO_BINARY, dir / "snowfall");
  const app_test::Ran r =
      app_test::runProgram({(dir / "snowfall").string(), "--headless", "--frames", "x"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err.rfind("snowfall: --frames: ", 0), 0u) << r.err;
  fs::remove_all(dir);
}

// An option that would change nothing in the run asked for is refused, and the one line says
// which option and what it lacks; nothing is written.
TEST(IntroCli, OptionsThatWouldChangeNothingAreRefused) {
  const fs::path dir = scratch("useless");
  const std::string out = (dir / "out").string();
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--headless", "--frames", "5", "--rate", "48000"}, "--rate needs --wav"},
      {{"--rate", "44100"}, "--rate needs --wav"},
      {{"--headless", "--frames", "5", "--no-audio"}, "--no-audio is for the window"},
      {{"--headless", "--frames", "5", "--frame-log", out}, "--frame-log is for the window"},
      {{"--headless", "--frames", "5", "--dump-frames", "5,6", "--dump-dir", out},
       "pass 6 comes after the show ends at pass 5"},
      {{"--dump-assets", out, "--headless"}, "--headless has no use with --dump-assets"},
      {{"--dump-assets", out, "--wav", out + ".wav"}, "--wav has no use with --dump-assets"},
      {{"--headless", "--frames", "5", "--opl-port", "none", "--wav", out + ".wav"},
       "no sound to record"},
      {{"--headless", "--frames", "5", "--opl-port", "none", "--vgm", out + ".vgm"},
       "no sound to record"},
      {{"--headless", "--frames", "5", "--opl-port", "none", "--opl-log", out + ".log"},
       "no sound to record"},
      {{"--dump-dir", out}, "--dump-dir needs --headless"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << words(c.args) << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << words(c.args) << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << words(c.args) << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(dir)) << "a refused run writes nothing";
}

TEST(IntroCli, HelpNamesWhatEachOptionTakes) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* shown :
       {"--wav FILE", "--keys FILE", "--dump-dir DIR", "--dump-assets DIR", "--frames N"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  EXPECT_EQ(r.out.find("TEXT"), std::string::npos) << r.out;
}

// No display at all (no X, no Wayland session): our one line, not the system libraries'
// complaints about the session before it.
TEST(IntroCli, NoDisplayIsOneLineOfOursAndCodeOne) {
  const Result r = run({"--no-audio"}, {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                        "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.out.rfind("intro: ", 0), 0u) << r.out;
}

// Through a pipe the end screen comes as plain text unless colours are asked for.
TEST(IntroCli, EndScreenInColoursOnlyOnATerminalOrWhenAsked) {
  const Result piped = run({"--headless", "--frames", "1"});
  const Result asked = run({"--headless", "--frames", "1", "--end-screen", "ansi"});
  EXPECT_EQ(piped.code, 4) << piped.out;
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
  EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 18) << piped.out;
  EXPECT_NE(asked.out.find("\x1b["), std::string::npos) << asked.out;
}

TEST(IntroCli, OnePassThenTheEndScreenAndCodeFour) {
  const fs::path dir = scratch("one");
  const Result r = run({"--headless", "--frames", "1", "--dump-frames", "1", "--dump-dir",
                        dir.string(), "--end-screen", "plain"});
  EXPECT_EQ(r.code, 4) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 18) << "rows 0-17 of the end screen";
  EXPECT_EQ(fs::file_size(dir / "frame-000001.raw"), 64000u);
  EXPECT_TRUE(fs::exists(dir / "frame-000001.png"));
  EXPECT_FALSE(fs::exists(dir / "frame-000002.raw"));
  EXPECT_EQ(slurp(dir / "textscreen.raw"),
            std::string(reinterpret_cast<const char*>(assets::endScreen), 4000));
  EXPECT_EQ(slurp(dir / "cursor.txt"), "18 1\n");
  // The text screen's picture in the VGA's 9-dot cells: the PNG header's width and height.
  const std::string png = slurp(dir / "textscreen.png");
  ASSERT_GE(png.size(), 24u);
  auto be32 = [&](size_t at) {
    return uint32_t{uint8_t(png[at])} << 24 | uint32_t{uint8_t(png[at + 1])} << 16 |
           uint32_t{uint8_t(png[at + 2])} << 8 | uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 720u);
  EXPECT_EQ(be32(20), 400u);
  fs::remove_all(dir);
}

// A recording written to standard output gets no end screen appended to it.
TEST(IntroCli, ARecordingOnStandardOutputIsLeftAlone) {
  const Result r =
      run({"--headless", "--frames", "3", "--end-screen", "plain", "--opl-log", "/dev/stdout"});
  EXPECT_EQ(r.code, 4) << r.out;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find_first_not_of("0123456789abcdef \n"), std::string::npos) << r.out;
}

TEST(IntroCli, KeyScriptAndMissingCardLeaveTheShowAsItIs) {
  const fs::path dir = scratch("keys");
  fs::create_directories(dir);
  std::ofstream(dir / "keys.txt") << "# a key typed, then Esc at pass 12\n3 0x1e 97\n12 1 27\n";
  const Result withCard = run({"--headless", "--keys", (dir / "keys.txt").string(), "--dump-frames",
                               "12", "--dump-dir", (dir / "a").string(), "--end-screen", "none"});
  const Result noCard = run({"--headless", "--frames", "12", "--opl-port", "none", "--dump-frames",
                             "12", "--dump-dir", (dir / "b").string(), "--end-screen", "none"});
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
  const Result r = run({"--headless", "--keys", (dir / "keys.txt").string(), "--opl-log",
                        (dir / "opl.log").string(), "--end-screen", "none"});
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
  const Result r = run({"--dump-assets", dir.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  const std::pair<const char*, size_t> blocks[] = {
      {"palette.bin", 768}, {"picture.bin", 32000}, {"strip.bin", 2240},     {"logo.bin", 1057},
      {"font.bin", 2240},   {"pagertext.bin", 988}, {"endscreen.bin", 4000}, {"song.bin", 14259}};
  for (const auto& [name, size] : blocks) EXPECT_EQ(fs::file_size(dir / name), size) << name;
  EXPECT_EQ(slurp(dir / "song.bin"),
            std::string(reinterpret_cast<const char*>(assets::songModule), 14259));
  // A folder that cannot be made is a fault of the run, not of its command line.
  const Result blocked = run({"--dump-assets", (dir / "song.bin" / "inside").string()});
  EXPECT_EQ(blocked.code, 1) << blocked.out;
  EXPECT_EQ(std::count(blocked.out.begin(), blocked.out.end(), '\n'), 1) << blocked.out;
  fs::remove_all(dir);
}

TEST(IntroCli, VgmLoopsTheSongsLastWholePassOnceTheShowHasPlayedTwo) {
  const fs::path dir = scratch("vgm");
  fs::create_directories(dir);
  const auto readVgm = [&](const char* name) {
    const std::string bytes = slurp(dir / name);
    std::string error;
    auto f = exporters::readVgm(std::vector<uint8_t>(bytes.begin(), bytes.end()), error);
    EXPECT_TRUE(f) << error;
    return f.value_or(exporters::VgmFile{});
  };

  // Esc before the song's second return: the whole recording, stop included, and no loop.
  ASSERT_EQ(run({"--headless", "--frames", "15190", "--end-screen", "none", "--vgm",
                 (dir / "one.vgm").string()})
                .code,
            4);
  const exporters::VgmFile one = readVgm("one.vgm");
  EXPECT_EQ(one.loopOffset, 0u);

  // After it (the song comes round at about 217 s and 434 s): the stream ends at the second
  // return and loops the pass before it, which a player takes without a seam.
  ASSERT_EQ(run({"--headless", "--frames", "30600", "--end-screen", "none", "--vgm",
                 (dir / "two.vgm").string(), "--opl-log", (dir / "two.log").string()})
                .code,
            4);
  const exporters::VgmFile two = readVgm("two.vgm");
  ASSERT_TRUE(two.loopWrite);
  EXPECT_EQ(exporters::loopSeam(two), "");
  EXPECT_NEAR(*two.loopSample / 44100.0, 217.4, 1.0);
  EXPECT_NEAR(two.loopSamples / 44100.0, 217.2, 1.0);
  EXPECT_EQ(two.gd3[4], exporters::kGd3SystemName);
  // The shorter show had come round once: its first pass alone cannot loop, and it is kept to
  // the end.
  EXPECT_GT(one.totalSamples, *two.loopSample + 44100);

  // The VGM is the log up to its end; what the show played after it is what a player plays
  // when it takes the loop: the pass's writes once more, one pass later.
  const std::string logText = slurp(dir / "two.log");
  std::vector<opl2::TimedWrite> writes;
  std::string error;
  ASSERT_TRUE(opl2::parseNsLog(logText, writes, error)) << error;
  ASSERT_GT(writes.size(), two.writes.size());
  for (size_t i = 0; i < two.writes.size(); ++i)
    ASSERT_EQ(two.writes[i].sample, exporters::vgmSampleAt(writes[i].timeNs)) << i;
  size_t compared = 0;
  for (size_t i = two.writes.size(); i < writes.size(); ++i) {
    const uint64_t sample = exporters::vgmSampleAt(writes[i].timeNs);
    if (sample >= two.totalSamples + 5 * 44100) break;  // five seconds on; the stop is later
    const exporters::VgmFile::Write& again = two.writes[*two.loopWrite + compared++];
    ASSERT_EQ(writes[i].reg, again.reg) << i;
    ASSERT_EQ(writes[i].value, again.value) << i;
    ASSERT_NEAR(static_cast<double>(sample), static_cast<double>(again.sample + two.loopSamples),
                1.0)
        << i;
  }
  EXPECT_GT(compared, 100u);
  fs::remove_all(dir);
}

}  // namespace
