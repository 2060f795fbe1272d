// The keys on their way from a live front end to the PC. A front end's events come in
// batches, a press and its release often in one; given to the PC together, a quick tap would
// be gone before the program looks, so they wait here and go one key test apart, as keys at a
// human pace do. What waits is bounded, as the PC's own keyboard buffer is: a burst of typing
// or a held key's auto-repeat never makes a queue that the program then takes seconds to work
// through, and Esc goes to the front at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace vpcrun {

// A key as the PC's keyboard reports it: its scan code bytes at the controller's data port and
// the character the BIOS keyboard handler queues.
struct PcKey {
  uint8_t bytes[2] = {0, 0};  // scan code bytes in the order the port shows them
  uint8_t count = 0;          // 0: the PC keyboard has no such key
  uint8_t character = 0;      // 0: nothing is queued (releases, modifiers, function keys)
  bool breakRequest = false;  // Ctrl+Break
};

// The key the PC sees for Esc pressed.
PcKey escapeKey();
bool isEscapePress(const PcKey& key);

class KeyQueue {
 public:
  // As many keys as the BIOS's buffer holds: a PC drops what is typed beyond that.
  static constexpr size_t kCapacity = 15;

  // A key event. `repeat` for the auto-repeat of a held key, which is only taken when nothing
  // waits: a held key repeats as fast as the program reads. Esc's press drops everything
  // waiting before it, so that it is seen at the next key test. Returns false when the key
  // was dropped.
  bool push(const PcKey& key, bool repeat = false);
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  // The next key to give the PC; only when not empty().
  PcKey pop();

 private:
  std::deque<PcKey> keys_;
};

}  // namespace vpcrun
