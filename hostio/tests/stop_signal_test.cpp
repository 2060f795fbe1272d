#include "hostio/stop_signal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace hostio {
namespace {

int gCleanupPipe = -1;
void cleanupForTest() { (void)!::write(gCleanupPipe, "c", 1); }

// In a child of its own, since the second signal ends the process: the first signal is noted,
// the second runs the cleanup and ends the child by that signal; SIGPIPE only fails a write.
TEST(StopSignals, TheFirstIsNotedTheSecondRunsTheCleanupAndEnds) {
  const struct {
    int first, second;
  } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      gCleanupPipe = fds[1];
      const StopSignals stop(&cleanupForTest);
      int dead[2];
      if (pipe(dead) != 0) _exit(10);
      close(dead[0]);
      errno = 0;
      if (::write(dead[1], "x", 1) != -1 || errno != EPIPE) _exit(11);
      raise(c.first);
      if (StopSignals::pending() != c.first || *StopSignals::flag() != c.first) _exit(12);
      (void)!::write(fds[1], "n", 1);
      raise(c.second);
      _exit(13);  // not reached
    }
    close(fds[1]);
    std::string seen;
    char b;
    while (::read(fds[0], &b, 1) == 1) seen += b;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(seen, "nc") << c.first;
    ASSERT_TRUE(WIFSIGNALED(status)) << c.first << " exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.second);
  }
}

TEST(StopSignals, TheEarlierHandlersComeBack) {
  struct sigaction before = {}, after = {}, pipeBefore = {}, pipeAfter = {};
  sigaction(SIGINT, nullptr, &before);
  sigaction(SIGPIPE, nullptr, &pipeBefore);
  { const StopSignals stop; }
  sigaction(SIGINT, nullptr, &after);
  sigaction(SIGPIPE, nullptr, &pipeAfter);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
  EXPECT_EQ(pipeBefore.sa_handler, pipeAfter.sa_handler);
}

}  // namespace
}  // namespace hostio
