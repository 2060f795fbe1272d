// songc: compiles song notation to a song module and prints a module back as notation.
//   songc compile FILE.song|- [-o OUT.bin]
//   songc decompile IN.bin [-o OUT.song]
//   songc stats FILE.song|IN.bin
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/command_line.h"
#include "hostio/diagnostics.h"
#include "hostio/input_file.h"
#include "hostio/output_set.h"
#include "hostio/stop_signal.h"
#include "songmodule/module_file.h"
#include "tools/songc/song_source.h"
#include "tools/songc/songanalysis.h"
#include "tools/songc/songnotation.h"

namespace {

const hostio::Diagnostics kReport("songc", stderr);

int compileFaults(const songnotation::CompileError& e) {
  songnotation::printDiagnostics(kReport, e.diagnostics(), "fault");
  return hostio::kExitFault;
}

// Standard output written whole, or one line saying why not (a reader that has gone, a full
// disk behind a redirection).
int writeStandardOutput(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
      std::fflush(stdout) == 0)
    return 0;
  return kReport.fault(std::string("standard output: cannot write: ") + std::strerror(errno));
}

// Writes `bytes` to the output the set holds (opened before the work), or to standard
// output when it holds none.
int writeOutput(hostio::OutputSet& files, std::string_view bytes) {
  std::string error;
  if (files.size() == 0) return writeStandardOutput(bytes);
  if (!hostio::writeFile(files.writePath(0), bytes.data(), bytes.size(), error))
    return kReport.fault(files.writeFault(0, error));
  if (const int signal = hostio::StopSignals::pending())
    return kReport.stopped("stopped before the end; no file was written", signal);
  if (!files.commit(error)) return kReport.fault(error);
  return 0;
}

int run(int argc, char** argv) {
  CLI::App app{"Song notation compiler and decompiler", "songc"};
  app.require_subcommand(1);

  std::string source, output;
  auto* compileCmd = app.add_subcommand("compile", "compile notation to module bytes");
  compileCmd
      ->add_option("FILE", source,
                   "notation source; - reads it from standard input (the module then goes to "
                   "standard output unless -o names a file)")
      ->required();
  compileCmd
      ->add_option("-o,--output", output,
                   "module file to write (default: FILE with .bin in place of .song, "
                   "in FILE's folder)")
      ->type_name("FILE");

  std::string moduleFile, textOut;
  auto* decompileCmd = app.add_subcommand("decompile", "print a module as notation");
  decompileCmd->add_option("FILE", moduleFile, "module file")->required();
  decompileCmd
      ->add_option("-o,--output", textOut, "notation file to write (default: standard output)")
      ->type_name("FILE");

  std::string statsFile;
  auto* statsCmd = app.add_subcommand("stats", "walk one pass of a song and report what it plays");
  statsCmd->add_option("FILE", statsFile, "notation source (.song) or module file")->required();

  if (const auto end = hostio::parseCommandLine(app, argc, argv, kReport)) return *end;
  // A reader that leaves early fails the write, said in one line, instead of ending songc
  // without a word; the work is too short to stop midway, so a stop is looked at before the
  // output is kept.
  const hostio::StopSignals stop;

  // An empty name (`-o "$OUT"` with OUT unset) would put a module on the terminal.
  if (const std::string fault = hostio::emptyNameFault(app); !fault.empty())
    return kReport.usage(fault);
  // Notation from standard input has no name to put a module beside: it goes to standard
  // output, never onto a terminal (nor does a module that -o - sends there).
  const bool fromStandardInput = *compileCmd && source == "-";
  const bool toStandardOutput = output == "-" || (fromStandardInput && output.empty());
  if (*compileCmd && toStandardOutput && isatty(STDOUT_FILENO))
    return kReport.usage(std::string(output.empty() ? "compile -" : "-o -") +
                         ": the module would go to standard output, a terminal; give -o FILE "
                         "or redirect it");
  if (*compileCmd && output.empty() && !fromStandardInput)
    output = songnotation::moduleNameFor(source);

  const std::string& in = *compileCmd ? source : *decompileCmd ? moduleFile : statsFile;
  const bool notation = *compileCmd || (*statsCmd && songnotation::hasNotationName(in));
  std::string data, error;
  // The output is checked before anything is read or compiled: never the input itself.
  hostio::OutputSet files;
  if (!fromStandardInput) files.addInput(in, "the file being read");
  if (const std::string& out = *compileCmd ? output : textOut; !out.empty() && !*statsCmd)
    files.add(*compileCmd && !compileCmd->count("-o") ? "the module" : "-o", out,
              hostio::Streams::kYes);
  // A module named after its source is checked once the source is read, so that a source
  // that is not there is said so, not the folder its module would go to.
  const bool outputFirst = !*compileCmd || compileCmd->count("-o");
  if (outputFirst && !files.open(error)) return kReport.fault(error);
  const hostio::InputLimit& limit =
      notation ? songnotation::kNotationLimit : songmodule::kModuleFileLimit;
  if (fromStandardInput ? !hostio::readInputStream(STDIN_FILENO, songnotation::kStandardInputName,
                                                   limit, data, error)
                        : !hostio::readInputFile(in, limit, data, error))
    return kReport.fault(error);
  if (!outputFirst && !files.open(error)) return kReport.fault(error);

  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  if (notation) {
    // Stats lists what the warnings say in its report.
    std::vector<songnotation::Diagnostic> warnings;
    try {
      bytes = songnotation::compileSource(data,
                                          fromStandardInput ? songnotation::kStandardInputName : in,
                                          *compileCmd ? &warnings : nullptr);
    } catch (const songnotation::CompileError& e) {
      return compileFaults(e);
    }
    songnotation::printDiagnostics(kReport, warnings, "warning");
  }
  if (*compileCmd)
    return writeOutput(files, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // A module file as fmplay reads it: a SAUCE record or padding after the module is left off.
  // Stats refuses a module play would refuse; decompile still prints one (as `allow invalid`
  // notation), so it asks only for the module's layout.
  const songmodule::ModuleFile file = songmodule::readModuleFile(bytes);
  if (*statsCmd ? file.fault.has_value() : file.moduleBytes == 0)
    return kReport.fault(in + ": " + file.fault->text());
  if (!file.warning().empty()) kReport.warn(in + ": " + file.warning());
  bytes.resize(file.moduleBytes);
  if (*statsCmd)
    return writeStandardOutput(songnotation::describe(songnotation::analysePass(bytes)));
  return writeOutput(files, songnotation::decompile(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  return hostio::runGuarded(kReport, [&] { return run(argc, argv); });
}
