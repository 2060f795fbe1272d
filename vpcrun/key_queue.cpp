/*
 * Holds keys in arrival order until the PC takes them, with Esc replacing whatever waits.
 */
#include "vpcrun/key_queue.h"

#include "platform/pc.h"

namespace vpcrun {

PcKey escapeKey() {
  PcKey esc;
  esc.bytes[0] = pc::kEscScanCode;
  esc.count = 1;
  esc.character = pc::kEscCharacter;
  return esc;
}

bool isEscapePress(const PcKey& key) { return key.count == 1 && key.bytes[0] == pc::kEscScanCode; }

bool KeyQueue::push(const PcKey& key, bool repeat) {
  if (!key.count && !key.breakRequest) return false;
  if (isEscapePress(key)) {
    // Clearing first also means Esc is accepted when the queue is full.
    keys_.clear();
    keys_.push_back(key);
    return true;
  }
  if ((repeat && !keys_.empty()) || keys_.size() >= kCapacity) return false;
  keys_.push_back(key);
  return true;
}

PcKey KeyQueue::pop() {
  // front() on an empty deque is undefined, so callers check empty() first.
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace vpcrun
