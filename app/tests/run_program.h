// Starting a program in a test as a user's shell would, without a shell: the arguments go to
// the program as they are (a path with a space in it is one argument), standard input from a
// file (/dev/null unless given), standard output and error each caught whole. `unset` names
// variables taken out of the program's environment (a session it must not find).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace app_test {

struct Ran {
  int code = -1;  // the exit code, or 128 + the signal that ended it
  std::string out, err;
};

inline Ran runProgram(const std::vector<std::string>& args, const std::string& input = "/dev/null",
                      const std::vector<std::string>& unset = {}) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(::testing::TempDir()) / ("run-" + std::to_string(::getpid()));
  const std::string outPath = base.string() + ".out", errPath = base.string() + ".err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    for (const auto& name : unset) ::unsetenv(name.c_str());
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Ran r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  fs::remove(outPath), fs::remove(errPath);
  return r;
}

}  // namespace app_test
