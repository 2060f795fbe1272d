// How every front end reads its command line: --help printed (exit 0), or a usage error said
// in our words on one line (exit 2), or nothing, and the run goes on.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "hostio/diagnostics.h"

namespace hostio {

// The code to end with when the command line ends the run, or nothing when the run goes on.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv,
                                           const Diagnostics& report) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return report.usage(e.what());
  }
  return std::nullopt;
}

}  // namespace hostio
