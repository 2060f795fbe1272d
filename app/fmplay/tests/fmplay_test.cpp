// The tool as users meet it: the command line, refusals, and what the exports contain.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/export/register_log.h"
#include "app/export/tests/vgm_reader.h"
#include "app/export/vgm_writer.h"
#include "app/fmplay/cli.h"
#include "app/fmplay/export_run.h"
#include "app/fmplay/tests/run_fmplay.h"
#include "app/fmplay/tests/test_modules.h"
#include "hostio/diagnostics.h"
#include "intro/assets/assets.h"
#include "opl2/reglog.h"
#include "platform/vpc/opl2_card.h"
#include "platform/vpc/timing.h"

namespace fmplay {
namespace {

using namespace fmplay::testing;
namespace fs = std::filesystem;

class Fmplay : public fmplay_test::InFolder {
 protected:
  Fmplay() : InFolder("fmplay-cli") {}
};

TEST_F(Fmplay, RefusesBadModulesWithTheirPlaceAndWritesNothing) {
  struct Case {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
    const char* message;
  };
  const Case cases[] = {
      {"size", [](auto& m) { m.resize(2000); },
       "the file has 2000 bytes, too few for a module: a module has 1587 + 1152 * k bytes for k "
       "patterns, k at least 1, so 2739 at the least"},
      {"pattern", [](auto& m) { m[1536 + 1] = 2; },
       "order position 1: pattern 2 is beyond the module's 2 patterns (0 to 1)"},
      {"jump at 0", [](auto& m) { m[1536] = 0xFF; },
       "order position 0: entry 0xFF is a jump, but play starts here and takes it as a pattern "
       "number"},
      {"jump to jump", [](auto& m) { m[1536 + 1] = 1, m[1536 + 2] = 0x82; },
       "order position 2: jump 0x82 to position 2 lands on another jump (0x82), which play would "
       "take as a pattern number"},
      {"no jump", [](auto& m) { std::fill(m.begin() + 1536, m.begin() + 1587, 1); },
       "order position 50: play runs past the end of the order list; no jump comes before it"},
      {"note", [](auto& m) { setEvent(m, 1, 17, 5, 0x9A); },
       "pattern 1, row 17, channel 5: note byte 0x9A is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = tuneModule();
    c.spoil(m);
    const std::string file = writeFile(dir_ / "bad.mod", m);
    EXPECT_EQ(run({file, "--wav", path("o.wav"), "--vgm", path("o.vgm"), "--opl-log", path("o.log"),
                   "--flac", path("o.flac")}),
              hostio::kExitFault);
    EXPECT_EQ(err_, "fmplay: " + file + ": " + c.message + "\n");
    EXPECT_EQ(out_, "");
    for (const char* f : {"o.wav", "o.vgm", "o.log", "o.flac"})
      EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  }
  EXPECT_EQ(run({path("missing.mod"), "--wav", path("o.wav")}), hostio::kExitFault);
  EXPECT_EQ(err_, "fmplay: " + path("missing.mod") + ": cannot read: No such file or directory\n");
  // Played rather than exported: the same line.
  EXPECT_EQ(run({path("missing.mod")}), hostio::kExitFault);
  EXPECT_EQ(err_, "fmplay: " + path("missing.mod") + ": cannot read: No such file or directory\n");
}

TEST_F(Fmplay, UsageErrors) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  EXPECT_EQ(run({}), hostio::kExitUsage);
  EXPECT_EQ(run({file, "--loops", "0", "--wav", path("o.wav")}), hostio::kExitUsage);
  EXPECT_EQ(run({file, "--rate", "44100", "--vgm", path("o.vgm")}), hostio::kExitUsage);
  EXPECT_EQ(run({file, "--rate", "fast", "--wav", path("o.wav")}), hostio::kExitUsage);
  EXPECT_EQ(run({file, "--bogus"}), hostio::kExitUsage);
  // Values are read strictly: a run that could never end, or not as asked, does not start.
  const std::pair<std::vector<std::string>, std::string> values[] = {
      {{"--seconds", "nan"}, "--seconds: nan is not a number from 0.001 to 10000000"},
      {{"--seconds", "inf"}, "--seconds: inf is not a number from 0.001 to 10000000"},
      {{"--seconds", "0"}, "--seconds: 0 is not a number from 0.001 to 10000000"},
      {{"--loops", "1.5"}, "--loops: 1.5 is not a whole number from 1 to 1000000"},
      {{"--loops", ""}, "--loops: an empty value is not a whole number from 1 to 1000000"},
      {{"--vgm", ""}, "--vgm: an empty value is not a file name"},
  };
  for (const auto& [args, message] : values) {
    std::vector<std::string> all = {file, "--wav", path("o.wav")};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(run(all), hostio::kExitUsage) << message;
    EXPECT_EQ(err_, "fmplay: " + message + "\n");
  }
  EXPECT_EQ(run({file, "--wav", path("o.wav"), "--loops"}), hostio::kExitUsage);
  EXPECT_EQ(err_.rfind("fmplay: --loops", 0), 0u) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
  EXPECT_EQ(run({file, file, "--wav", path("o.wav")}), hostio::kExitUsage);
  EXPECT_EQ(err_, "fmplay: an export takes one module, and 2 were named\n");
  EXPECT_EQ(run({"-", file, "-"}), hostio::kExitUsage);
  EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out_.find("--opl-log"), std::string::npos);
}

TEST_F(Fmplay, OutputsAreCheckedBeforeTheRunAndNoneIsKeptUnlessAllAre) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  const std::string keep = writeFile(dir_ / "keep.wav", {'k', 'e', 'e', 'p'});
  EXPECT_EQ(run({file, "--vgm", path("o.vgm"), "--wav", keep, "--opl-log", path("no/dir/o.log")}),
            hostio::kExitFault);
  EXPECT_EQ(err_, "fmplay: --opl-log: " + path("no/dir/o.log") +
                      ": cannot write: there is no folder " + path("no/dir") + "\n");
  EXPECT_EQ(run({file, "--wav", path("o.x"), "--vgm", dir_.string() + "/./o.x"}),
            hostio::kExitFault);
  EXPECT_EQ(err_, "fmplay: --wav and --vgm name the same file, " + dir_.string() + "/./o.x\n");
  // The module itself, by another spelling: it stays as it was.
  EXPECT_EQ(run({file, "--vgm", dir_.string() + "/../" + dir_.filename().string() + "/tune.mod"}),
            hostio::kExitFault);
  EXPECT_NE(err_.find("is the module being exported"), std::string::npos) << err_;
  EXPECT_EQ(fs::file_size(file), tuneModule().size());
  // Standard input may be the module's file too.
  const int saved = ::dup(0);
  ASSERT_EQ(::dup2(::open(file.c_str(), O_RDONLY), 0), 0);
  const int fromStdin = run({"-", "--vgm", file});
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(fromStdin, hostio::kExitFault);
  EXPECT_EQ(err_,
            "fmplay: --vgm: " + file + ": is the module being exported; write to another file\n");
  EXPECT_EQ(fs::file_size(file), tuneModule().size());
  // A write that fails at the end (a full device) keeps none of the others.
  EXPECT_EQ(run({file, "--vgm", path("o.vgm"), "--wav", keep, "--opl-log", "/dev/full"}),
            hostio::kExitFault);
  EXPECT_EQ(err_, "fmplay: --opl-log: /dev/full: cannot write: No space left on device\n");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.wav", "tune.mod"}));
  EXPECT_EQ(fs::file_size(keep), 4u);
}

// The VGM of a one-pass export: the register stream of the OPL log, write for write, each on
// the sample of its virtual time, then one more pass, the one that loops: from the song's first
// return to its second, `passTicks` timer ticks, and without a seam.
void checkVgmAgainstLog(const std::vector<uint8_t>& vgmBytes, const std::string& logText,
                        const std::string& trackName, uint64_t passTicks) {
  std::string error;
  const auto vgm = exporters::readVgm(vgmBytes, error);
  ASSERT_TRUE(vgm) << error;
  std::vector<opl2::TimedWrite> writes;
  ASSERT_TRUE(opl2::parseNsLog(logText, writes, error)) << error;
  ASSERT_FALSE(writes.empty());

  EXPECT_EQ(vgm->version, 0x151u);
  EXPECT_EQ(vgm->ym3812Clock, 3579545u);
  EXPECT_EQ(vgm->eofOffset + 4, vgmBytes.size());
  ASSERT_EQ(vgm->gd3.size(), 11u);
  EXPECT_EQ(vgm->gd3[0], trackName);
  EXPECT_EQ(vgm->gd3[4], exporters::kGd3SystemName);

  ASSERT_GT(vgm->writes.size(), writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    const auto& w = writes[i];
    ASSERT_EQ(vgm->writes[i],
              (exporters::VgmFile::Write{exporters::vgmSampleAt(w.timeNs), w.reg, w.value}))
        << "write " << i;
  }
  // The loop begins where the log ends, at the first return, with the first write of the
  // second pass, and lasts to the end of the stream: one pass.
  ASSERT_TRUE(vgm->loopWrite);
  EXPECT_EQ(*vgm->loopWrite, writes.size());
  EXPECT_GT(vgm->writes[writes.size()].sample, exporters::vgmSampleAt(writes.back().timeNs));
  EXPECT_EQ(vgm->endSample, vgm->totalSamples);
  EXPECT_EQ(vgm->loopSamples, vgm->totalSamples - *vgm->loopSample);
  const uint64_t passNs = vpc::tickDueNs(passTicks + 1000) - vpc::tickDueNs(1000);
  EXPECT_NEAR(static_cast<double>(vgm->loopSamples), passNs * 44100.0 / 1e9, 1.0);
  // A player that takes the loop finds the chip as the end of the stream leaves it.
  EXPECT_EQ(exporters::loopSeam(*vgm), "");
}

TEST_F(Fmplay, VgmCarriesTheRegisterLogAndLoopsAWholePassWithoutASeam) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  ASSERT_EQ(run({file, "--vgm", path("t.vgm"), "--opl-log", path("t.log")}), 0) << err_;
  const auto logBytes = readFile(dir_ / "t.log");
  // Pattern 1 is the pass that repeats: 64 rows of 2 ticks.
  checkVgmAgainstLog(readFile(dir_ / "t.vgm"), std::string(logBytes.begin(), logBytes.end()),
                     "tune.mod", 128);
  // The summary is for the user: stdout is no terminal here, so it goes to stderr.
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_.rfind("tune.mod: ", 0), 0u) << err_;
}

TEST_F(Fmplay, ModulesAsTheyAreFound) {
  // A SAUCE record (after an end-of-file byte and a comment line): its fields in the summary
  // line and in the VGM's GD3 tag.
  const std::string sauced =
      writeFile(dir_ / "waltz.mod", withSauce(tuneModule(), "Ice Waltz", "Ada W.", "Floes",
                                              "20261221", "Played on a frozen lake"));
  ASSERT_EQ(run({sauced, "--vgm", path("w.vgm")}), 0) << err_;
  // The summary (on stderr: the test's stdout is no terminal) and no other line.
  EXPECT_EQ(err_.rfind("waltz.mod (\"Ice Waltz\" by Ada W. (Floes), 2026-12-21): ", 0), 0u) << err_;
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  std::string error;
  const auto vgm = exporters::readVgm(readFile(dir_ / "w.vgm"), error);
  ASSERT_TRUE(vgm) << error;
  ASSERT_EQ(vgm->gd3.size(), 11u);
  EXPECT_EQ(vgm->gd3[0], "Ice Waltz");
  EXPECT_EQ(vgm->gd3[2], "Floes");
  EXPECT_EQ(vgm->gd3[6], "Ada W.");
  EXPECT_EQ(vgm->gd3[8], "2026-12-21");
  EXPECT_EQ(vgm->gd3[10], "Played on a frozen lake");

  // Padding to a 128-byte block: one warning line, and the module plays as without it.
  auto padded = tuneModule();
  const size_t padding = 128 - padded.size() % 128;
  padded.resize(padded.size() + padding, 0);
  const std::string file = writeFile(dir_ / "padded.mod", padded);
  ASSERT_EQ(run({file, "--opl-log", path("p.log")}), 0) << err_;
  EXPECT_EQ(
      err_.rfind("fmplay: padded.mod: ignoring the last " + std::to_string(padding) +
                     " bytes, fewer than a pattern, after the module's 2 patterns\npadded.mod: ",
                 0),
      0u)
      << err_;
  ASSERT_EQ(run({writeFile(dir_ / "plain.mod", tuneModule()), "--opl-log", path("q.log")}), 0);
  EXPECT_EQ(readFile(dir_ / "p.log"), readFile(dir_ / "q.log"));
}

TEST_F(Fmplay, LimitsEndTheExport) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  std::string error;
  // Seconds: the stream lasts exactly that long and has no loop, with or without passes.
  for (const char* loops : {"", "9"}) {
    std::vector<std::string> args = {file, "--seconds", "3.5", "--vgm", path("s.vgm")};
    if (*loops) args.insert(args.end(), {"--loops", loops});
    ASSERT_EQ(run(args), 0) << err_;
    auto vgm = exporters::readVgm(readFile(dir_ / "s.vgm"), error);
    ASSERT_TRUE(vgm) << error;
    EXPECT_EQ(vgm->totalSamples, 3u * 44100 + 22050);
    EXPECT_EQ(vgm->loopOffset, 0u);
  }

  // Passes: position 0 once, then position 1 again and again; each pass of position 1 is 128
  // ticks. One pass exported goes on to the second for its loop; three end at the third.
  ASSERT_EQ(run({file, "--vgm", path("one.vgm")}), 0) << err_;
  ASSERT_EQ(run({file, "--loops", "3", "--vgm", path("three.vgm")}), 0) << err_;
  EXPECT_NE(err_.find("3 passes"), std::string::npos) << err_;
  const auto one = exporters::readVgm(readFile(dir_ / "one.vgm"), error);
  const auto three = exporters::readVgm(readFile(dir_ / "three.vgm"), error);
  ASSERT_TRUE(one && three);
  const double passSamples = (vpc::tickDueNs(1128) - vpc::tickDueNs(1000)) * 44100.0 / 1e9;
  EXPECT_NEAR(one->loopSamples, passSamples, 1.0);
  EXPECT_NEAR(three->totalSamples - one->totalSamples, passSamples, 1.0);
  EXPECT_NEAR(three->loopSamples, passSamples, 1.0);
  EXPECT_EQ(exporters::loopSeam(*one), "");
  EXPECT_EQ(exporters::loopSeam(*three), "");
  // The first passes' writes are the same in both.
  ASSERT_GT(three->writes.size(), one->writes.size());
  EXPECT_TRUE(std::equal(one->writes.begin(), one->writes.end(), three->writes.begin()));
}

TEST_F(Fmplay, ASongThatNeverComesBackToAStateHasNoLoop) {
  // A channel that only slides: each pass leaves its frequency higher than it found it.
  auto m = emptyModule(1);
  const uint8_t voice[12] = {0x01, 0x01, 0x10, 0x08, 0xF2, 0xF4,
                             0x54, 0x66, 0x06, 0x00, 0x00, 0x77};
  std::copy(voice, voice + 12, m.begin());
  setEvent(m, 0, 1, 0, 0, 0x13);
  const std::string file = writeFile(dir_ / "slide.mod", m);
  ASSERT_EQ(run({file, "--vgm", path("s.vgm")}), 0) << err_;
  std::string error;
  const auto vgm = exporters::readVgm(readFile(dir_ / "s.vgm"), error);
  ASSERT_TRUE(vgm) << error;
  EXPECT_EQ(vgm->loopOffset, 0u);
  EXPECT_GT(vgm->writes.size(), 0u);
}

TEST_F(Fmplay, TheIntrosSongAsVgmCarriesItsRegisterLog) {
  ExportOptions o;
  o.moduleName = "intro song";
  o.vgmPath = path("song.vgm");
  o.oplLogPath = path("song.log");
  const std::span<const uint8_t> song(assets::songModule, sizeof assets::songModule);
  const ExportResult r = runExport(song, o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.endedAtPass);
  const auto logBytes = readFile(dir_ / "song.log");
  const auto vgmBytes = readFile(dir_ / "song.vgm");
  std::string error;
  const auto vgm = exporters::readVgm(vgmBytes, error);
  ASSERT_TRUE(vgm) << error;
  // The loop runs from the tick at which the one-pass export ended to the next return.
  ASSERT_TRUE(vgm->loopSample);
  uint64_t firstReturnTick = 1;
  while (vpc::tickDueNs(firstReturnTick) < r.endNs) ++firstReturnTick;
  ASSERT_EQ(vpc::tickDueNs(firstReturnTick), r.endNs);
  const uint64_t passTicks = [&] {
    uint64_t k = firstReturnTick;
    while (exporters::vgmSampleAt(vpc::tickDueNs(k)) < vgm->totalSamples) ++k;
    return k - firstReturnTick;
  }();
  checkVgmAgainstLog(vgmBytes, std::string(logBytes.begin(), logBytes.end()), "intro song",
                     passTicks);
  // One pass of the song lasts about 217 s.
  EXPECT_NEAR(vgm->loopSamples / 44100.0, 217.0, 1.0);
  EXPECT_GT(vgm->writes.size(), 20000u);
}

struct AudioInfo {
  SF_INFO info{};
  std::vector<int16_t> samples;
};
AudioInfo readAudio(const std::string& path) {
  AudioInfo a;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
  if (!f) return a;
  a.samples.resize(static_cast<size_t>(a.info.frames * a.info.channels));
  sf_read_short(f, a.samples.data(), static_cast<sf_count_t>(a.samples.size()));
  sf_close(f);
  return a;
}

TEST_F(Fmplay, AudioExportsAtTheChipsRateAndResampled) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  ASSERT_EQ(run({file, "--seconds", "2", "--wav", path("n.wav"), "--flac", path("n.flac")}), 0)
      << err_;
  const AudioInfo wav = readAudio(path("n.wav"));
  const AudioInfo flac = readAudio(path("n.flac"));
  EXPECT_EQ(wav.info.samplerate, 49716);
  EXPECT_EQ(wav.info.channels, 1);
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(flac.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  // Chip samples before 2 s: sample k lies at k * 72 / 3,579,545 s.
  EXPECT_EQ(wav.info.frames, (2ll * 3579545 + 71) / 72);
  EXPECT_EQ(flac.samples, wav.samples);
  int peak = 0;
  for (int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 1000);  // the tune is heard

  ASSERT_EQ(run({file, "--seconds", "2", "--wav", path("r.wav"), "--rate", "44100"}), 0) << err_;
  const AudioInfo r = readAudio(path("r.wav"));
  EXPECT_EQ(r.info.samplerate, 44100);
  EXPECT_NEAR(static_cast<double>(r.info.frames), 88200.0, 2.0);
}

// --fade: the player's fade-out begins where the export would have ended, and the files end
// so much later; the stream has no loop, and the music dies away instead of stopping mid-note.
TEST_F(Fmplay, AFadeEndsTheExportLaterAndQuietly) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  ASSERT_EQ(run({file, "--vgm", path("one.vgm")}), 0) << err_;
  ASSERT_EQ(run({file, "--fade", "4", "--vgm", path("f.vgm"), "--wav", path("f.wav")}), 0) << err_;
  EXPECT_NE(err_.find(", 1 pass, then a fade-out of 4 s,"), std::string::npos) << err_;
  std::string error;
  const auto one = exporters::readVgm(readFile(dir_ / "one.vgm"), error);
  const auto faded = exporters::readVgm(readFile(dir_ / "f.vgm"), error);
  ASSERT_TRUE(one && faded) << error;
  // The plain export's VGM loops from the end of the first pass on: there the fade begins.
  ASSERT_TRUE(one->loopWrite && one->loopSample);
  EXPECT_EQ(faded->loopOffset, 0u);
  EXPECT_NEAR(static_cast<double>(faded->totalSamples), *one->loopSample + 4.0 * 44100, 1.0);
  ASSERT_GT(faded->writes.size(), *one->loopWrite);
  EXPECT_TRUE(std::equal(one->writes.begin(), one->writes.begin() + *one->loopWrite,
                         faded->writes.begin()));

  const AudioInfo wav = readAudio(path("f.wav"));
  ASSERT_EQ(wav.info.samplerate, 49716);
  const auto peak = [&](double from, double to) {
    int p = 0;
    for (auto k = static_cast<size_t>(from * 49716); k < static_cast<size_t>(to * 49716); ++k)
      p = std::max(p, std::abs(static_cast<int>(wav.samples.at(k))));
    return p;
  };
  const double passEnd = *one->loopSample / 44100.0, end = passEnd + 4.0;
  EXPECT_GT(peak(end - 0.25, end - 0.01), 0);  // the tune goes on, faded
  EXPECT_LT(peak(end - 0.25, end - 0.01) * 20, peak(0, passEnd));

  // After --seconds the same: 2 s of music, then 3 s of fade.
  ASSERT_EQ(run({file, "--seconds", "2", "--fade", "3", "--vgm", path("s.vgm")}), 0) << err_;
  const auto seconds = exporters::readVgm(readFile(dir_ / "s.vgm"), error);
  ASSERT_TRUE(seconds) << error;
  EXPECT_EQ(seconds->totalSamples, 5u * 44100);
  EXPECT_EQ(seconds->loopOffset, 0u);
}

}  // namespace
}  // namespace fmplay

namespace fmplay {
namespace {

// --start: the files begin at a time of the song, and are the tail of the whole export there,
// sample for sample, wherever that time falls.
TEST_F(Fmplay, AStartedExportIsTheTailOfTheWholeOne) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  ASSERT_EQ(run({file, "--loops", "2", "--wav", path("whole.wav")}), 0) << err_;
  const AudioInfo whole = readAudio(path("whole.wav"));
  ASSERT_EQ(run({file, "--wav", path("pass.wav")}), 0) << err_;
  const int64_t passEnd = readAudio(path("pass.wav")).info.frames;  // the second pass begins
  const auto seconds = [](int64_t sample) { return static_cast<double>(sample) * 72 / 3579545; };
  // The last tick that falls due before the end.
  uint64_t k = 1;
  while (static_cast<double>(vpc::tickDueNs(k + 1)) <= seconds(whole.info.frames - 1) * 1e9) ++k;
  const double lastTick = static_cast<double>(vpc::tickDueNs(k)) / 1e9;
  for (const double start : {0.0, 0.123457, seconds(passEnd), lastTick}) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", start);
    ASSERT_EQ(run({file, "--loops", "2", "--start", text, "--wav", path("tail.wav")}), 0) << err_;
    const AudioInfo tail = readAudio(path("tail.wav"));
    const int64_t first = static_cast<int64_t>(
        vpc::Opl2Card::sampleAtOrAfter(static_cast<uint64_t>(std::llround(start * 1e9))));
    ASSERT_EQ(tail.info.frames, whole.info.frames - first) << text;
    EXPECT_TRUE(std::equal(tail.samples.begin(), tail.samples.end(), whole.samples.begin() + first))
        << text;
  }
  // Past the end nothing is written.
  EXPECT_EQ(run({file, "--loops", "2", "--start", "100", "--wav", path("past.wav")}),
            hostio::kExitFault);
  EXPECT_NE(err_.find("--start 100.000 s lies past the end of the export"), std::string::npos)
      << err_;
  EXPECT_FALSE(fs::exists(dir_ / "past.wav"));
}

// --solo k is --mute of the other eight; each stem is --solo k, as long as the mix; a channel
// that is muted sounds in no file but its own stem.
TEST_F(Fmplay, SoloMuteAndStemsAreTheSameMix) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  ASSERT_EQ(run({file, "--seconds", "1.5", "--wav", path("mix.wav")}), 0) << err_;
  const AudioInfo mix = readAudio(path("mix.wav"));
  fs::create_directories(dir_ / "stems");
  ASSERT_EQ(run({file, "--seconds", "1.5", "--stems", path("stems")}), 0) << err_;
  for (int c = 0; c < 9; ++c) {
    const AudioInfo stem = readAudio((dir_ / "stems" / stemName(c)).string());
    ASSERT_EQ(stem.info.frames, mix.info.frames) << c;
    std::string others;
    for (int o = 0; o < 9; ++o)
      if (o != c) others += (others.empty() ? "" : ",") + std::to_string(o);
    ASSERT_EQ(run({file, "--seconds", "1.5", "--solo", std::to_string(c), "--wav", path("s.wav")}),
              0)
        << err_;
    ASSERT_EQ(run({file, "--seconds", "1.5", "--mute", others, "--wav", path("m.wav")}), 0) << err_;
    EXPECT_EQ(readAudio(path("s.wav")).samples, stem.samples) << c;
    EXPECT_EQ(readAudio(path("m.wav")).samples, stem.samples) << c;
    // The tune plays on channels 0, 3 and 6; the others are silent alone.
    const bool sounds = std::any_of(stem.samples.begin(), stem.samples.end(),
                                    [](int16_t s) { return std::abs(s) > 64; });
    EXPECT_EQ(sounds, c == 0 || c == 3 || c == 6) << c;
  }
  ASSERT_EQ(run({file, "--seconds", "1.5", "--mute", "1,2,4,5,7,8", "--wav", path("a.wav")}), 0);
  EXPECT_EQ(readAudio(path("a.wav")).samples, mix.samples);  // silent channels change nothing
  ASSERT_EQ(run({file, "--seconds", "1.5", "--mute", "3", "--wav", path("b.wav")}), 0);
  EXPECT_NE(readAudio(path("b.wav")).samples, mix.samples);
}

TEST_F(Fmplay, ChannelOptionsAreRefusedWhereTheyCannotApply) {
  const std::string file = writeFile(dir_ / "tune.mod", tuneModule());
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--mute", "9", "--wav", "o.wav"}, "--mute: not a channel: \"9\" (the channels are 0 to 8)"},
      {{"--solo", "1,,2", "--wav", "o.wav"}, "--solo: an empty channel in the list"},
      {{"--mute", "4,4", "--wav", "o.wav"}, "--mute: channel 4 is named twice"},
      {{"--mute", "1", "--solo", "2", "--wav", "o.wav"}, "--mute and --solo: give one of them"},
      {{"--solo", "2", "--stems", "."},
       "--stems writes each channel alone: --mute and --solo do not apply"},
      {{"--start", "3", "--vgm", "o.vgm"},
       "--start shapes the audio files; the register stream (--vgm, --opl-log) always has every "
       "channel from the song's start: export it apart"},
      {{"--start", "-1", "--wav", "o.wav"}, "--start: -1 is not a number from 0 to 10000000"},
  };
  for (const auto& [args, message] : cases) {
    std::vector<std::string> all = {file};
    for (const std::string& a : args) all.push_back(a.find('.') == std::string::npos ? a : path(a));
    EXPECT_EQ(run(all), hostio::kExitUsage) << message;
    EXPECT_EQ(err_, "fmplay: " + message + "\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
  EXPECT_EQ(run({file, "--seconds", "1", "--stems", path("missing")}), hostio::kExitFault);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace fmplay
