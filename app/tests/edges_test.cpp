// The front ends (intro, fmplay, songc, opl2render) run as processes at their edges: every
// odd input refused in one line with code 1, every output checked before the work and kept
// only when whole, and a signal ending the run in order with code 128 + n.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "intro/assets/assets.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int code = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Edges : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::path(::testing::TempDir()) /
        ("edges-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    put(dir_ / "song.bin",
        std::string(reinterpret_cast<const char*>(assets::songModule), sizeof assets::songModule));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Starts `args` with stdout and stderr into files (stdout into `stdoutFd` when one is
  // given) and standard input from `input`; returns the process id.
  pid_t start(const std::vector<std::string>& args, int stdoutFd = -1,
              const std::string& input = "/dev/null") const {
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = stdoutFd >= 0
                          ? stdoutFd
                          : ::open(path(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(path(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open(input.c_str(), O_RDONLY);
      dup2(out, 1), dup2(err, 2), dup2(in, 0);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  Ran finish(pid_t pid) const {
    int status = 0;
    waitpid(pid, &status, 0);
    Ran r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(path(".out"));
    r.err = slurp(path(".err"));
    fs::remove(path(".out")), fs::remove(path(".err"));
    return r;
  }
  Ran run(const std::vector<std::string>& args, int stdoutFd = -1,
          const std::string& input = "/dev/null") const {
    return finish(start(args, stdoutFd, input));
  }

  // Every name in the folder, sorted; shows an output that should not be there, or a
  // temporary file left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path dir_;
};

// How each front end takes one input file, with an output beside it that a refused run must
// not create.
struct FrontEnd {
  const char* name;
  std::vector<std::string> (*args)(const std::string& input, const std::string& output);
};

const FrontEnd kFrontEnds[] = {
    {"intro",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{INTRO_BINARY, "--headless", "--keys",       in,
                                       "--wav",      out,          "--end-screen", "none"};
     }},
    {"fmplay",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{FMPLAY_BINARY, in, "--wav", out};
     }},
    {"songc",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{SONGC_BINARY, "compile", in, "-o", out};
     }},
    {"songc",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{SONGC_BINARY, "decompile", in, "-o", out};
     }},
    {"songc",
     [](const std::string& in, const std::string&) {
       return std::vector<std::string>{SONGC_BINARY, "stats", in};
     }},
    {"opl2render",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{OPL2RENDER_BINARY, "--ns-log", in, out};
     }},
};

TEST_F(Edges, OddInputsAreRefusedInOneLineByEveryFrontEnd) {
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  put(dir_ / "empty", "");
  put(dir_ / "huge", "x");
  fs::resize_file(dir_ / "huge", 10ull << 30);  // sparse: nothing is read from it
  const std::pair<std::string, std::string> inputs[] = {
      {path("folder"), "is a folder, not a file"},
      {path("fifo"), "is a pipe, not a file"},
      {"/dev/zero", "is a device, not a file"},
      {path("empty"), "is empty"},
      {path("huge"), "10737418240"},
      {path("missing"), "cannot read: No such file or directory"},
  };
  const std::vector<std::string> before = names();
  for (const FrontEnd& fe : kFrontEnds)
    for (const auto& [input, says] : inputs) {
      const std::vector<std::string> args = fe.args(input, path("out"));
      SCOPED_TRACE(args[1] + " " + input);
      const Ran r = run(args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.rfind(std::string(fe.name) + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(input + ": "), std::string::npos) << r.err;
      std::string digits = r.err;  // 10,737,418,240
      for (size_t at; (at = digits.find_first_of(",")) != std::string::npos &&
                      at + 1 < digits.size() &&
                      std::isdigit(static_cast<unsigned char>(digits[at + 1]));)
        digits.erase(at, 1);
      EXPECT_NE(digits.find(says), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(names(), before);
    }
}

// --rate is one rule in every program that writes a WAV: the chip's own or 8000 to 192000 Hz,
// refused in the same words.
TEST_F(Edges, EveryProgramTakesTheSameRates) {
  put(dir_ / "ns.log", "0 01 20\n1000000 a0 44\n");
  const auto withRate = [&](const std::string& program, const std::string& rate) {
    const std::string out = path("out.wav");
    if (program == "intro")
      return std::vector<std::string>{INTRO_BINARY,   "--headless", "--frames", "1",
                                      "--end-screen", "none",       "--wav",    out,
                                      "--rate",       rate};
    if (program == "fmplay")
      return std::vector<std::string>{FMPLAY_BINARY, path("song.bin"), "--seconds", "0.1", "--wav",
                                      out,           "--rate",         rate};
    return std::vector<std::string>{OPL2RENDER_BINARY, "--ns-log", path("ns.log"), out,
                                    "--rate",          rate};
  };
  for (const std::string program : {"intro", "fmplay", "opl2render"}) {
    for (const std::string rate : {"native", "8000", "22050", "192000"}) {
      const Ran r = run(withRate(program, rate));
      EXPECT_EQ(r.code, program == "intro" ? 4 : 0) << program << " " << rate << ": " << r.err;
      EXPECT_TRUE(fs::exists(path("out.wav"))) << program << " " << rate;
      fs::remove(path("out.wav"));
    }
    for (const std::string rate : {"7999", "192001", "48k", "-1"}) {
      const Ran r = run(withRate(program, rate));
      EXPECT_EQ(r.code, 2) << program << " " << rate;
      EXPECT_EQ(r.err, program + ": --rate: " + rate +
                           " is not a whole number from 8000 to 192000, nor native\n");
    }
  }
}

// A name holds what a user's shell let through (an escape sequence, a newline) and a token of
// a file anything at all: every program shows them as \xHH in one line, a word too long to
// read cut short, and no control byte reaches the terminal.
TEST_F(Edges, NamesAndTokensInMessagesAreShownNotObeyed) {
  const std::string name = path("a\x1b[2Jb\nc");  // no such file
  const std::string huge(100000, 'y');
  put(dir_ / "bad.log", "0 \x1b]0;t\x07" + huge + " 01\n");
  put(dir_ / "bad.song", "instrument x 0\n  carrier \x1b[2J" + huge + "\n");
  std::vector<std::vector<std::string>> runs;
  for (const FrontEnd& fe : kFrontEnds) runs.push_back(fe.args(name, path("out")));
  runs.push_back({OPL2RENDER_BINARY, "--ns-log", path("bad.log"), path("out.wav")});
  runs.push_back({SONGC_BINARY, "compile", path("bad.song"), "-o", path("out.bin")});
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Ran r = run(args);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 2000u) << r.err.substr(0, 400);
    for (const char c : r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << r.err.substr(0, 400);
  }
}

// An output that is an input under another spelling, or lies in no folder, or is a pipe for
// a format that must go back to its header: refused before any work, the input untouched.
TEST_F(Edges, OutputsAreCheckedBeforeAnyWorkByEveryFrontEnd) {
  fs::create_directory(dir_ / "sub");
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  put(dir_ / "keys.txt", "3 0x01 0x1b\n");
  put(dir_ / "x.song", "# not read: its output is refused first\n");
  const std::string song = slurp(dir_ / "song.bin");
  put(dir_ / "ns.log", "0 01 20\n");
  const std::string via = path("sub/..");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{FMPLAY_BINARY, path("song.bin"), "--wav", via + "/song.bin"},
       "is the module being exported"},
      {{FMPLAY_BINARY, path("song.bin"), "--vgm", path("a.x"), "--opl-log", via + "/a.x"},
       "name the same file"},
      {{FMPLAY_BINARY, path("song.bin"), "--flac", path("pipe")}, "is a pipe or terminal"},
      {{FMPLAY_BINARY, path("song.bin"), "--vgm", path("nodir/a.vgm")}, "there is no folder"},
      {{INTRO_BINARY, "--headless", "--keys", path("keys.txt"), "--opl-log", via + "/keys.txt"},
       "read by this run"},
      {{INTRO_BINARY, "--headless", "--frames", "3", "--wav", path("s.x"), "--vgm", via + "/s.x"},
       "name the same file"},
      {{INTRO_BINARY, "--headless", "--frames", "3", "--wav", path("pipe")},
       "is a pipe or terminal"},
      // The dump folder is made only for a run that goes ahead.
      {{INTRO_BINARY, "--headless", "--frames", "3", "--dump-frames", "1", "--dump-dir",
        path("new/dumps"), "--wav", path("nodir/s.wav")},
       "there is no folder"},
      {{INTRO_BINARY, "--headless", "--frames", "3", "--dump-frames", "1", "--dump-dir",
        path("d.wav"), "--wav", path("d.wav")},
       "is a folder"},
      {{SONGC_BINARY, "compile", path("x.song"), "-o", via + "/x.song"}, "is the file being read"},
      {{SONGC_BINARY, "decompile", path("song.bin"), "-o", path("nodir/x.song")},
       "there is no folder"},
      {{OPL2RENDER_BINARY, path("ns.log"), via + "/ns.log"}, "is the log being rendered"},
      {{OPL2RENDER_BINARY, path("ns.log"), path("pipe")}, "is a pipe or terminal"},
      {{FMPLAY_BINARY, path("song.bin"), "--flac", "-"}, "standard output cannot take"},
      {{INTRO_BINARY, "--headless", "--frames", "3", "--wav", "-"}, "standard output cannot take"},
      {{OPL2RENDER_BINARY, path("ns.log"), "-"}, "standard output cannot take"},
  };
  const std::vector<std::string> before = names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
    const Ran r = run(c.args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(names(), before);
  }
  EXPECT_EQ(slurp(dir_ / "song.bin"), song);
  EXPECT_EQ(slurp(dir_ / "keys.txt"), "3 0x01 0x1b\n");
}

// A dump that cannot be written (a full disk; here a folder where the text screen goes)
// leaves no partial set, says so in one line, and prints no end screen as if all went well.
TEST_F(Edges, ADumpSetIsWholeOrNotThere) {
  fs::create_directories(dir_ / "dumps" / "textscreen.png");
  const Ran r = run({INTRO_BINARY, "--headless", "--frames", "5", "--dump-frames", "1,2",
                     "--dump-dir", path("dumps"), "--end-screen", "plain"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("textscreen.png: is a folder; the 5 dumps written before it were removed"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_ / "dumps"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"textscreen.png"});
}

// "-" is standard output for what streams: the recording goes there, alone (the summary and
// the end screen keep off it).
TEST_F(Edges, ADashIsStandardOutputForWhatStreams) {
  const Ran fm = run({FMPLAY_BINARY, path("song.bin"), "--seconds", "1", "--opl-log", "-"});
  EXPECT_EQ(fm.code, 0) << fm.err;
  EXPECT_EQ(fm.out.find_first_not_of("0123456789abcdef \n"), std::string::npos)
      << fm.out.substr(0, 200);
  EXPECT_NE(fm.err.find("register writes"), std::string::npos) << fm.err;
  const Ran show = run({INTRO_BINARY, "--headless", "--frames", "3", "--vgm", "-"});
  EXPECT_EQ(show.code, 4) << show.err;
  EXPECT_EQ(show.out.rfind("Vgm ", 0), 0u);
  EXPECT_FALSE(fs::exists(path("-")));
}

// A reader that has gone (`| head -c1`) fails the write in one line with code 1, never a
// silent end by SIGPIPE; and two streams never go to standard output together, even where it
// is a device that could take both.
TEST_F(Edges, StandardOutputsReaderLeavingEarlyIsAFaultAndTakesOneStream) {
  ASSERT_EQ(run({SONGC_BINARY, "decompile", path("song.bin"), "-o", path("x.song")}).code, 0);
  const std::vector<std::string> readers[] = {
      {SONGC_BINARY, "decompile", path("song.bin")},
      {SONGC_BINARY, "decompile", path("song.bin"), "-o", "-"},
      {SONGC_BINARY, "compile", path("x.song"), "-o", "-"},
      {SONGC_BINARY, "stats", path("song.bin")},
      {FMPLAY_BINARY, path("song.bin"), "--seconds", "1", "--opl-log", "-"},
      {INTRO_BINARY, "--headless", "--frames", "3", "--vgm", "-"},
  };
  for (const auto& args : readers) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const Ran r = run(args, ends[1]);
    ::close(ends[1]);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write: Broken pipe"), std::string::npos) << r.err;
  }
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  const Ran both = run({FMPLAY_BINARY, path("song.bin"), "--vgm", "-", "--opl-log", "-"}, null);
  ::close(null);
  EXPECT_EQ(both.code, 1) << both.err;
  EXPECT_EQ(both.err, "fmplay: --vgm and --opl-log name the same file, -\n");
}

// Every count and length is read whole as a decimal number: what a looser reader would take
// for another number (hexadecimal, a leading space) is refused in the option's words.
TEST_F(Edges, NumbersAreReadWholeAndDecimalByEveryProgram) {
  put(dir_ / "ns.log", "0 01 20\n");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{INTRO_BINARY, "--headless", "--frames", "0x10"},
       "intro: --frames: 0x10 is not a whole number from 1 to 4294967295\n"},
      {{INTRO_BINARY, "--headless", "--frames", " 3"},
       "intro: --frames:  3 is not a whole number from 1 to 4294967295\n"},
      {{INTRO_BINARY, "--headless", "--frames", "4294967296"},
       "intro: --frames: 4294967296 is not a whole number from 1 to 4294967295\n"},
      {{FMPLAY_BINARY, path("song.bin"), "--wav", path("o.wav"), "--loops", "0x10"},
       "fmplay: --loops: 0x10 is not a whole number from 1 to 1000000\n"},
      {{OPL2RENDER_BINARY, path("ns.log"), path("o.wav"), "--tail", "nan"},
       "opl2render: --tail: nan is not a number from 0 to 86400\n"},
  };
  for (const auto& c : cases) {
    const Ran r = run(c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, c.says);
  }
  EXPECT_EQ(run({INTRO_BINARY, "--headless", "--frames", "3", "--end-screen", "none"}).code, 4);
}

// An empty name, as from an unset shell variable, is a usage error: it never turns an export
// into play, nor puts a module on the terminal.
TEST_F(Edges, AnEmptyOutputNameIsRefusedByEveryFrontEnd) {
  put(dir_ / "x.song", "# not read\n");
  const std::vector<std::string> cases[] = {
      {FMPLAY_BINARY, path("song.bin"), "--wav", ""},
      {INTRO_BINARY, "--headless", "--frames", "3", "--vgm", ""},
      {SONGC_BINARY, "compile", path("x.song"), "-o", ""},
      {SONGC_BINARY, "decompile", path("song.bin"), "-o", ""},
      {FMPLAY_BINARY, "", "--wav", path("out.wav")},
      {SONGC_BINARY, "compile", ""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Ran r = run(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(": an empty value is not a file name\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Edges, SongcTakesAByteOrderMarkAndShowsTheFirstTwentyFaults) {
  const std::string source = slurp(SNOWFALL_SONG);
  ASSERT_FALSE(source.empty());
  put(dir_ / "plain.song", source);
  put(dir_ / "marked.song", "\xEF\xBB\xBF" + source);
  ASSERT_EQ(run({SONGC_BINARY, "compile", path("plain.song"), "-o", path("plain.bin")}).code, 0);
  const Ran marked = run({SONGC_BINARY, "compile", path("marked.song"), "-o", path("marked.bin")});
  EXPECT_EQ(marked.code, 0) << marked.err;
  EXPECT_EQ(slurp(dir_ / "marked.bin"), slurp(dir_ / "plain.bin"));

  std::string faulty = "pattern 0\n";
  for (int i = 0; i < 31; ++i) faulty += "bogus\n";
  put(dir_ / "faulty.song", faulty);
  const Ran r = run({SONGC_BINARY, "compile", path("faulty.song"), "-o", path("faulty.bin")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 21) << r.err;
  EXPECT_NE(r.err.find("\nsongc: 1"), std::string::npos) << r.err;  // "songc: N more faults ..."
  EXPECT_FALSE(fs::exists(dir_ / "faulty.bin"));
}

// Without -o the module goes beside the source, tune.song giving tune.bin; a name that would
// replace the source under another spelling is refused, the source untouched.
TEST_F(Edges, SongcCompilesBesideTheSourceWithoutAnOutputName) {
  const std::string source = slurp(SNOWFALL_SONG);
  put(dir_ / "tune.song", source);
  put(dir_ / "plain", source);
  const Ran tune = run({SONGC_BINARY, "compile", path("tune.song")});
  EXPECT_EQ(tune.code, 0) << tune.err;
  EXPECT_EQ(tune.err, "");
  EXPECT_EQ(slurp(dir_ / "tune.bin"), slurp(dir_ / "song.bin"));
  EXPECT_EQ(run({SONGC_BINARY, "compile", path("plain")}).code, 0);
  EXPECT_EQ(slurp(dir_ / "plain.bin"), slurp(dir_ / "song.bin"));

  fs::create_directory(dir_ / "linked");
  put(dir_ / "linked/tune.song", source);
  fs::create_symlink("tune.song", dir_ / "linked/tune.bin");
  const Ran linked = run({SONGC_BINARY, "compile", path("linked/tune.song")});
  EXPECT_EQ(linked.code, 1);
  EXPECT_NE(linked.err.find("is the file being read"), std::string::npos) << linked.err;
  EXPECT_EQ(slurp(dir_ / "linked/tune.song"), source);

  // A source that is not there is said so, not the folder its module would go to.
  const Ran missing = run({SONGC_BINARY, "compile", path("nodir/tune.song")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("nodir/tune.song: cannot read: No such file or directory"),
            std::string::npos)
      << missing.err;
}

// `songc compile -` reads standard input; the module goes to standard output unless -o names a
// file, and the faults name "standard input". fmplay takes notation from standard input too.
TEST_F(Edges, NotationFromStandardInput) {
  put(dir_ / "tune.song", slurp(SNOWFALL_SONG));
  const Ran piped = run({SONGC_BINARY, "compile", "-"}, -1, path("tune.song"));
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(piped.out, slurp(dir_ / "song.bin"));
  const Ran named =
      run({SONGC_BINARY, "compile", "-", "-o", path("named.bin")}, -1, path("tune.song"));
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(slurp(dir_ / "named.bin"), slurp(dir_ / "song.bin"));

  put(dir_ / "faulty.song", "order 0 loop*50\nbogus\n");
  for (const char* program : {SONGC_BINARY, FMPLAY_BINARY}) {
    const std::vector<std::string> args =
        program == std::string(SONGC_BINARY)
            ? std::vector<std::string>{program, "compile", "-"}
            : std::vector<std::string>{program, "-", "--wav", path("faulty.wav")};
    const Ran faulty = run(args, -1, path("faulty.song"));
    EXPECT_EQ(faulty.code, 1) << program;
    EXPECT_EQ(faulty.err.rfind("standard input:2:1: error: ", 0), 0u) << faulty.err;
    EXPECT_EQ(faulty.out, "");
  }
  const Ran fm = run({FMPLAY_BINARY, "-", "--opl-log", path("stdin.log")}, -1, path("tune.song"));
  EXPECT_EQ(fm.code, 0) << fm.err;
  ASSERT_EQ(run({FMPLAY_BINARY, path("song.bin"), "--opl-log", path("bin.log")}).code, 0);
  EXPECT_EQ(slurp(dir_ / "stdin.log"), slurp(dir_ / "bin.log"));
  EXPECT_FALSE(fs::exists(dir_ / "faulty.wav"));
}

// A module is bytes, not text: songc never writes one onto a terminal, whether standard output
// is chosen by `compile -` or by `-o -`.
TEST_F(Edges, SongcWritesNoModuleOntoATerminal) {
  put(dir_ / "tune.song", slurp(SNOWFALL_SONG));
  const struct {
    std::vector<std::string> args;
    std::string input, says;
  } cases[] = {
      {{SONGC_BINARY, "compile", "-"}, path("tune.song"), "songc: compile -: the module would go"},
      {{SONGC_BINARY, "compile", path("tune.song"), "-o", "-"},
       "/dev/null",
       "songc: -o -: the module would go"},
  };
  for (const auto& c : cases) {
    int master = -1, terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    const pid_t pid = start(c.args, terminal, c.input);
    ::close(terminal);
    // Read what reaches the terminal while it runs, so that a songc that writes there is not
    // held up by a full terminal.
    size_t wrote = 0;
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 5000) > 0 && (p.revents & POLLIN);) {
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      wrote += static_cast<size_t>(n);
    }
    ::close(master);
    const Ran r = finish(pid);
    EXPECT_EQ(r.code, 2) << c.args.back();
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(wrote, 0u) << c.args.back() << ": bytes reached the terminal";
  }
}

// Waits until a temporary file of the run (a dot file beside its target) has grown past
// `bytes`: the run is then well under way.
bool waitForWork(const fs::path& dir, uintmax_t bytes) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& e : fs::directory_iterator(dir)) {
      std::error_code ec;
      if (e.path().filename().string()[0] == '.' && e.path().filename() != ".out" &&
          e.path().filename() != ".err" && fs::file_size(e.path(), ec) > bytes)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(Edges, ASignalEndsTheHeadlessShowInOrderAndKeepsItsRecordingsWhole) {
  const Ran normal = run({INTRO_BINARY, "--headless", "--frames", "3", "--end-screen", "plain"});
  ASSERT_EQ(normal.code, 4);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    put(dir_ / "keep.wav", "precious");
    const pid_t pid = start({INTRO_BINARY, "--headless", "--frames", "15190", "--wav",
                             path("keep.wav"), "--vgm", path("s.vgm"), "--end-screen", "plain"});
    ASSERT_TRUE(waitForWork(dir_, 200000));
    kill(pid, signal);
    const Ran r = finish(pid);
    EXPECT_EQ(r.code, 128 + signal) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, normal.out) << "the end screen";
    // Whole files: the WAV's header counts its samples, the VGM its length.
    const std::string wav = slurp(dir_ / "keep.wav");
    ASSERT_GT(wav.size(), 200000u);
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, wav.data() + 40, 4);
    EXPECT_EQ(dataBytes + 44, wav.size());
    const std::string vgm = slurp(dir_ / "s.vgm");
    ASSERT_GT(vgm.size(), 64u);
    EXPECT_EQ(vgm.substr(0, 4), "Vgm ");
    EXPECT_EQ(names(), (std::vector<std::string>{"keep.wav", "s.vgm", "song.bin"}));
    fs::remove(dir_ / "s.vgm");
  }
}

// A second signal ends the run at once, as for a run that no longer answers: the first
// asked for the orderly end, the second came before it was done. Held still while both are
// sent, the process takes them one after the other when it goes on. Nothing half-written
// stays, and the file it was to replace is as it was.
TEST_F(Edges, ASecondSignalEndsTheRunAtOnceAndLeavesNoTemporaryFile) {
  put(dir_ / "keep.wav", "precious");
  const pid_t pid = start({INTRO_BINARY, "--headless", "--frames", "15190", "--wav",
                           path("keep.wav"), "--opl-log", path("s.log"), "--end-screen", "none"});
  ASSERT_TRUE(waitForWork(dir_, 200000));
  kill(pid, SIGSTOP);
  kill(pid, SIGINT);
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  const Ran r = finish(pid);
  EXPECT_TRUE(r.code == 128 + SIGINT || r.code == 128 + SIGTERM) << r.code << " " << r.err;
  EXPECT_EQ(slurp(dir_ / "keep.wav"), "precious");
  EXPECT_EQ(names(), (std::vector<std::string>{"keep.wav", "song.bin"}));
}

TEST_F(Edges, ASignalDuringAnExportKeepsNoFileAndLeavesNothingBehind) {
  for (const int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    put(dir_ / "keep.wav", "precious");
    const pid_t pid = start({FMPLAY_BINARY, path("song.bin"), "--loops", "50", "--wav",
                             path("keep.wav"), "--opl-log", path("s.log")});
    ASSERT_TRUE(waitForWork(dir_, 200000));
    kill(pid, signal);
    const Ran r = finish(pid);
    EXPECT_EQ(r.code, 128 + signal) << r.err;
    EXPECT_EQ(r.err, "fmplay: stopped before the end; no file was written\n");
    EXPECT_EQ(slurp(dir_ / "keep.wav"), "precious");
    EXPECT_EQ(names(), (std::vector<std::string>{"keep.wav", "song.bin"}));
  }
}

// A module as collectors keep it, with a SAUCE record at its end: songc decompiles it as
// fmplay plays it, the record left off, and the notation compiles back to the module.
TEST_F(Edges, SongcDecompilesAModuleWithASauceRecord) {
  const std::string song = slurp(dir_ / "song.bin");
  std::string sauce = "SAUCE00" + std::string("Ice Waltz").append(26, ' ');
  sauce.resize(128, '\0');
  put(dir_ / "found.bin", song + '\x1a' + sauce);
  const Ran d = run({SONGC_BINARY, "decompile", path("found.bin"), "-o", path("found.song")});
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.err, "");
  const Ran c = run({SONGC_BINARY, "compile", path("found.song"), "-o", path("again.bin")});
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(slurp(dir_ / "again.bin"), song);
}

TEST_F(Edges, ASignalDuringARenderKeepsNoFileAndSaysSo) {
  put(dir_ / "ns.log", "0 01 20\n0 b0 31\n");
  put(dir_ / "keep.wav", "precious");
  const pid_t pid = start({OPL2RENDER_BINARY, path("ns.log"), path("keep.wav"), "--tail", "80000"});
  ASSERT_TRUE(waitForWork(dir_, 200000));
  kill(pid, SIGINT);
  const Ran r = finish(pid);
  EXPECT_EQ(r.code, 128 + SIGINT) << r.err;
  EXPECT_EQ(r.err, "opl2render: stopped before the end; no file was written\n");
  EXPECT_EQ(slurp(dir_ / "keep.wav"), "precious");
  EXPECT_EQ(names(), (std::vector<std::string>{"keep.wav", "ns.log", "song.bin"}));
}

// Whether process `pid` waits in the opening of a pipe that has no reader yet.
bool waitsForAPipesReader(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (slurp(proc + "/wchan") == "wait_for_partner") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(Edges, ASignalWhileARecordingWaitsForItsPipesReaderEndsTheRunByTheSignal) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const std::vector<std::string> runs[] = {
      {FMPLAY_BINARY, path("song.bin"), "--seconds", "0.1", "--vgm", path("pipe")},
      {INTRO_BINARY, "--headless", "--frames", "3", "--opl-log", path("pipe"), "--end-screen",
       "none"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    const pid_t pid = start(args);
    ASSERT_TRUE(waitsForAPipesReader(pid));
    kill(pid, SIGTERM);
    const Ran r = finish(pid);
    EXPECT_EQ(r.code, 128 + SIGTERM) << r.err;
    EXPECT_NE(r.err.find("stopped while waiting for the pipe's reader"), std::string::npos)
        << r.err;
  }
}

}  // namespace
