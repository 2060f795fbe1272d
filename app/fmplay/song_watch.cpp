#include "app/fmplay/song_watch.h"

#include <algorithm>

#include "vpcrun/play_run.h"

namespace fmplay {
namespace {

// Indexed at a time, between looks for a newer save: about 10 ms of work.
constexpr uint64_t kIndexStepNs = 8'000'000'000;

// One step of indexing: a run that begins at the index's end, extends it and stops.
class IndexStep : public vpcrun::PlayHost {
 public:
  Command idle(vpcrun::PlayRun& run) override {
    complete = run.extendIndex(kIndexStepNs);
    return Command::kStop;
  }
  bool complete = false;
};

// Whether `index` is complete after one more step of it.
bool indexStep(std::span<const uint8_t> module, vpcrun::SeekIndex& index) {
  IndexStep step;
  vpcrun::PlayRun run(module, {.renderAudio = true, .index = &index});
  run.run(step);
  return step.complete;
}

}  // namespace

SongWatch::Version::Version(LoadedModule m)
    : module(std::move(m)), map(vpcrun::mapSong(module.bytes)), places(module.bytes) {}

SongWatch::SongWatch(Playlist& list, size_t file)
    : list_(list),
      file_(file),
      watch_(list.argument(file)),
      name_(list.displayName(file)),
      thread_([this] { work(); }) {}

SongWatch::~SongWatch() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::optional<SongWatch::Change> SongWatch::poll(std::span<const uint8_t> playing) {
  switch (watch_.look()) {
    case FileWatch::Event::kNone: break;
    case FileWatch::Event::kGone: {
      Change c;
      c.notice = name_ + ": gone; the last good version plays on";
      return c;
    }
    case FileWatch::Event::kSaved: {
      {
        const std::lock_guard lock(mutex_);
        saved_.emplace(playing.begin(), playing.end());
      }
      wake_.notify_one();
      break;
    }
  }
  const std::lock_guard lock(mutex_);
  if (done_.empty()) return std::nullopt;
  Change c = std::move(done_.front());
  done_.pop_front();
  return c;
}

void SongWatch::post(Change c) {
  const std::lock_guard lock(mutex_);
  done_.push_back(std::move(c));
}

// The watch's thread: each save read as it comes, and the newest good version made ready
// between them.
void SongWatch::work() {
  std::unique_ptr<Version> making;
  std::vector<uint8_t> last;  // the last version handed on
  // What a save taken while `making` is made says (a fault, or the same song): said once that
  // is handed on, so that the display's last word is on the file as it stands.
  std::optional<Change> saidAfter;
  for (;;) {
    std::optional<std::vector<uint8_t>> saved;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || saved_ || making; });
      if (quit_) return;
      saved.swap(saved_);
    }
    if (saved) {
      if (last.empty()) last = std::move(*saved);
      Change why;
      auto module = loaded(making ? std::span<const uint8_t>(making->module.bytes) : last, why);
      if (module) {
        making = std::make_unique<Version>(std::move(*module));
        saidAfter.reset();
      } else if (making) {
        saidAfter = std::move(why);
      } else {
        post(std::move(why));
      }
      continue;
    }
    if (!indexStep(making->module.bytes, making->index)) continue;
    last = making->module.bytes;
    Change c;
    c.version = std::move(making);
    post(std::move(c));
    if (saidAfter) post(std::move(*saidAfter));
    saidAfter.reset();
  }
}

std::optional<LoadedModule> SongWatch::loaded(std::span<const uint8_t> against, Change& why) {
  std::string error;
  auto module = list_.load(file_, error, &why.faults);
  if (!module) {
    why.notice = error;
  } else if (std::ranges::equal(module->bytes, against)) {
    why.notice = name_ + ": saved, and the song is the same";
    module.reset();
  }
  return module;
}

}  // namespace fmplay
