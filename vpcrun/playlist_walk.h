// Where live play goes through a playlist of files as the user moves through it (the next, the
// previous file, a stop), skipping the files that cannot be played.
#pragma once

#include <cstddef>
#include <optional>

namespace vpcrun {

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

}  // namespace vpcrun
