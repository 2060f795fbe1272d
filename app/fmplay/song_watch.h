// --watch: the file that plays, read again (notation compiled anew) each time it is saved, so
// that a composer hears each change as soon as the editor has written it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/fmplay/file_watch.h"
#include "app/fmplay/playlist.h"

namespace fmplay {

class SongWatch {
 public:
  // File `file` of `list`, as it is now.
  SongWatch(Playlist& list, size_t file);

  struct Change {
    std::optional<LoadedModule> module;  // a new version that loads
    std::string notice;  // the display's one line on it: a fault, the file gone, no change
    std::vector<songnotation::Diagnostic> faults;  // every fault of a compile, as songc has them
  };
  // What has become of the file, when anything has since the last call; `playing` is the module
  // heard now (a save that gives the same module changes nothing). Cheap between looks at the
  // file (FileWatch::kEvery).
  std::optional<Change> poll(std::span<const uint8_t> playing);

 private:
  Change loaded(const std::string& name, std::span<const uint8_t> playing);

  Playlist& list_;
  size_t file_;
  FileWatch watch_;
};

}  // namespace fmplay
