/*
 * Feeds the program's keyboard from live presses and from a script clocked by data port reads,
 * both ending in press().
 */
#include "platform/vpc/keyboard.h"

#include <algorithm>

namespace vpc {

void Keyboard::press(uint8_t scanCode, uint8_t character) {
  latch_ = scanCode;
  // With 15 characters waiting the new one is dropped, yet the latch and a break request still
  // take effect.
  if (character != 0 && queue_.size() < kQueueCapacity) queue_.push_back(character);
  if (character == 0x03) breakPending_ = true;
}

void Keyboard::requestBreak() { press(0x2E, 0x03); }

void Keyboard::addScript(const std::vector<ScriptEvent>& events) {
  script_.insert(script_.end(), events.begin(), events.end());
  // Only events not yet applied are sorted; equal keyTest values keep the order they were added
  // in.
  std::stable_sort(
      script_.begin() + static_cast<std::ptrdiff_t>(nextScript_), script_.end(),
      [](const ScriptEvent& a, const ScriptEvent& b) { return a.keyTest < b.keyTest; });
}

uint8_t Keyboard::takeCharacter() {
  // The queue must not be empty here: check hasCharacter() first.
  const uint8_t c = queue_.front();
  queue_.pop_front();
  return c;
}

bool Keyboard::takeBreak() {
  const bool was = breakPending_;
  breakPending_ = false;
  return was;
}

uint8_t Keyboard::in(uint16_t port, Nanos) {
  if (port != kDataPort) return 0xFF;
  ++keyTests_;
  // Events whose read number has already passed also apply now; of several, the last scan code
  // stays in the latch.
  while (nextScript_ < script_.size() && script_[nextScript_].keyTest <= keyTests_) {
    press(script_[nextScript_].scanCode, script_[nextScript_].character);
    ++nextScript_;
  }
  return latch_;
}

}  // namespace vpc
