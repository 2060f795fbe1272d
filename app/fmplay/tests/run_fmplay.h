// fmplay's command line run in the test's own process, as main() runs it, with its standard
// output and error each caught whole; and the tests' fixture of a folder of their own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/fmplay/cli.h"

namespace fmplay_test {

struct Ran {
  int code = 0;
  std::string out, err;
};

inline std::string readBack(std::FILE* f) {
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

inline Ran runFmplay(std::vector<std::string> args) {
  args.insert(args.begin(), "fmplay");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Ran r;
  r.code = fmplay::runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = readBack(out);
  r.err = readBack(err);
  return r;
}

// A test with a folder of its own (named after `folder` and the process), emptied before and
// removed after, where fmplay runs in-process.
class InFolder : public ::testing::Test {
 protected:
  explicit InFolder(const std::string& folder)
      : dir_(std::filesystem::path(::testing::TempDir()) /
             (folder + "-" + std::to_string(getpid()))) {}
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs fmplay with `args`; returns the exit code, with stdout and stderr in out_ and err_.
  int run(std::vector<std::string> args) {
    Ran r = runFmplay(std::move(args));
    out_ = std::move(r.out);
    err_ = std::move(r.err);
    return r.code;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  std::string out_, err_;
};

}  // namespace fmplay_test
