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

#include <chrono>
#include <filesystem>

#include "app/fmplay/tests/test_modules.h"

namespace fmplay {
namespace {

using namespace fmplay::testing;
namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int fd = -1;  // the terminal's master side, or the read end of the pipe
};

// Reads what the child writes for `ms` milliseconds, or until it closes its side.
void pump(int fd, std::string& out, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    out.append(buf, static_cast<size_t>(n));
  }
}

int waitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

[[noreturn]] void execFmplay(const std::vector<std::string>& args) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LANG", "C.UTF-8", 1);
  std::vector<char*> argv{const_cast<char*>(FMPLAY_BINARY)};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(FMPLAY_BINARY, argv.data());
  _exit(127);
}

Child onTerminal(const std::vector<std::string>& args) {
  Child c;
  c.pid = forkpty(&c.fd, nullptr, nullptr, nullptr);
  if (c.pid == 0) execFmplay(args);
  return c;
}

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fmplay-live-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    module_ = writeFile(dir_ / "tune.mod", tuneModule());
  }
  void TearDown() override { fs::remove_all(dir_); }
  void skipWithoutAudio(const std::string& out) {
    if (out.find("no audio") != std::string::npos) GTEST_SKIP() << "no SDL audio driver: " << out;
  }
  fs::path dir_;
  std::string module_;
};

TEST_F(Live, CtrlCStopsInOrderAndPutsTheTerminalBack) {
  Child c = onTerminal({module_});
  ASSERT_GT(c.pid, 0);
  std::string out;
  pump(c.fd, out, 800);
  kill(c.pid, SIGINT);
  pump(c.fd, out, 3000);
  termios t{};
  const bool haveTermios = tcgetattr(c.fd, &t) == 0;
  const int code = waitExit(c.pid);
  close(c.fd);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 130) << out;
  // The display: drawn in place, the cursor hidden while it plays and shown again at the end.
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(out.find("fmplay  tune.mod"), std::string::npos);
  EXPECT_NE(out.find("\x1b[12A"), std::string::npos);
  EXPECT_NE(out.find("channel 9"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[?25h"), out.size() - 6) << out.substr(out.size() - 40);
  if (haveTermios) {
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
  }
}

TEST_F(Live, KeysPauseAndStop) {
  Child c = onTerminal({module_});
  ASSERT_GT(c.pid, 0);
  std::string out;
  pump(c.fd, out, 500);
  ASSERT_EQ(write(c.fd, " ", 1), 1);
  pump(c.fd, out, 300);
  ASSERT_EQ(write(c.fd, "q", 1), 1);
  pump(c.fd, out, 3000);
  const int code = waitExit(c.pid);
  close(c.fd);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("paused"), std::string::npos);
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
  pump(fds[0], out, 5000);
  const int code = waitExit(pid);
  close(fds[0]);
  skipWithoutAudio(out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find("0:00.0  position 0  pattern 0  loop 0\n"), 0u) << out;
  EXPECT_NE(out.find("0:00.6  stopped, 0 loops\n"), std::string::npos) << out;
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
  pump(fds[0], err, 400);
  kill(pid, SIGINT);
  pump(fds[0], err, 5000);
  EXPECT_EQ(waitExit(pid), 130);
  close(fds[0]);
  EXPECT_EQ(err, "fmplay: interrupted; nothing was written\n");
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // the module alone
}

}  // namespace
}  // namespace fmplay
