#include "hostio/quiet_stderr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "hostio/tests/test_folder.h"

namespace hostio {
namespace {

TEST(QuietStderr, HidesWhatLibrariesWriteAndGivesStandardErrorBack) {
  const TestFolder folder;
  const std::string path = folder / "err.txt";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  std::fputs("before ", stderr);
  {
    const QuietStderr quiet;
    std::fputs("buffered ", stderr);                  // a library's stdio line
    ASSERT_EQ(::write(STDERR_FILENO, "raw ", 4), 4);  // and its plain write
    {
      const QuietStderr nested;  // a second one inside puts back the first one's state
      std::fputs("nested ", stderr);
    }
    std::fputs("still quiet ", stderr);
  }
  std::fputs("after", stderr);
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_EQ(folder.read("err.txt"), "before after");
}

}  // namespace
}  // namespace hostio
