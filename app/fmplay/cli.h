// The fmplay command line, callable in-process (for tests): returns the exit code.
//   0 done; 1 the module was refused or an output could not be written; 2 a usage error.
#pragma once

#include <cstdio>

namespace fmplay {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

int runCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace fmplay
