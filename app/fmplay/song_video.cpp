#include "app/fmplay/song_video.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/vpc/opl2_card.h"

namespace fmplay {
namespace {

// Each channel's values kept for its scope: a window and the card's largest block.
constexpr size_t kHistory = 16384;
constexpr size_t kBlock = 4096;
// A scope shows about 20 ms: two periods of the lowest notes a song usually plays.
constexpr size_t kScopeSamples = 1024;

}  // namespace

SongVideo::SongVideo(const std::string& writePath, const SongVideoSetup& setup)
    : setup_(setup),
      writer_(writePath, video::Format{setup.container, SongLayout::kWidth, SongLayout::kHeight,
                                       kSongVideoRate, static_cast<int>(opl2::kSampleRate)}),
      picture_(setup.title, setup.about),
      canvas_(SongLayout::kWidth, SongLayout::kHeight),
      at_(vpc::Opl2Card::sampleAtOrAfter(setup.startNs)) {
  for (auto& h : history_) h.assign(kHistory, 0);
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
    for (int c = 0; c < player::kChannels; ++c)
      for (size_t i = 0; i < n; ++i) history_[c][(at_ + i) % kHistory] = channels[c][done + i];
    at_ += n;
    done += n;
    while (writer_.ok() && vpc::Opl2Card::sampleAtOrAfter(frameNs(writer_.frames())) < at_) emit();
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
  // The samples up to the frame's time (those before the export's start are silence).
  const uint64_t end = std::min(vpc::Opl2Card::sampleAtOrAfter(t), at_);
  for (int c = 0; c < player::kChannels; ++c) {
    window_[c].resize(kScopeSamples);
    for (size_t i = 0; i < kScopeSamples; ++i)
      window_[c][i] = history_[c][(end + kHistory - kScopeSamples + i) % kHistory];
    f.scopes[c] = window_[c];
  }
  // The rows around the one playing, in its pattern.
  const int playing = tick_.row;
  for (int i = 0; i < SongLayout::kTrackerRows; ++i) {
    const int row = playing - SongLayout::kTrackerRows / 2 + i;
    if (row < 0 || row >= static_cast<int>(player::kPatternRows)) continue;
    if (row == playing) f.playingRow = static_cast<int>(f.rows.size());
    TrackerLine line;
    line.row = row;
    f.rows.push_back(std::move(line));
  }
  picture_.draw(f, canvas_);
  writer_.addFrame(canvas_.pixels());
  if (setup_.progress && writer_.frames() % 60 == 0) {
    const uint64_t s = writer_.frames() / 60;
    std::fprintf(stderr, "\rfmplay: video %llu:%02llu, %llu frames",
                 static_cast<unsigned long long>(s / 60), static_cast<unsigned long long>(s % 60),
                 static_cast<unsigned long long>(writer_.frames()));
    std::fflush(stderr);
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
  if (setup_.progress) std::fputs("\r\033[K", stderr);
  return writer_.finish();
}

}  // namespace fmplay
