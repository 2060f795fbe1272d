#include "app/fmplay/song_watch.h"

#include <algorithm>

namespace fmplay {

SongWatch::SongWatch(Playlist& list, size_t file)
    : list_(list), file_(file), watch_(list.argument(file)) {}

std::optional<SongWatch::Change> SongWatch::poll(std::span<const uint8_t> playing) {
  const std::string name = list_.displayName(file_);
  switch (watch_.look()) {
    case FileWatch::Event::kNone: return std::nullopt;
    case FileWatch::Event::kGone: break;
    case FileWatch::Event::kSaved: return loaded(name, playing);
  }
  Change c;
  c.notice = name + ": gone; the last good version plays on";
  return c;
}

SongWatch::Change SongWatch::loaded(const std::string& name, std::span<const uint8_t> playing) {
  Change c;
  std::string error;
  // A song plays: the compiler's warnings wait for its end (module_loader.h).
  c.module = list_.load(file_, error, &c.faults, Warnings::kLater);
  if (!c.module) {
    c.notice = error;
  } else if (std::ranges::equal(c.module->bytes, playing)) {
    c.module.reset();
    c.notice = name + ": saved, and the song is the same";
  }
  return c;
}

}  // namespace fmplay
