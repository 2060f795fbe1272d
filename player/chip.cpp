#include "player/chip.h"

#include "platform/pc.h"
#include "player/state.h"

namespace player {
namespace {

constexpr uint8_t kAddressPauseReads = 6;  // >= 3.3 us at one bus access per microsecond
constexpr uint8_t kDataPauseReads = 28;    // >= 23 us

constexpr uint8_t kStatusFlags = 0xE0;    // IRQ, timer 1 overflow, timer 2 overflow
constexpr uint8_t kTimer1Expired = 0xC0;  // IRQ and timer 1, not timer 2

void resetTimers() {
  oplWrite(0x04, 0x60);  // both timers masked
  oplWrite(0x04, 0x80);  // flags reset
}

}  // namespace

void oplWrite(uint8_t reg, uint8_t value) {
  const uint16_t port = state.oplPort;
  pc::outPort(port, reg);
  for (uint8_t i = 0; i < kAddressPauseReads; ++i) pc::inPort(port);
  pc::outPort(static_cast<uint16_t>(port + 1), value);
  for (uint8_t i = 0; i < kDataPauseReads; ++i) pc::inPort(static_cast<uint16_t>(port + 1));
}

void waitWhileStatus(uint8_t bit, bool set) {
  // A display whose status bits never change must not hang the machine: each phase of a wait
  // gives up after this many reads. A frame lasts about 14,300 reads at one microsecond per
  // access, so a working display never comes near it.
  constexpr uint16_t kWaitReadLimit = 0xFFFF;
  for (uint16_t n = 0; n < kWaitReadLimit; ++n)
    if (((pc::readInputStatus() & bit) != 0) != set) return;
}

void waitRetraceEnd() {
  waitWhileStatus(pc::kStatusRetrace, true);
  waitWhileStatus(pc::kStatusRetrace, false);
  waitWhileStatus(pc::kStatusRetrace, true);
}

uint16_t detectOpl() {
  for (uint16_t port : candidatePorts) {
    state.oplPort = port;
    waitRetraceEnd();
    resetTimers();
    const uint8_t first = pc::inPort(port) & kStatusFlags;
    oplWrite(0x02, 0xFF);  // timer 1 preset: overflows 80 us after the start
    oplWrite(0x04, 0x21);  // timer 1 started, timer 2 masked
    waitRetraceEnd();      // about one frame, far longer than the timer needs
    const uint8_t second = pc::inPort(port) & kStatusFlags;
    resetTimers();
    if (first == 0x00 && second == kTimer1Expired) return port;
  }
  return kNoCard;
}

}  // namespace player
