#include "vpcrun/show_pacer.h"

#include <algorithm>
#include <cstring>

#include "platform/vpc/vga.h"

namespace vpcrun {
namespace {

constexpr WallNs kMs = 1000000;
// Keys wait for the program's next key test, but not longer than this.
constexpr vpc::Nanos kNoKeyTestNs = 50 * kMs;
// Sound queued ahead of the device (beyond its own buffer) when the show wakes: enough for
// two of the device's callbacks, a present that waits for the display, and a wake that comes
// late on a busy machine.
constexpr double kQueueTargetSeconds = 0.012;
// How much further the show may run at a refresh to have a new frame to show.
constexpr WallNs kExtraForFrame = 3 * kMs;
// How far the show runs ahead of that at each wake: one display refresh, at most this.
constexpr WallNs kBurstLimitNs = 17 * kMs;

}  // namespace

ShowPacer::ShowPacer(PacedDisplay& display, SoundDevice* sound, vpc::Opl2Card* card,
                     WallNs refreshPeriod)
    : display_(display), sound_(sound), card_(card) {
  pace_.restart(0, display.wallNow());
  burstTime_ = std::min(refreshPeriod, kBurstLimitNs);
  WallNs low = 0;
  if (sound_) {
    // At least two of the device's callbacks in the queue, so a late wake never leaves it
    // short; the device's own buffer comes on top.
    target_ = std::max(static_cast<size_t>(kQueueTargetSeconds * sound_->rate()),
                       static_cast<size_t>(2 * sound_->deviceBuffer()));
    low = static_cast<WallNs>(1e9 * static_cast<double>(target_ + sound_->deviceBuffer()) /
                              sound_->rate());
  }
  setLowMark(low);
}

void ShowPacer::setLowMark(WallNs low) {
  pace_.setMarks(low, low + burstTime_ - static_cast<WallNs>(kCheckpointNs));
}

void ShowPacer::atCheckpoint(vpc::Machine& m) {
  if (sound_ && card_) {
    card_->advanceTo(m.now());
    if (!sound_->started() && sound_->queued() >= target_) sound_->start();
    if (sound_->started()) noteLatency();
  }
  // While the show is paced, frames are shown where it goes to sleep (see pace()).
  display_.service(m, display_.wallNow(), !(sound_ && !sound_->started()));
  if (!pendingKeys_.empty() && m.now() - lastKeyTest_ > kNoKeyTestNs)
    while (!pendingKeys_.empty()) deliverKey(m);
  pace(m);
}

void ShowPacer::beforeKeyTest(vpc::Machine& m, uint32_t pass) {
  lastKeyTest_ = m.now();
  if (!pendingKeys_.empty()) deliverKey(m);
  // The pass's drawing has ended: this is the newest complete frame. Only the bytes and the
  // colours are kept here; they become pixels if the frame is shown.
  const vpc::Vga& vga = m.vga();
  if (vga.mode() != 0x13) return;
  if (newFrame_) ++figures_.passesNeverShown;
  std::memcpy(frame_.indices.data(), vga.frameBuffer(), frame_.indices.size());
  for (int i = 0; i < 256; ++i) {
    const vpc::Rgb6 c = vga.displayEnabled() ? vga.dac()[i] : vpc::Rgb6{0, 0, 0};
    frame_.colours[i] = 0xFF000000u | uint32_t{vpc::dacTo8(c.r)} << 16 |
                        uint32_t{vpc::dacTo8(c.g)} << 8 | vpc::dacTo8(c.b);
  }
  frame_.pass = pass;
  newFrame_ = true;
  ++figures_.passesDrawn;
}

bool ShowPacer::waitForInput(vpc::Machine& m) {
  // DOS waits for a key: time goes on (the music plays) until one comes.
  m.advanceTo(m.now() + kCheckpointNs);
  return true;
}

void ShowPacer::pressKey(const PcKey& key, bool repeat) {
  if (endInjected_) return;
  pendingKeys_.push(key, repeat);
}

void ShowPacer::requestEnd() {
  if (endInjected_) return;
  endInjected_ = true;
  pendingKeys_.push(escapeKey());
}

// The front end's events come in batches, a press and its release often in one; given to the
// PC together, a quick tap would be gone before the program looks. So they wait here and
// reach the keyboard one key test apart, as keys at a human pace do; while the program does
// not test the keyboard (the end screen, DOS waiting) they go on at once.
void ShowPacer::deliverKey(vpc::Machine& m) {
  const PcKey key = pendingKeys_.pop();
  for (uint8_t i = 0; i < key.count; ++i)
    m.keyboard().press(key.bytes[i], i + 1 == key.count ? key.character : 0);
  if (key.breakRequest) m.keyboard().requestBreak();
}

WallNs ShowPacer::ahead(const vpc::Machine& m) const {
  return pace_.ahead(sound_, m.now(), display_.wallNow());
}

// Tops up the sound and sleeps: see the top of the header.
void ShowPacer::pace(vpc::Machine& m) {
  if (sound_ && !sound_->started()) return;
  pace_.forgiveStall(sound_, m.now(), display_.wallNow());
  // Topping up; for a due refresh a little further when there is no frame yet that has not
  // been shown (the device took less than a refresh's worth since the last one). The
  // latency bounds how much further: past that the frame shown stays one refresh longer.
  // The top-up stops at the first check past its mark, a checkpoint late at most; it aims
  // that much short.
  const WallNs a = ahead(m);
  if (!pace_.full(a)) return;
  if (presentPending_ && !newFrame_ && m.vga().mode() == 0x13 &&
      a < pace_.high() + static_cast<WallNs>(kCheckpointNs) + kExtraForFrame)
    return;
  if (presentPending_ || display_.presentDue(display_.wallNow())) {
    presentPending_ = false;
    display_.service(m, display_.wallNow(), true);
  }
  // The device is the clock: a device that takes nothing through a hundred of our sleeps
  // and half a second has stopped.
  const uint64_t playedBefore = sound_ ? sound_->played() : 0;
  const WallNs waitStart = display_.wallNow();
  for (int sleeps = 0;; ++sleeps) {
    if (sound_ && sound_->played() == playedBefore && sleeps > 100 &&
        display_.wallNow() - waitStart > 500 * kMs) {
      loseSound(m, "the audio device stopped playing");
      return;
    }
    display_.sleepUntil(
        std::min(display_.wallNow() + pace_.untilDrained(ahead(m)), display_.nextService()));
    const WallNs now = display_.wallNow();
    display_.service(m, now, false);
    if (display_.presentDue(now)) {
      presentPending_ = true;
      return;
    }
    if (pace_.drained(ahead(m))) return;
  }
}

void ShowPacer::loseSound(vpc::Machine& m, const char* why) {
  display_.soundLost(why);
  sound_ = nullptr;
  setLowMark(0);
  pace_.restart(m.now(), display_.wallNow());
}

void ShowPacer::noteLatency() {
  // The sample of this virtual moment reaches the speaker after everything before it: what
  // is held on the way, the queue, and the device's buffer.
  const double held = std::max(0.0, sound_->held());
  const double seconds = (held + sound_->unheard(display_.wallNow())) / sound_->rate();
  figures_.heldSum += held / sound_->rate();
  figures_.latencyMax = std::max(figures_.latencyMax, seconds);
  figures_.latencySum += seconds;
  ++figures_.latencyCount;
}

}  // namespace vpcrun
