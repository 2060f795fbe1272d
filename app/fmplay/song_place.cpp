#include "app/fmplay/song_place.h"

#include <optional>

#include "vpcrun/play_run.h"

namespace fmplay {
namespace {

// A first pass longer than this is looked through up to here (vpcrun::mapSong's bound).
constexpr uint64_t kLongestNs = 4ull * 3600 * 1'000'000'000;

class Finder : public vpcrun::PlayHost {
 public:
  explicit Finder(SongPlace wanted) : wanted_(wanted) {}

  Command idle(vpcrun::PlayRun& run) override {
    if (done_ || run.nextTickNs() >= kLongestNs) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onTick(const vpcrun::TickReport& r) override {
    if (r.passes > 0) done_ = true;  // the second pass plays nothing new
    if (done_ || !r.rowPlayed) return;
    if (r.orderPosition == wanted_.position && r.row == wanted_.row) {
      exact_ = {r.timeNs, wanted_};
      done_ = true;
    } else if (r.enteredPosition && r.orderPosition == wanted_.position) {
      sameStart_ = {r.timeNs, {r.orderPosition, 0}};
    } else if (r.enteredPosition && r.orderPosition < wanted_.position &&
               (!before_ || r.orderPosition > before_->place.position)) {
      before_ = {r.timeNs, {r.orderPosition, 0}};
    }
  }
  PlaceFound found() const {
    if (exact_) return *exact_;
    if (sameStart_) return *sameStart_;
    if (before_) return *before_;
    return {};
  }

 private:
  SongPlace wanted_;
  bool done_ = false;
  std::optional<PlaceFound> exact_, sameStart_, before_;
};

}  // namespace

PlaceFound findPlace(std::span<const uint8_t> module, SongPlace wanted) {
  Finder finder(wanted);
  vpcrun::PlayRun run(module, {.card = false});
  run.run(finder);
  return finder.found();
}

}  // namespace fmplay
