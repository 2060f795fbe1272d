// The program's platform calls on our virtual PC: each one reaches the running machine.
#include "platform/pc.h"
#include "platform/vpc/machine.h"

namespace pc {
namespace {
// Valid only inside Machine::run() on the same thread, since outside it there is no current
// machine to dereference.
vpc::Machine& m() { return vpc::Machine::current(); }
}  // namespace

FrameBufferPtr frameBuffer() { return m().vga().frameBuffer(); }
TextScreenPtr textScreen() { return m().vga().textScreen(); }

void setVideoMode(uint8_t mode) {
  // Due checkpoints and ticks are serviced before the mode changes, so hooks and the tick handler
  // still see the old screen.
  m().serviceCall();
  m().vga().setMode(mode);
}

void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgbTriples) {
  m().serviceCall();
  m().vga().setDac(first, count, rgbTriples);
}

void setCursorPosition(uint8_t /*page*/, uint8_t row, uint8_t column) {
  m().serviceCall();
  m().vga().setCursor(row, column);
}

uint8_t readInputStatus() { return m().readInputStatus(); }
void writeAttributeController(uint8_t byte) { m().portOut(vpc::Vga::kAttributePort, byte); }
uint8_t readScanCode() { return m().portIn(vpc::Keyboard::kDataPort); }
uint8_t readCharNoEcho() { return m().readCharNoEcho(); }

void terminateProgram(uint8_t returnCode) {
  m().serviceCall();
  // Unwinds the program's stack to Machine::run(), which returns the code; a catch-all in between
  // would stop the exit.
  throw vpc::ProgramExit{returnCode};
}

// The machine owns the record and gives the same one for a repeated handler.
TickVector makeTickVector(TickHandler handler) { return m().makeTickVector(handler); }
TickVector getTimerTickVector() {
  m().serviceCall();
  return m().tickVector();
}
void setTimerTickVector(TickVector vector) {
  m().serviceCall();
  m().setTickVector(vector);
}
// Calls the handler directly, without servicing events or moving the clock itself.
void chainTickVector(TickVector vector) { m().chainTo(vector); }

uint8_t inPort(uint16_t port) { return m().portIn(port); }
void outPort(uint16_t port, uint8_t value) { m().portOut(port, value); }

}  // namespace pc
