// The keyboard of our virtual PC as the program sees it: the controller's data port latch at
// 0x60 and the BIOS keyboard queue of characters that DOS reads from, with a break request
// (Ctrl+C) that DOS acts on at its next character read.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/vpc/port_bus.h"

namespace vpc {

class Keyboard : public PortDevice {
 public:
  static constexpr uint16_t kDataPort = 0x60;
  static constexpr size_t kQueueCapacity = 15;  // the BIOS buffer holds 15 keys

  // A key event as the platform's keyboard handler sees it: the scan code reaches the port
  // latch, the character (if not 0) joins the queue. Ctrl+C also makes a break request.
  void press(uint8_t scanCode, uint8_t character);
  void requestBreak();

  // Scripted events, applied just before the data port's read number `keyTest` (counting from
  // 1). The intro reads the port once per pass, so this is the pass number.
  struct ScriptEvent {
    uint32_t keyTest;
    uint8_t scanCode;
    uint8_t character;
  };
  void addScript(const std::vector<ScriptEvent>& events);

  uint32_t keyTests() const { return keyTests_; }
  uint8_t latch() const { return latch_; }
  const std::deque<uint8_t>& queue() const { return queue_; }

  // Used by the DOS character read.
  bool hasCharacter() const { return !queue_.empty(); }
  uint8_t takeCharacter();
  bool takeBreak();

  uint8_t in(uint16_t port, Nanos time) override;
  void out(uint16_t, uint8_t, Nanos) override {}

 private:
  std::vector<ScriptEvent> script_;
  size_t nextScript_ = 0;
  std::deque<uint8_t> queue_;
  uint8_t latch_ = 0;
  bool breakPending_ = false;
  uint32_t keyTests_ = 0;
};

}  // namespace vpc
