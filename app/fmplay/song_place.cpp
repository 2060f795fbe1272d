/*
 * Plays a module once without the card and notes when each row of each order position is first
 * played. The constructor does all the playing, so find() only searches the finished table.
 */
#include "app/fmplay/song_place.h"

#include "vpcrun/play_run.h"

namespace fmplay {
namespace {

// A first pass longer than this is looked through up to here (vpcrun::mapSong's bound).
constexpr uint64_t kLongestNs = 4ull * 3600 * 1'000'000'000;

class Recorder : public vpcrun::PlayHost {
 public:
  using Rows = std::array<std::array<uint64_t, player::kPatternRows>, player::kOrderEntries>;
  explicit Recorder(Rows& rows) : rows_(rows) {}

  Command idle(vpcrun::PlayRun& run) override {
    if (done_ || run.nextTickNs() >= kLongestNs) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onTick(const vpcrun::TickReport& r) override {
    // The run stops only at the next idle(), so the row that opens the second pass is dropped
    // here.
    if (r.passes > 0) done_ = true;  // the second pass plays nothing new
    if (done_ || !r.rowPlayed || r.orderPosition >= rows_.size()) return;
    uint64_t& at = rows_[r.orderPosition][r.row % player::kPatternRows];
    if (at == ~uint64_t{0}) at = r.timeNs;
  }

 private:
  Rows& rows_;
  bool done_ = false;
};

}  // namespace

SongPlaces::SongPlaces(std::span<const uint8_t> module) {
  // Must precede the run: the recorder writes only entries still holding this value.
  for (auto& rows : rowNs_) rows.fill(kNever);
  Recorder recorder(rowNs_);
  vpcrun::PlayRun run(module, {.card = false});
  run.run(recorder);
}

PlaceFound SongPlaces::find(SongPlace wanted) const {
  const size_t p = wanted.position < rowNs_.size() ? wanted.position : rowNs_.size() - 1;
  if (const uint64_t at = rowNs_[p][wanted.row % player::kPatternRows]; at != kNever)
    return {at, wanted};
  // Starts at p itself: if row 40 of position 5 has no time, row 0 of 5 is tried, then of 4, down
  // to 0.
  for (size_t before = p + 1; before-- > 0;)
    if (const uint64_t at = rowNs_[before][0]; at != kNever)
      return {at, {static_cast<uint8_t>(before), 0}};
  return {};
}

}  // namespace fmplay
