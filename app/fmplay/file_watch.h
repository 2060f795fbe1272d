// Whether a file has been saved, by looking at it a few times a second: its identity (device
// and inode), size and times. An editor that writes the file in place changes its size or
// modification time; one that writes a new file and renames it over the old one (an atomic
// save) puts another inode at the name; either is seen, and a stat costs microseconds, so no
// notification service of the OS is needed.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace fmplay {

class FileWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How often the file is looked at: a save is taken within two looks of its end.
  static constexpr auto kEvery = std::chrono::milliseconds(100);

  // The file as it is now counts as seen.
  explicit FileWatch(std::string path);

  enum class Event { kNone, kSaved, kGone };
  // kSaved once the file differs from what was seen and has stayed the same from one look to
  // the next (a save written in several steps is taken when it is complete); kGone once when
  // it is no longer there (and kSaved when it is back). Looks only when kEvery has passed
  // since the last look, so it may be called as often as wished.
  Event look(Clock::time_point now = Clock::now());

 private:
  struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long modifiedNs = 0, changedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp() const;

  std::string path_;
  Stamp seen_;
  Stamp changing_;  // a change seen at the last look, not yet taken
  bool pending_ = false;
  Clock::time_point lastLook_{};
};

}  // namespace fmplay
