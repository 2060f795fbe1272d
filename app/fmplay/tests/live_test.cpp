// Live play as a user runs it: the real binary on a pseudo-terminal (or a pipe), with SDL's
// dummy audio driver standing in for the sound card's device.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/fmplay/tests/test_modules.h"

namespace fmplay {
namespace {

using namespace fmplay::testing;
namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int fd = -1;  // the terminal's master side, or the read end of the pipe
};

// How long a child may take to show what is waited for: far more than it needs, so that a
// loaded machine does not fail the test; a child that works never makes the test wait so long.
constexpr int kPatienceMs = 20000;

// Reads what the child writes until `needle` appears at or after `from` (returns true), the
// child closes its side, or the patience runs out. An empty needle reads to the end.
bool pumpUntil(int fd, std::string& out, const std::string& needle, size_t from = 0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!needle.empty() && out.find(needle, from) != std::string::npos) return true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return !needle.empty() && out.find(needle, from) != std::string::npos;
}
void pumpToEnd(int fd, std::string& out) { pumpUntil(fd, out, ""); }

size_t filesIn(const fs::path& dir) {
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  return files;
}

// The child's exit code, once what it writes has been read to its end. A child still there a few
// seconds later would soon block on an output nobody reads and never end: it is killed, and its
// code says so.
int waitExit(pid_t pid) {
  int status = 0;
  pid_t gone = 0;
  for (int i = 0; i < 250 && (gone = waitpid(pid, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (gone == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// What the child writes until it ends, and its exit code; its side of the terminal closed.
int ended(Child& c, std::string& out) {
  pumpToEnd(c.fd, out);
  const int code = waitExit(c.pid);
  close(c.fd);
  return code;
}

using Env = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void execFmplay(const std::vector<std::string>& args, const Env& env = {}) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LANG", "C.UTF-8", 1);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(FMPLAY_BINARY)};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(FMPLAY_BINARY, argv.data());
  _exit(127);
}

// A terminal of no size unless one is given.
Child onTerminal(const std::vector<std::string>& args, const winsize* size = nullptr) {
  Child c;
  c.pid = forkpty(&c.fd, nullptr, nullptr, size);
  if (c.pid == 0) execFmplay(args);
  return c;
}

class Live : public ::testing::Test {
 protected:
  struct Ran {
    int code;
    std::string out, err;
  };
  // Runs fmplay with stdout on a pipe, stderr into a file and `input` on standard input.
  Ran runPiped(const std::vector<std::string>& args, const std::vector<uint8_t>& input = {},
               const Env& env = {}) {
    int out[2], in[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(in), 0);
    const fs::path errPath = dir_ / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      dup2(in[0], 0);
      close(in[1]);
      execFmplay(args, env);
    }
    close(out[1]);
    close(in[0]);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    Ran r;
    pumpToEnd(out[0], r.out);
    r.code = waitExit(pid);
    close(out[0]);
    const auto err = readFile(errPath);
    r.err.assign(err.begin(), err.end());
    fs::remove(errPath);
    return r;
  }

  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("fmplay-live-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    module_ = writeFile(dir_ / "tune.mod", tuneModule());
  }
  void TearDown() override { fs::remove_all(dir_); }
  static bool noAudio(const std::string& out) { return out.find("no audio") != std::string::npos; }
  void skipWithoutAudio(const std::string& out) {
    if (noAudio(out)) GTEST_SKIP() << "no SDL audio driver: " << out;
  }
  fs::path dir_;
  std::string module_;
};

TEST_F(Live, CtrlCStopsInOrderAndPutsTheTerminalBack) {
  Child c = onTerminal({module_});
  ASSERT_GT(c.pid, 0);
  std::string out;
  pumpUntil(c.fd, out, "channel 8");  // the display is up
  kill(c.pid, SIGINT);
  pumpToEnd(c.fd, out);
  termios t{};
  const bool haveTermios = tcgetattr(c.fd, &t) == 0;
  const int code = waitExit(c.pid);
  close(c.fd);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 130) << out;
  // The display: drawn in place, the cursor hidden while it plays and shown again at the end.
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(out.find("fmplay  tune.mod"), std::string::npos);
  EXPECT_NE(out.find("\x1b[15A"), std::string::npos);
  EXPECT_NE(out.find("channel 0"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[?25h"), out.size() - 6) << out.substr(out.size() - 40);
  if (haveTermios) {
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
  }
}

// On a terminal that tells its size, the block shows the scopes and the tracker view; the view
// key goes through the views to the meters' block and back.
TEST_F(Live, TheViewsFitTheTerminalAndTheViewKeySwitchesThem) {
  const winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  Child c = onTerminal({module_}, &size);
  ASSERT_GT(c.pid, 0);
  std::string out;
  const std::string trackerNames = "   \u25020        \u25021        \u2502";
  const bool tracker = pumpUntil(c.fd, out, trackerNames);
  // Each key's view is drawn whole, its first line too (a frame of the same view rewrites only
  // the lines that changed): that tells the key was taken before the next is typed, which a
  // burst would take as one.
  std::vector<size_t> drawn;
  for (int k = 0; k < 3; ++k) {
    const size_t from = out.size();
    ASSERT_EQ(write(c.fd, "v", 1), 1);
    pumpUntil(c.fd, out, "fmplay  tune.mod", from);
    pumpUntil(c.fd, out, "\x1b[J", out.find("fmplay  tune.mod", from));  // to the frame's end
    drawn.push_back(from);
  }
  const bool trackerAlone = out.find(trackerNames, drawn[1]) < drawn[2];
  const size_t scopesOnly = drawn[0];
  const bool meters = pumpUntil(c.fd, out, "channel 8", drawn[2]);
  ASSERT_EQ(write(c.fd, "q", 1), 1);
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(tracker) << out;
  EXPECT_TRUE(trackerAlone);
  EXPECT_TRUE(meters) << out.substr(scopesOnly);
  // Braille dots (U+2800 to U+28FF) in the scopes; the meters only once switched to.
  EXPECT_NE(out.find("\xe2\xa0"), std::string::npos);
  EXPECT_EQ(out.find("channel 8"), out.find("channel 8", scopesOnly));
  EXPECT_NE(out.find("v view"), std::string::npos);
}

TEST_F(Live, KeysPauseAndStop) {
  Child c = onTerminal({module_});
  ASSERT_GT(c.pid, 0);
  std::string out;
  pumpUntil(c.fd, out, "channel 8");
  ASSERT_EQ(write(c.fd, " ", 1), 1);
  const bool paused = pumpUntil(c.fd, out, "paused");
  ASSERT_EQ(write(c.fd, "q", 1), 1);
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(paused) << out;
}

// A start far from every snapshot (hours of song rendered before anything is heard) shows how
// far it has come, and a stop on the way is taken at once.
TEST_F(Live, AFarStartShowsItsWayAndStopsOnIt) {
  Child c = onTerminal({module_, "--start", "360000"});
  ASSERT_GT(c.pid, 0);
  std::string out;
  const bool shown = pumpUntil(c.fd, out, "of the way");
  ASSERT_EQ(write(c.fd, "q", 1), 1);
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(shown) << out;
  EXPECT_NE(out.find("seeking 6000:00.0  "), std::string::npos) << out;
}

// Keys do not pile up: a stop behind a burst of playlist keys is taken before any of them, so
// play never walks through the files first.
TEST_F(Live, AStopBehindABurstOfKeysIsTakenAtOnce) {
  for (const char* name : {"a.mod", "b.mod"}) writeFile(dir_ / name, tuneModule());
  Child c = onTerminal({(dir_ / "a.mod").string(), (dir_ / "b.mod").string()});
  ASSERT_GT(c.pid, 0);
  std::string out;
  pumpUntil(c.fd, out, "channel 8");
  const std::string burst = std::string(450, 'n') + "q";
  ASSERT_EQ(write(c.fd, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("fmplay  2/2"), std::string::npos) << out;
}

// Several files: n and p (and > and <) go to the next and the previous one; past the last,
// play ends.
TEST_F(Live, KeysGoToTheNextAndThePreviousFile) {
  for (const char* name : {"a.mod", "b.mod"}) writeFile(dir_ / name, tuneModule());
  Child c = onTerminal({(dir_ / "a.mod").string(), (dir_ / "b.mod").string()});
  ASSERT_GT(c.pid, 0);
  std::string out;
  bool seen = pumpUntil(c.fd, out, "fmplay  1/2  a.mod");
  const struct {
    const char* keys;
    const char* shows;
  } steps[] = {{"n", "fmplay  2/2  b.mod"},
               {"p", "fmplay  1/2  a.mod"},
               {">", "fmplay  2/2  b.mod"},
               {"<", "fmplay  1/2  a.mod"}};
  for (const auto& step : steps) {
    if (!seen) break;
    const size_t from = out.size();
    ASSERT_EQ(write(c.fd, step.keys, strlen(step.keys)), static_cast<ssize_t>(strlen(step.keys)));
    seen = pumpUntil(c.fd, out, step.shows, from);
    EXPECT_TRUE(seen) << step.keys << " should show " << step.shows << "\n" << out.substr(from);
  }
  // To the last, then past it (two keys in one burst would count once).
  ASSERT_EQ(write(c.fd, "n", 1), 1);
  EXPECT_TRUE(pumpUntil(c.fd, out, "fmplay  2/2  b.mod", out.size())) << out;
  ASSERT_EQ(write(c.fd, "n", 1), 1);
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
}

TEST_F(Live, PlainLinesWithoutControlCodesWhenStdoutIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    execFmplay({module_, "--seconds", "0.6"});
  }
  close(fds[1]);
  std::string out;
  pumpToEnd(fds[0], out);
  const int code = waitExit(pid);
  close(fds[0]);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out,
            "fmplay  tune.mod\n"
            "0:00.0  position 0  pattern 0  pass 1\n"
            "0:00.6  stopped, 0 whole passes\n");
}

// Play that begins later (--start) prints the lines of what is heard: the position it begins
// in, at the start, and none for the positions passed on the way there.
TEST_F(Live, PlainLinesBeginWhereThePlayBegins) {
  const Ran r = runPiped({module_, "--start", "9", "--seconds", "9.4"});
  skipWithoutAudio(r.err);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "fmplay  tune.mod\n"
            "0:09.0  position 1  pattern 1  pass 1\n"
            "0:09.4  stopped, 0 whole passes\n")
      << r.err;
}

// A reader of the plain lines that has gone (`fmplay x | head -0`) does not end the play with
// SIGPIPE: the lines are lost and the song plays on to its end.
TEST_F(Live, AReaderThatHasGoneDoesNotStopThePlay) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  close(out[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    execFmplay({module_, "--seconds", "0.3"});
  }
  close(out[1]);
  close(err[1]);
  std::string text;
  pumpToEnd(err[0], text);
  const int code = waitExit(pid);
  close(err[0]);
  skipWithoutAudio(text);
  EXPECT_EQ(code, 0) << text;
}

TEST_F(Live, CtrlCDuringAnExportLeavesNoFileBehind) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto out = (dir_ / "out").string();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    execFmplay({module_, "--loops", "100000", "--wav", out + ".wav", "--vgm", out + ".vgm"});
  }
  close(fds[1]);
  std::string err;
  // Under way once its files are open.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (filesIn(dir_) < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGINT);
  pumpToEnd(fds[0], err);
  EXPECT_EQ(waitExit(pid), 130);
  close(fds[0]);
  EXPECT_EQ(err, "fmplay: stopped before the end; no file was written\n");
  EXPECT_EQ(filesIn(dir_), 1u);  // the module alone
}

}  // namespace
}  // namespace fmplay

namespace fmplay {
namespace {

// A collector's folder: a file with a SAUCE record, one that is broken, one padded.
TEST_F(Live, SeveralFilesPlayInTurnAndARefusedOneIsSkipped) {
  const auto a = writeFile(dir_ / "a.mod", withSauce(tuneModule(), "Ice Waltz", "Ada W.", "Floes",
                                                     "20261221", "On the lake"));
  auto bad = tuneModule();
  bad.resize(2000);  // too few bytes for a module
  const auto b = writeFile(dir_ / "bad.mod", bad);
  auto padded = tuneModule();
  padded.resize(padded.size() + 77);
  writeFile(module_, padded);
  const Ran r = runPiped({a, b, module_, "--seconds", "0.2"});
  skipWithoutAudio(r.err);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out,
            "fmplay  1/3  a.mod\n"
            "\"Ice Waltz\" by Ada W. (Floes), 2026-12-21\n"
            "0:00.0  position 0  pattern 0  pass 1\n"
            "0:00.2  stopped, 0 whole passes\n"
            "fmplay  3/3  tune.mod\n"
            "0:00.0  position 0  pattern 0  pass 1\n"
            "0:00.2  stopped, 0 whole passes\n");
  // The refusal, then the warning about the padding: a line each.
  EXPECT_EQ(r.err.rfind("fmplay: " + b + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\nfmplay: tune.mod: ignoring the last 77 bytes"), std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST_F(Live, AModuleFromStandardInput) {
  const Ran live = runPiped({"-", "--seconds", "0.2"}, tuneModule());
  skipWithoutAudio(live.err);
  EXPECT_EQ(live.code, 0) << live.err;
  EXPECT_EQ(live.out.rfind("fmplay  standard input\n", 0), 0u) << live.out;

  // An export from standard input is the export of the file.
  const auto piped = (dir_ / "piped.log").string(), direct = (dir_ / "direct.log").string();
  const Ran fromPipe = runPiped({"-", "--opl-log", piped}, tuneModule());
  EXPECT_EQ(fromPipe.code, 0) << fromPipe.err;
  const Ran fromFile = runPiped({module_, "--opl-log", direct});
  EXPECT_EQ(fromFile.code, 0) << fromFile.err;
  EXPECT_EQ(readFile(piped), readFile(direct));

  const Ran empty = runPiped({"-", "--opl-log", piped});
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(empty.err, "fmplay: standard input: is empty\n");
}

// The sound library's own diagnostics (alsa-lib prints a line for each attempt) stay hidden:
// the user reads one line of ours.
TEST_F(Live, WithoutAnAudioDeviceOneLineOfOurs) {
  const Ran r = runPiped({module_}, {}, {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "fmplay-none"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("fmplay: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// `fmplay song.bin &`: a job in the background may not change the terminal's modes (it would be
// stopped for it); it plays, with plain lines.
TEST_F(Live, InTheBackgroundItPlaysWithPlainLinesAndIsNotStopped) {
  Child c;
  c.pid = forkpty(&c.fd, nullptr, nullptr, nullptr);
  if (c.pid == 0) {
    // The terminal's foreground is this process's group; the job gets a group of its own.
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      execFmplay({module_, "--seconds", "0.3"});
    }
    setpgid(job, job);
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      _exit(100 + WSTOPSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
  }
  ASSERT_GT(c.pid, 0);
  std::string out;
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << "100 + the signal that stopped it: " << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find("0:00.3  stopped, 0 whole passes"), std::string::npos) << out;
}

}  // namespace
}  // namespace fmplay

namespace fmplay {
namespace {

// Notation plays in a playlist as a module does, its compile faults in the compiler's words.
TEST_F(Live, NotationInAPlaylist) {
  const std::string song = (dir_ / "a.song").string(), bad = (dir_ / "bad.song").string();
  std::ofstream(song) << "instrument bass 0\n  carrier attack 15\norder 0 loop*50\npattern 0\n"
                         "  00 | C-3 | ... | ... | ... | ... | ... | ... | ... | ...\n";
  std::ofstream(bad) << "order 0 loop*50\nbogus\n";
  const Ran r = runPiped({song, bad, module_, "--seconds", "0.2"});
  skipWithoutAudio(r.err);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out,
            "fmplay  1/3  a.song\n"
            "0:00.0  position 0  pattern 0  pass 1\n"
            "0:00.2  stopped, 0 whole passes\n"
            "fmplay  3/3  tune.mod\n"
            "0:00.0  position 0  pattern 0  pass 1\n"
            "0:00.2  stopped, 0 whole passes\n");
  EXPECT_EQ(r.err.rfind(bad + ":2:1: error: ", 0), 0u) << r.err;
}

// Edit and listen: each save is taken as the editor makes it (in place, or a new file renamed
// over the old one), a fault or a missing file leaves the last good version playing, and a
// signal still ends the play in order.
TEST_F(Live, WatchPlaysOnThroughSavesAndFaults) {
  const std::string head =
      "instrument bass 0\n"
      "  carrier sustain on mult 1 attack 15 decay 4 sustainLevel 3 release 6\n"
      "order 0 1 loop*49\n"
      "pattern 1\n"
      "  00 | C-3 | ... | ... | ... | ... | ... | ... | ... | ...\n"
      "pattern 0\n";
  const auto song = [&](const char* note) {
    return head + "  00 | " + note + " | ... | ... | ... | ... | ... | ... | ... | ...\n";
  };
  const fs::path file = dir_ / "tune.song";
  const auto save = [&](const std::string& text, bool atomically) {
    const fs::path to = atomically ? dir_ / ".tune.song.new" : file;
    std::ofstream(to, std::ios::binary) << text;
    if (atomically) fs::rename(to, file);
  };
  save(song("A-2"), false);
  Child c = onTerminal({file.string(), "--watch"});
  ASSERT_GT(c.pid, 0);
  std::string out;
  bool ok = pumpUntil(c.fd, out, "channel 8");
  const struct {
    const char* step;
    std::function<void()> act;
    std::string shows;
  } steps[] = {
      {"an atomic save", [&] { save(song("E-2"), true); },
       "tune.song: compiled again, playing on at position "},
      {"a fault", [&] { save(song("X-9"), false); },
       file.string() + ":7:8: error: `X-9` is no note"},
      {"gone", [&] { fs::remove(file); }, "tune.song: gone; the last good version plays on"},
      {"back", [&] { save(song("G-2"), false); }, "tune.song: compiled again"},
  };
  for (const auto& step : steps) {
    if (!ok) break;
    const size_t from = out.size();
    step.act();
    ok = pumpUntil(c.fd, out, step.shows, from);
    EXPECT_TRUE(ok) << step.step << " should show " << step.shows << "\n" << out.substr(from);
  }
  kill(c.pid, SIGTERM);
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 143) << out;
}

}  // namespace
}  // namespace fmplay

namespace fmplay {
namespace {

// The arrows seek, from snapshots of the song once it is indexed: each lands where it was sent
// (5 s on or back from what was heard, the start) and play goes on from there. The tune's pass
// is 14 s; the block shows the time heard as "0:05 / 0:14".
TEST_F(Live, ArrowsSeekThereAndPlayOn) {
  Child c = onTerminal({module_});
  ASSERT_GT(c.pid, 0);
  std::string out;
  bool ok = pumpUntil(c.fd, out, "channel 8");
  // The last time the block showed after `from`, in seconds; -1 for none.
  const auto shown = [&](size_t from) {
    int seconds = -1;
    for (size_t at = out.find(" / 0:14", from); at != std::string::npos;
         at = out.find(" / 0:14", at + 1))
      if (at >= 4) seconds = std::stoi(out.substr(at - 2, 2));
    return seconds;
  };
  const struct {
    const char* key;
    int by;  // seconds from the time heard; 0: the start
  } steps[] = {{"\x1b[C", 5}, {"\x1b[C", 5}, {"\x1b[D", -5}, {"\x1b[H", 0}};
  for (const auto& step : steps) {
    if (!ok) break;
    const int before = shown(0);
    const int to = step.by ? before + step.by : 0;
    const size_t from = out.size();
    ASSERT_EQ(write(c.fd, step.key, 3), 3);
    // Until the block shows a time within a second of the place sought.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((ok = pumpUntil(c.fd, out, " / 0:14", out.size())) && std::abs(shown(from) - to) > 1 &&
           std::chrono::steady_clock::now() < end) {
    }
    EXPECT_LE(std::abs(shown(from) - to), 1) << step.key + 1 << " from " << before << "\n"
                                             << out.substr(from);
  }
  ASSERT_EQ(write(c.fd, "q", 1), 1);
  const int code = ended(c, out);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace fmplay
