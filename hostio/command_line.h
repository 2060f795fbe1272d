// How every front end reads its command line: --help printed (exit 0), or a usage error said
// in our words on one line (exit 2), or nothing, and the run goes on.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>

#include "hostio/diagnostics.h"

namespace hostio {

// The code to end with when the command line ends the run, or nothing when the run goes on.
// The help goes to `out`.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                           const Diagnostics& report, std::FILE* out = stdout) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    std::fflush(out);
    return 0;
  } catch (const CLI::ParseError& e) {
    return report.usage(e.what());
  }
  return std::nullopt;
}

}  // namespace hostio
