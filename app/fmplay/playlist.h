// The modules named on the command line, in the order given, loaded one at a time when play
// comes to them. "-" stands for a module read from standard input (once: it is kept).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/fmplay/module_loader.h"
#include "vpcrun/playlist_walk.h"

namespace fmplay {

class Playlist {
 public:
  explicit Playlist(std::vector<std::string> args) : args_(std::move(args)) {}

  size_t size() const { return args_.size(); }
  bool readsStandardInput() const;
  // What the user sees for file `i`: its file name, or "standard input" (not escaped).
  std::string displayName(size_t i) const;
  // Reads and checks file `i` (a module, or notation compiled); on a fault `error` is
  // "<file>: <fault>", and a compile's faults go to `compileFaults` too (module_loader.h).
  std::optional<LoadedModule> load(size_t i, std::string& error,
                                   std::vector<songnotation::Diagnostic>* compileFaults = nullptr);
  // The file's name as given ("-" for standard input).
  const std::string& argument(size_t i) const { return args_[i]; }

 private:
  std::vector<std::string> args_;
  bool standardInputRead_ = false;
  std::optional<LoadedModule> standardInput_;
  std::string standardInputError_;
  std::vector<songnotation::Diagnostic> standardInputFaults_;
};

// Where play goes through the playlist (the run core's rule, as the page's player walks it).
using vpcrun::PlaylistWalk;
using vpcrun::TrackEnd;

}  // namespace fmplay
