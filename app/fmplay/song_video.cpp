#include "app/fmplay/song_video.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/fmplay/clock_text.h"
#include "platform/vpc/opl2_card.h"

namespace fmplay {
namespace {

// The channels' values go to the scopes in blocks no longer than the card's, so that every
// frame's window is still in the scopes' history when it is drawn.
constexpr size_t kBlock = 4096;

}  // namespace

SongVideo::SongVideo(const std::string& writePath, std::span<const uint8_t> module,
                     const SongVideoSetup& setup)
    : setup_(setup),
      writer_(writePath, video::Format{setup.container, SongLayout::kWidth, SongLayout::kHeight,
                                       kSongVideoRate, static_cast<int>(opl2::kSampleRate)}),
      picture_(setup.title, setup.about),
      canvas_(SongLayout::kWidth, SongLayout::kHeight),
      tracker_(module) {
  scopes_.restart(vpc::Opl2Card::sampleAtOrAfter(setup.startNs));
  for (auto& p : points_) p.resize(SongLayout::kColumnWidth);
}

SongVideo::~SongVideo() = default;

uint64_t SongVideo::frameNs(uint64_t n) const {
  return setup_.startNs + (n * 1'000'000'000 + kSongVideoRate.num - 1) / kSongVideoRate.num;
}

void SongVideo::onTick(const vpcrun::TickReport& tick) {
  // Ticks before the next frame's time only ever leave the last of them on view.
  if (upcoming_.empty() && tick.timeNs <= frameNs(writer_.frames())) tick_ = tick;
  else upcoming_.push_back(tick);
}

void SongVideo::onSamples(const int16_t* samples, size_t count) {
  writer_.addSamples(samples, count);
}

void SongVideo::onChannels(const int16_t* const* channels, size_t count) {
  for (size_t done = 0; done < count && writer_.ok();) {
    const size_t n = std::min(count - done, kBlock);
    const int16_t* part[player::kChannels];
    for (int c = 0; c < player::kChannels; ++c) part[c] = channels[c] + done;
    scopes_.feed(part, n);
    done += n;
    // A frame is drawn once the samples up to its time have come.
    while (writer_.ok() &&
           vpc::Opl2Card::sampleAtOrAfter(frameNs(writer_.frames())) < scopes_.end())
      emit();
  }
}

void SongVideo::emit() {
  const uint64_t t = frameNs(writer_.frames());
  while (!upcoming_.empty() && upcoming_.front().timeNs <= t) {
    tick_ = upcoming_.front();
    upcoming_.pop_front();
  }
  const vpcrun::SongMap& map = setup_.map;
  SongFrame f;
  f.passNs = map.passNs;
  f.loopNs = map.loopNs;
  f.inPassNs = map.passNs ? map.inPass(t) : t;
  f.pass = tick_.passes + 1;
  f.fading = tick_.fadeLevel > 0;
  f.muted = setup_.muted;
  std::copy(std::begin(tick_.meters), std::end(tick_.meters), f.meters);
  // Each scope up to the frame's time (what lies before the export's start reads as silence).
  const uint64_t heard = vpc::Opl2Card::sampleAtOrAfter(t);
  for (int c = 0; c < player::kChannels; ++c) {
    scopes_.window(c, heard, points_[c]);
    f.scopes[c] = points_[c];
  }
  constexpr int kAbove = SongLayout::kTrackerRows / 2;
  tracker_.rows(tick_.orderPosition, tick_.row, kAbove, SongLayout::kTrackerRows - 1 - kAbove,
                rows_);
  f.rows = rows_;
  picture_.draw(f, canvas_);
  writer_.addFrame(canvas_.pixels());
  if (setup_.progress && writer_.frames() % 60 == 0) {
    const uint64_t lengthNs = writer_.frames() * 1'000'000'000 / kSongVideoRate.num;
    progress_.progress("video " + formatClock(lengthNs) + ", " + std::to_string(writer_.frames()) +
                       " frames");
  }
}

bool SongVideo::finish(uint64_t endNs) {
  // Every frame that begins before the end; the last holds it.
  while (writer_.ok() && frameNs(writer_.frames()) < endNs) emit();
  const uint64_t wanted = vpc::Opl2Card::sampleAtOrAfter(frameNs(writer_.frames())) -
                          vpc::Opl2Card::sampleAtOrAfter(setup_.startNs);
  std::vector<int16_t> silence(4096);
  while (writer_.ok() && writer_.samples() < wanted)
    writer_.addSamples(silence.data(),
                       std::min<uint64_t>(silence.size(), wanted - writer_.samples()));
  if (setup_.progress) progress_.endProgress();
  return writer_.finish();
}

}  // namespace fmplay
