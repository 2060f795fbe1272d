/*
 * Tells notation from its file name, derives the module's name from it, compiles the bytes and
 * puts the resulting diagnostics into words; none of it keeps state between calls.
 */
#include "tools/songc/song_source.h"

#include "hostio/text_file.h"

namespace songnotation {
namespace {

// The most diagnostics printed of one compile; the rest are counted.
constexpr size_t kShown = 20;
constexpr std::string_view kEnding = ".song";

}  // namespace

const hostio::InputLimit kNotationLimit{16 << 20, "a notation file"};

bool hasNotationName(std::string_view path) {
  // The strict size test leaves out a file named just `.song`, so moduleNameFor gives `.song.bin`
  // for it and not a bare `.bin`.
  return path.size() > kEnding.size() && path.ends_with(kEnding);
}

std::string moduleNameFor(const std::string& source) {
  return (hasNotationName(source) ? source.substr(0, source.size() - kEnding.size()) : source) +
         ".bin";
}

std::vector<std::uint8_t> compileSource(std::string_view bytes, std::string_view name,
                                        std::vector<Diagnostic>* warnings) {
  return compile(hostio::withoutByteOrderMark(bytes), name, warnings);
}

void printDiagnostics(const hostio::Diagnostics& report, const std::vector<Diagnostic>& all,
                      const std::string& what) {
  for (size_t i = 0; i < all.size() && i < kShown; ++i) report.located(all[i].format());
  // With 23 faults, 20 are printed above and this line counts 3 more and 23 in all.
  if (all.size() > kShown)
    report.warn(hostio::countOf(all.size() - kShown, "more " + what) + " not shown (" +
                hostio::countOf(all.size(), what) + " in all)");
}

std::string inOneLine(const std::vector<Diagnostic>& all, const std::string& what) {
  if (all.empty()) return "";
  std::string line = all.front().format();
  if (all.size() > 1) line += " (and " + hostio::countOf(all.size() - 1, "more " + what) + ")";
  return line;
}

}  // namespace songnotation
