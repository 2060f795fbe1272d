// --watch: the file that plays, read again (notation compiled anew) each time it is saved, so
// that a composer hears each change as soon as the editor has written it.
//
// A new version is made ready on a thread of its own while the old one plays on (the player's
// state is each thread's own): read and compiled, its compiler's warnings found, its places
// (song_place.h) and its map found, and its first pass indexed for seeks (vpcrun/seek_index.h).
// Play then goes over to it at once: a seek from the index renders a second of song at most.
// A save taken while a version is being made is read at once: a fault, or the same song, leaves
// that version to be made, and is said after it; a new good version takes its place.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/fmplay/file_watch.h"
#include "app/fmplay/playlist.h"
#include "app/fmplay/song_place.h"
#include "vpcrun/seek_index.h"
#include "vpcrun/song_map.h"

namespace fmplay {

class SongWatch {
 public:
  // File `file` of `list`, as it is now. The list is read on the watch's thread, and must not
  // be loaded from elsewhere meanwhile.
  SongWatch(Playlist& list, size_t file);
  ~SongWatch();  // a version still being made is left unfinished
  SongWatch(const SongWatch&) = delete;
  SongWatch& operator=(const SongWatch&) = delete;

  // A new version, ready to play from anywhere in its first pass.
  struct Version {
    explicit Version(LoadedModule m);
    LoadedModule module;  // with its compiler's warnings
    vpcrun::SongMap map;
    SongPlaces places;
    vpcrun::SeekIndex index;
  };

  struct Change {
    std::unique_ptr<Version> version;  // a new version that loads, made ready
    std::string notice;  // the display's one line on it: a fault, the file gone, no change
    std::vector<songnotation::Diagnostic> faults;  // every fault of a compile, as songc has them
  };
  // What has become of the file, when anything has since the last call; `playing` is the module
  // heard now (before any version has been handed on: a save that gives the same module as the
  // last one handed on, or as this, changes nothing). Cheap between looks at the file
  // (FileWatch::kEvery), and never waits for a version to be made.
  std::optional<Change> poll(std::span<const uint8_t> playing);

 private:
  void work();
  // The file as saved, when it loads and differs from `against`; else `why` says why not.
  std::optional<LoadedModule> loaded(std::span<const uint8_t> against, Change& why);
  void post(Change c);

  Playlist& list_;
  size_t file_;
  FileWatch watch_;
  std::string name_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  bool quit_ = false;
  std::optional<std::vector<uint8_t>> saved_;  // a save to read, and the song playing then
  std::deque<Change> done_;
  std::thread thread_;  // last: it begins with all the rest in place
};

}  // namespace fmplay
