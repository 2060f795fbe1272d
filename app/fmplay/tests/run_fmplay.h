// fmplay's command line run in the test's own process, as main() runs it, with its standard
// output and error each caught whole.
#pragma once

#include <cstdio>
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

}  // namespace fmplay_test
