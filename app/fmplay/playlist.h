// The modules named on the command line, in the order given, loaded one at a time when play
// comes to them. "-" stands for a module read from standard input (once: it is kept).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/fmplay/module_loader.h"

namespace fmplay {

class Playlist {
 public:
  explicit Playlist(std::vector<std::string> args) : args_(std::move(args)) {}

  size_t size() const { return args_.size(); }
  bool readsStandardInput() const;
  // What the user sees for file `i`: its file name, or "standard input" (not escaped).
  std::string displayName(size_t i) const;
  // Reads and checks file `i`; on a fault `error` is "<file>: <fault>".
  std::optional<LoadedModule> load(size_t i, std::string& error);

 private:
  std::vector<std::string> args_;
  bool standardInputRead_ = false;
  std::optional<LoadedModule> standardInput_;
  std::string standardInputError_;
};

// How a file's play ended: of itself (or at its limit), or by the user's key.
enum class TrackEnd { kDone, kNext, kPrevious, kQuit };

// Where play goes through a playlist of `files` files: from the first, on after each file as
// it ended; a file that cannot be played is skipped in the direction the user went (back
// past the first, it turns forward), and when none of the files can be played the walk ends.
class PlaylistWalk {
 public:
  explicit PlaylistWalk(size_t files) : files_(files) {}

  // The file to play now, or nothing at the end.
  std::optional<size_t> current() const {
    return at_ < files_ ? std::optional<size_t>(at_) : std::nullopt;
  }
  // The current file was played and ended so.
  void played(TrackEnd end);
  // The current file cannot be played.
  void refused();

 private:
  size_t files_;
  size_t at_ = 0;
  bool backwards_ = false;
  size_t refusedInARow_ = 0;
};

}  // namespace fmplay
