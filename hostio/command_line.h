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

// The usage fault for the first option that names a file or a folder (its value's name FILE or
// DIR) and was given an empty value, as `--wav "$OUT"` with OUT unset, which would quietly turn
// the run into another; "" when there is none. The command that was run is looked at too.
inline std::string emptyNameFault(const CLI::App& app) {
  for (const CLI::Option* o : app.get_options()) {
    const auto is = [o](const char* what) {
      return o->get_type_name() == what || o->get_option_text() == what ||
             (o->get_positional() && o->get_name() == what);  // an input: `fmplay ""`
    };
    const char* kind = is("FILE") ? "file" : is("DIR") ? "folder" : nullptr;
    if (!kind) continue;
    const std::string name = o->get_snames().empty() ? o->get_name() : "-" + o->get_snames()[0];
    for (const std::string& value : o->results())
      if (value.empty()) return name + ": an empty value is not a " + kind + " name";
  }
  for (const CLI::App* command : app.get_subcommands())
    if (std::string fault = emptyNameFault(*command); !fault.empty()) return fault;
  return {};
}

}  // namespace hostio
