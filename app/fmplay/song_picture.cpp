#include "app/fmplay/song_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/fmplay/clock_text.h"

namespace fmplay {
namespace {

// A winter night: ice on dark blue, warm only where a meter peaks.
constexpr uint32_t kBackground = 0x0B1222, kPanel = 0x141E36, kMidline = 0x24304E;
constexpr uint32_t kInk = 0xE6EEFF, kDim = 0x7C8DB5, kIce = 0x8FD8FF, kMutedInk = 0x4A5570;
constexpr uint32_t kBarBack = 0x1C2844, kPlayingRow = 0x24365E, kLoopMark = 0xFFFFFF;

using L = SongLayout;

uint32_t meterColour(int segment) {
  return segment < 10 ? 0x5FC8FF : segment < 13 ? 0xE6F6FF : 0xFFB060;
}

// A channel's values reach 16,336 in magnitude, but a song's parts seldom pass a quarter of
// that: the panel's edge is a quarter of the loudest for every channel (louder clips there),
// one gain for all, so that loud and quiet parts look it.
constexpr float kGain = 4.0f;

void drawScope(Canvas& to, const Box& b, std::span<const float> points, bool muted) {
  to.box(b.x, b.y + b.h / 2, b.w, 1, kMidline);
  if (points.empty()) return;
  const int half = b.h / 2 - 3;
  const uint32_t ink = muted ? kMutedInk : kIce;
  int previous = -1;
  for (int x = 0; x < b.w - 1; ++x) {
    const size_t i = points.size() * static_cast<size_t>(x) / static_cast<size_t>(b.w - 1);
    const float v = std::clamp(points[i] * kGain, -1.0f, 1.0f);
    const int y = b.y + b.h / 2 - static_cast<int>(std::lround(v * static_cast<float>(half)));
    const int from = previous < 0 ? y : std::min(previous, y);
    const int until = previous < 0 ? y : std::max(previous, y);
    // Two dots thick: a line of one does not survive the chroma of a yuv420p file.
    to.box(b.x + x, from - 1, 2, until - from + 2, ink);
    previous = y;
  }
}

// The player's meter of what the channel plays, heard or not: a muted one is dimmed.
void drawMeter(Canvas& to, const Box& b, uint8_t level, bool muted) {
  const int lit = level == 0xFF ? 0 : std::min<int>(level, 15);
  const int step = b.w / 15;
  for (int s = 0; s < 15; ++s)
    to.box(b.x + s * step, b.y, step - 2, b.h,
           s >= lit ? kBarBack
           : muted  ? kMutedInk
                    : meterColour(s));
}

}  // namespace

SongPicture::SongPicture(const std::string& title, const std::string& about)
    : background_(L::kWidth, L::kHeight) {
  Canvas& c = background_;
  c.fill(kBackground);
  c.text(L::title.x, L::title.y, title, 4, kInk, L::title.w);
  c.text(L::about.x, L::about.y, about, 2, kDim, L::about.w);
  c.box(L::progress.x, L::progress.y, L::progress.w, L::progress.h, kBarBack);
  for (int ch = 0; ch < player::kChannels; ++ch) {
    const Box s = L::scope(ch);
    c.box(s.x, s.y, s.w, s.h, kPanel);
    c.text(L::head(ch).x, L::head(ch).y, std::to_string(ch), 2, kInk);
  }
}

void SongPicture::draw(const SongFrame& f, Canvas& to) const {
  to.copy(background_);
  const std::string time = formatClock(f.inPassNs) + " / " + formatClock(f.passNs);
  to.text(L::time.x, L::time.y, time, 4, kInk, L::time.w);
  to.text(L::pass.x, L::pass.y, "pass " + std::to_string(f.pass), 2, kDim, L::pass.w);
  if (f.fading) to.text(L::state.x, L::state.y, "fading out", 2, kDim, L::state.w);

  const Box& p = L::progress;
  if (f.passNs) {
    const int filled = static_cast<int>(static_cast<double>(p.w) *
                                        static_cast<double>(std::min(f.inPassNs, f.passNs)) /
                                        static_cast<double>(f.passNs));
    to.box(p.x, p.y, filled, p.h, kIce);
    if (f.loopNs && f.loopNs < f.passNs)
      to.box(p.x + static_cast<int>(static_cast<double>(p.w) * static_cast<double>(f.loopNs) /
                                    static_cast<double>(f.passNs)),
             p.y - 6, 3, p.h + 12, kLoopMark);
  }

  for (int ch = 0; ch < player::kChannels; ++ch) {
    const bool muted = f.muted >> ch & 1;
    if (muted) to.text(L::head(ch).x + 48, L::head(ch).y, "muted", 2, kDim);
    drawScope(to, L::scope(ch), f.scopes[ch], muted);
    drawMeter(to, L::meter(ch), f.meters[ch], muted);
  }

  for (size_t i = 0; i < f.rows.size() && i < L::kTrackerRows; ++i) {
    const views::TrackerRow& row = f.rows[i];
    const Box r = L::trackerRow(static_cast<int>(i));
    if (row.playing) to.box(r.x - 8, r.y, r.w + 16, r.h, kPlayingRow);
    if (row.blank) continue;
    char number[8];
    std::snprintf(number, sizeof number, "%02d", row.row);
    to.text(r.x, r.y, number, L::kCellScale, row.playing ? kInk : kDim);
    for (int ch = 0; ch < player::kChannels; ++ch) {
      const songmodule::CellWords& cell = row.cells[ch];
      const bool muted = f.muted >> ch & 1;
      // The note bright, what it does after it quieter, an empty cell faint.
      const bool empty = cell.note == "..." && cell.effect.empty();
      const uint32_t noteInk = muted || empty ? kMutedInk : row.playing ? kInk : kIce;
      const int x = L::columnX(ch);
      const int gap = Canvas::kGlyphWidth * L::kCellScale;
      const int w = to.text(x, r.y, cell.note, L::kCellScale, noteInk, L::kColumnWidth);
      if (!cell.effect.empty())
        to.text(x + w + gap, r.y, cell.effect, L::kCellScale, muted ? kMutedInk : kDim,
                L::kColumnWidth - w - gap);
    }
  }
}

}  // namespace fmplay
