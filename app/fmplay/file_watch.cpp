/*
 * Compares each stat with the state last reported and, if they differ, with the one the previous
 * look found.
 */
#include "app/fmplay/file_watch.h"

namespace fmplay {

FileWatch::FileWatch(std::string path) : path_(std::move(path)), seen_(stamp()) {}

FileWatch::Stamp FileWatch::stamp() const {
  struct stat st {};
  // Any failure of stat counts as the file being gone, not only a missing name.
  if (::stat(path_.c_str(), &st) != 0) return {};
  const auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
  return {true, st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

FileWatch::Event FileWatch::look(Clock::time_point now) {
  if (now - lastLook_ < kEvery) return Event::kNone;
  lastLook_ = now;
  const Stamp s = stamp();
  if (s == seen_) {
    pending_ = false;
    return Event::kNone;
  }
  if (!s.exists) {
    seen_ = s;
    pending_ = false;
    return Event::kGone;
  }
  // With size 5 seen, looks that find 10, 20, 20 give kNone, kNone, kSaved.
  if (pending_ && s == changing_) {
    seen_ = s;
    pending_ = false;
    return Event::kSaved;
  }
  changing_ = s;
  pending_ = true;
  return Event::kNone;
}

}  // namespace fmplay
