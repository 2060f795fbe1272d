// How every front end reads its command line: --help or --version printed (exit 0), or a usage
// error said in our words on one line (exit 2), or nothing, and the run goes on.
//
// `PROGRAM --help-as man|bash|markdown [NAME]` prints the program's manual page, bash
// completion or docs' option table instead (hostio/command_line_doc.h); the build makes the
// installed pages and completions that way.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>

#include "hostio/diagnostics.h"

namespace hostio {

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    const Diagnostics& report, std::FILE* out = stdout);

}  // namespace hostio
