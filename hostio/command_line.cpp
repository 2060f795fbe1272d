/*
 * Settles whether a run goes on after its command line has been read. The app first takes its name
 * from argv[0], then the describe flag is handled by hand, and last CLI11 parses, its exceptions
 * turned into printed text or a usage fault. A returned number is the exit code; nullopt lets the
 * caller carry on.
 */
#include "hostio/command_line.h"

#include <cstring>

#include "hostio/command_line_doc.h"
#include "hostio/version.h"

namespace hostio {

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    const Diagnostics& report, std::FILE* out) {
  // The usage line and --version name the program as it was called (the intro is installed
  // as snowfall).
  if (argc > 0 && argv[0][0] != '\0') {
    const char* slash = std::strrchr(argv[0], '/');
    app.name(slash ? slash + 1 : argv[0]);
  }
  app.set_version_flag("--version", versionLine(app.get_name()),
                       "Print the version and the commit it was built from, and end");
  // Handled before CLI11 parses, so a missing required option can't refuse the request. An argc of
  // 3 is the format alone, 4 adds a name.
  if (argc >= 2 && std::strcmp(argv[1], kDescribeFlag) == 0) {
    if (argc == 2 || argc > 4)
      return report.usage(std::string(kDescribeFlag) +
                          " takes a format (man, bash or markdown) and at most a name after it");
    std::string text;
    if (!describeCommandLine(app, argv[2], argc == 4 ? argv[3] : "", text))
      return report.usage(std::string(kDescribeFlag) + ": " + argv[2] +
                          " is not one of man, bash, markdown");
    std::fputs(text.c_str(), out);
    return std::fflush(out) == 0 ? 0 : report.fault("standard output: cannot write");
  }
  // Help and version requests derive from ParseError, so their handlers must come before its own.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    std::fflush(out);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::fprintf(out, "%s\n", e.what());
    std::fflush(out);
    return 0;
  } catch (const CLI::ParseError& e) {
    return report.usage(e.what());
  }
  return std::nullopt;
}

}  // namespace hostio
