// Song notation where a module may be: known by its bytes, compiled as songc compiles it, and
// played or exported exactly as the module songc makes of it; --watch's parts: the file looked
// at for saves, and the place play goes on from in a new version of the song.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/fmplay/cli.h"
#include "app/fmplay/file_watch.h"
#include "app/fmplay/module_loader.h"
#include "app/fmplay/song_place.h"
#include "app/fmplay/tests/run_fmplay.h"
#include "app/fmplay/tests/test_modules.h"
#include "hostio/diagnostics.h"
#include "tools/songc/songnotation.h"
#include "vpcrun/song_map.h"

namespace fmplay {
namespace {

using namespace fmplay::testing;
namespace fs = std::filesystem;

// A few seconds of song: a bass on channel 0 that declares its record, a note on channel 1
// that plays a record the song never declares (a warning).
constexpr char kSong[] = R"(instrument bass 0
  carrier   sustain on mult 1 level 0 attack 15 decay 4 sustainLevel 3 release 6
  modulator mult 2 level 24 attack 14 decay 5 sustainLevel 4 release 7
  channel   feedback 5 connection fm fineTune 7
order 0 1 loop*49
pattern 0
  00 | A-2 | ... | ... | ... | ... | ... | ... | ... | ...
  16 | E-2 | ... | ... | ... | ... | ... | ... | ... | ...
  32 | off | C-4 | ... | ... | ... | ... | ... | ... | ...
pattern 1
  00 | C-3 | ... | ... | ... | ... | ... | ... | ... | ...
  40 | ... | ... | ... | ... | ... | ... | ... | ... | ... brk
)";

std::string put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class SongFiles : public fmplay_test::InFolder {
 protected:
  SongFiles() : InFolder("fmplay-songs") {}
};

TEST_F(SongFiles, NotationIsKnownByItsBytesNotItsName) {
  const std::vector<uint8_t> compiled = songnotation::compile(kSong);
  auto broken = tuneModule();
  broken.resize(2000);
  const struct {
    const char* name;
    std::string bytes;
    bool compiled;
    std::string error;  // after the path
  } cases[] = {
      {"module.song", asText(tuneModule()), false, ""},
      {"notation.bin", kSong, true, ""},
      {"marked.song", "\xEF\xBB\xBF" + std::string(kSong), true, ""},
      {"broken.song", asText(broken), false,
       ": the file has 2000 bytes, too few for a module: a module has 1587 + 1152 * k bytes for "
       "k patterns, k at least 1, so 2739 at the least"},
      {"faulty.song", "order 0 loop*50\npattern 0\n  00 | C-4 | ... |\nnonsense\n", false,
       ":3:3: error: a row has 9 channel cells, this one has 2 (and 1 more fault)"},
      {"invalid.song", "allow invalid\norder 5 loop*50\npattern 0\n", false,
       ": the module it compiles to is refused: order position 0: pattern 5 is beyond the "
       "module's 1 pattern (pattern 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = put(dir_ / c.name, c.bytes);
    std::string error;
    std::vector<songnotation::Diagnostic> faults;
    const auto m = loadModuleFile(file, error, &faults);
    if (!c.error.empty()) {
      EXPECT_FALSE(m);
      EXPECT_EQ(error, file + c.error);
      continue;
    }
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->compiled, c.compiled);
    EXPECT_EQ(m->bytes, c.compiled ? compiled : tuneModule());
  }
  std::string error;
  std::vector<songnotation::Diagnostic> faults;
  EXPECT_FALSE(loadModuleFile(path("faulty.song"), error, &faults));
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[1].line, 4);

  // Standard input is told by its bytes too, and named so in the compiler's words.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string faulty = "order 0 loop*50\nnonsense\n";
  ASSERT_EQ(write(pipeEnds[1], faulty.data(), faulty.size()), static_cast<ssize_t>(faulty.size()));
  close(pipeEnds[1]);
  EXPECT_FALSE(loadModuleStream(pipeEnds[0], "standard input", error));
  close(pipeEnds[0]);
  EXPECT_EQ(error.rfind("standard input:2:1: error: ", 0), 0u) << error;
}

// `fmplay tune.song` is `songc compile tune.song` and then `fmplay tune.bin`, in every export
// (the VGM's tag names the module songc makes), with songc's warnings on the way.
TEST_F(SongFiles, NotationExportsAsTheModuleItCompilesTo) {
  const std::string song = put(dir_ / "tune.song", kSong);
  const std::vector<uint8_t> module = songnotation::compile(kSong, "tune.song");
  const std::string bin = writeFile(dir_ / "tune.bin", module);
  for (const std::string& in : {song, bin}) {
    const std::string stem = path(fs::path(in).extension().string().substr(1));
    ASSERT_EQ(run({in, "--wav", stem + ".wav", "--vgm", stem + ".vgm", "--opl-log", stem + ".log",
                   "--flac", stem + ".flac", "--rate", "48000"}),
              0)
        << err_;
    EXPECT_EQ(err_.find(song + ":9:"), in == song ? 0 : std::string::npos) << err_;
  }
  EXPECT_EQ(err_.rfind("tune.bin: 0:", 0), 0u) << err_;  // the summary
  for (const char* ext : {".wav", ".vgm", ".log", ".flac"}) {
    SCOPED_TRACE(ext);
    EXPECT_GT(fs::file_size(path(std::string("song") + ext)), 100u);
    EXPECT_EQ(readFile(path(std::string("song") + ext)), readFile(path(std::string("bin") + ext)));
  }

  // Faults are the compiler's lines as songc prints them, and nothing is written.
  const std::string text = "nonsense\npattern 0\n  00 | C-4 |\n";
  const std::string faulty = put(dir_ / "faulty.song", text);
  std::string expected;
  try {
    songnotation::compile(text, faulty);
  } catch (const songnotation::CompileError& e) {
    for (const auto& d : e.diagnostics()) expected += d.format() + "\n";
  }
  EXPECT_EQ(run({faulty, "--wav", path("faulty.wav")}), hostio::kExitFault);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3) << expected;
  EXPECT_EQ(err_, expected);
  EXPECT_FALSE(fs::exists(path("faulty.wav")));
}

TEST_F(SongFiles, WatchIsForLivePlayOfOneFile) {
  const std::string song = put(dir_ / "tune.song", kSong);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{song, "--watch", "--wav", path("o.wav")},
       "--watch is for live play; an export reads its file once"},
      {{song, song, "--watch"}, "--watch follows one file, and 2 were named"},
      {{"-", "--watch"}, "--watch needs a file to watch, not standard input"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(run(args), hostio::kExitUsage) << message;
    EXPECT_EQ(err_, "fmplay: " + message + "\n");
  }
  EXPECT_FALSE(fs::exists(path("o.wav")));
}

TEST_F(SongFiles, AWatchSeesEverySaveOnceItIsComplete) {
  using E = FileWatch::Event;
  const std::string file = put(dir_ / "tune.song", "one");
  FileWatch watch(file);
  auto t = FileWatch::Clock::now();
  const auto look = [&] { return watch.look(t += FileWatch::kEvery); };
  EXPECT_EQ(look(), E::kNone);
  // Written in place (another size: a rewrite within the file system's clock tick may keep
  // the times): seen, then taken at the next look that finds it the same.
  put(file, "two!");
  EXPECT_EQ(look(), E::kNone);
  EXPECT_EQ(look(), E::kSaved);
  EXPECT_EQ(look(), E::kNone);
  // Written in steps: taken when it stops changing.
  put(file, "three");
  EXPECT_EQ(look(), E::kNone);
  put(file, "three, four");
  EXPECT_EQ(look(), E::kNone);
  EXPECT_EQ(look(), E::kSaved);
  // An editor's atomic save, a new file of the same size renamed over the old one.
  put(dir_ / ".tune.tmp", "three, five");
  fs::rename(dir_ / ".tune.tmp", file);
  EXPECT_EQ(look(), E::kNone);
  EXPECT_EQ(look(), E::kSaved);
  // Looks closer together than kEvery do not look.
  put(file, "six");
  EXPECT_EQ(watch.look(t), E::kNone);
  EXPECT_EQ(watch.look(t + FileWatch::kEvery / 2), E::kNone);
  EXPECT_EQ(look(), E::kNone);
  EXPECT_EQ(look(), E::kSaved);
  // Deleted, then made again.
  fs::remove(file);
  EXPECT_EQ(look(), E::kGone);
  EXPECT_EQ(look(), E::kNone);
  put(file, "seven");
  EXPECT_EQ(look(), E::kNone);
  EXPECT_EQ(look(), E::kSaved);
}

// Where play goes on in a new version of the song: the same row where it is still played,
// else the start of its position, else of the last position before it.
TEST(SongPlace, FoundInTheNewVersion) {
  // Positions 0, 1, 2, then back to 0.
  auto three = emptyModule(3);
  three[kOrder + 1] = 1, three[kOrder + 2] = 2, three[kOrder + 3] = 0x80;
  auto broken = three;  // pattern 1 breaks after row 5
  setEvent(broken, 1, 5, 0, 0, player::kPatternBreak);
  auto shorter = three;  // position 2 is gone
  shorter[kOrder + 2] = 0x80;
  auto passedBy = three;  // a jump from 0 to 2: position 1 is never played
  passedBy[kOrder + 1] = 0x82, passedBy[kOrder + 2] = 2;
  const struct {
    const char* name;
    const std::vector<uint8_t>& module;
    SongPlace wanted, found;
    int positionIndex;  // in the map's entered positions
    int rows;           // after that position's start
  } cases[] = {
      {"the same row", three, {1, 10}, {1, 10}, 1, 10},
      {"the first row", three, {0, 0}, {0, 0}, 0, 0},
      {"a row the break cuts off", broken, {1, 10}, {1, 0}, 1, 0},
      {"a position the list lost", shorter, {2, 30}, {1, 0}, 1, 0},
      {"a position a jump passes by", passedBy, {1, 3}, {0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vpcrun::SongMap map = vpcrun::mapSong(c.module);
    const PlaceFound f = SongPlaces(c.module).find(c.wanted);
    EXPECT_EQ(f.place.position, c.found.position);
    EXPECT_EQ(f.place.row, c.found.row);
    // Every row takes the same time here: the map's first two positions say how long.
    const double rowNs = static_cast<double>(map.positionNs[1] - map.positionNs[0]) / 64;
    EXPECT_NEAR(
        static_cast<double>(f.ns),
        static_cast<double>(map.positionNs[static_cast<size_t>(c.positionIndex)]) + c.rows * rowNs,
        1000.0);
  }
}

}  // namespace
}  // namespace fmplay
