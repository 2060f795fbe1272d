/*
 * Turns a playlist index into a checked module: a named file is read afresh on each load, while
 * standard input is tried once and its module or fault kept in members for later loads.
 */
#include "app/fmplay/playlist.h"

#include <unistd.h>

#include <filesystem>

namespace fmplay {
namespace {

constexpr char kStdin[] = "-";

}  // namespace

bool Playlist::readsStandardInput() const {
  for (const auto& a : args_)
    if (a == kStdin) return true;
  return false;
}

std::string Playlist::displayName(size_t i) const {
  if (args_[i] == kStdin) return "standard input";
  return std::filesystem::path(args_[i]).filename().string();
}

std::optional<LoadedModule> Playlist::load(size_t i, std::string& error,
                                           std::vector<songnotation::Diagnostic>* compileFaults) {
  if (args_[i] != kStdin) return loadModuleFile(args_[i], error, compileFaults);
  if (!standardInputRead_) {
    // Set before the attempt, so that a failure is kept too: a pipe's bytes cannot be read again.
    standardInputRead_ = true;
    if (isatty(STDIN_FILENO)) {
      standardInputError_ = "standard input: it is a terminal; pipe a module in (fmplay - < FILE)";
    } else {
      standardInput_ = loadModuleStream(STDIN_FILENO, displayName(i), standardInputError_,
                                        &standardInputFaults_);
    }
  }
  if (!standardInput_) {
    error = standardInputError_;
    if (compileFaults) *compileFaults = standardInputFaults_;
  }
  // Returns a copy, so the kept module still serves another "-" in the list.
  return standardInput_;
}

}  // namespace fmplay
