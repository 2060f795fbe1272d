// The fmplay command line, callable in-process (for tests): returns the exit code, one of
// hostio/diagnostics.h's (a module refused or an output not written is a fault).
#pragma once

#include <cstdio>

namespace fmplay {

int runCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace fmplay
