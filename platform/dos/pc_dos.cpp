// The program's platform calls on a real PC under DOS: BIOS video (interrupt 0x10), the VGA's
// memory and registers, the keyboard controller's data port, DOS (interrupt 0x21) and the
// timer tick (interrupt 0x1C). Built with clang -m16; see dos/README.md.
#include "platform/dos/dos.h"
#include "platform/dos/test_hooks.h"
#include "platform/pc.h"

namespace pc {
// A handler of ours (handler set) or a vector found installed (offset:segment).
struct TickVectorRecord {
  TickHandler handler;
  uint16_t offset;
  uint16_t segment;
};
}  // namespace pc

namespace {

inline uint8_t portIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void portOut(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// No heap: a few records of each kind. The program makes one handler and finds one vector.
constexpr uint8_t kRecords = 8;
pc::TickVectorRecord g_handlers[kRecords];
pc::TickVectorRecord g_foreign[kRecords];
uint8_t g_handlerCount;
uint8_t g_foreignCount;
// The vector found at start, put back at the end if the program left ours installed.
uint16_t g_startOffset;
uint16_t g_startSegment;

constexpr uint8_t kTickInterrupt = 0x1C;
constexpr uint8_t kBreakInterrupt = 0x23;

// A vector in segment 0 would be taken for our own data segment (see DosRegs); no handler
// lives in the interrupt table's own segment.
void setVector(uint8_t interrupt, uint16_t offset, uint16_t segment) {
  DosRegs r{};
  r.ax = static_cast<uint16_t>(0x2500 | interrupt);
  r.dx = offset;
  r.ds = segment;
  dosInt21(&r);
}

void getVector(uint8_t interrupt, uint16_t& offset, uint16_t& segment) {
  DosRegs r{};
  r.ax = static_cast<uint16_t>(0x3500 | interrupt);
  dosInt21(&r);
  offset = r.bx;
  segment = r.es;
}

bool isOurThunk(uint16_t offset, uint16_t segment) {
  return segment == dosCodeSegment() && offset == nearOffset(&dosTickThunk);
}

pc::TickVector foreignRecord(uint16_t offset, uint16_t segment) {
  for (uint8_t i = 0; i < g_foreignCount; ++i)
    if (g_foreign[i].offset == offset && g_foreign[i].segment == segment) return &g_foreign[i];
  const uint8_t i = g_foreignCount < kRecords ? g_foreignCount++ : kRecords - 1;
  g_foreign[i] = {nullptr, offset, segment};
  return &g_foreign[i];
}

#if defined(PC_DOS_TEST_BUILD)
#define NOTE_SERVICE(name) dostest::atService(name)
#else
#define NOTE_SERVICE(name)
#endif

}  // namespace

namespace pc {

FrameBufferPtr frameBuffer() { return reinterpret_cast<FrameBufferPtr>(0); }
TextScreenPtr textScreen() { return reinterpret_cast<TextScreenPtr>(0); }

void setVideoMode(uint8_t mode) {
  NOTE_SERVICE(mode == 0x13 ? "mode-13" : "mode-other");
  DosRegs r{};
  r.ax = mode;  // function 0x00
  dosInt10(&r);
}

void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgbTriples) {
  NOTE_SERVICE("dac");
  DosRegs r{};
  r.ax = 0x1012;
  r.bx = first;
  r.cx = count;
  r.dx = nearOffset(rgbTriples);  // ES:DX, ES being our data segment
  dosInt10(&r);
}

void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  NOTE_SERVICE("cursor");
  DosRegs r{};
  r.ax = 0x0200;
  r.bx = static_cast<uint16_t>(page << 8);
  r.dx = static_cast<uint16_t>(row << 8 | column);
  dosInt10(&r);
}

uint8_t readInputStatus() { return portIn(0x3DA); }
void writeAttributeController(uint8_t byte) { portOut(0x3C0, byte); }

uint8_t readScanCode() {
  const uint8_t code = portIn(0x60);
#if defined(PC_DOS_TEST_BUILD)
  return dostest::atKeyTest(code);
#else
  return code;
#endif
}

uint8_t readCharNoEcho() {
  NOTE_SERVICE("read-char");
  return dosReadChar();
}

void terminateProgram(uint8_t returnCode) {
  // Never leave the machine with our tick handler on the vector: the next tick after the
  // program's memory is reused would run whatever lies there.
  uint16_t offset, segment;
  getVector(kTickInterrupt, offset, segment);
  if (isOurThunk(offset, segment)) setVector(kTickInterrupt, g_startOffset, g_startSegment);
#if defined(PC_DOS_TEST_BUILD)
  dostest::atEnd(returnCode);
#endif
  DosRegs r{};
  r.ax = static_cast<uint16_t>(0x4C00 | returnCode);
  dosInt21(&r);
  for (;;) {
  }
}

TickVector makeTickVector(TickHandler handler) {
  for (uint8_t i = 0; i < g_handlerCount; ++i)
    if (g_handlers[i].handler == handler) return &g_handlers[i];
  const uint8_t i = g_handlerCount < kRecords ? g_handlerCount++ : kRecords - 1;
  g_handlers[i] = {handler, 0, 0};
  return &g_handlers[i];
}

TickVector getTimerTickVector() {
  uint16_t offset, segment;
  getVector(kTickInterrupt, offset, segment);
  if (isOurThunk(offset, segment)) return makeTickVector(dosTickHandler);
  return foreignRecord(offset, segment);
}

void setTimerTickVector(TickVector vector) {
  NOTE_SERVICE("set-tick-vector");
  if (!vector) return;
  if (vector->handler) {
    // One store switches between handlers of ours; the vector itself changes only when it
    // was not ours yet.
    dosTickHandler = vector->handler;
    uint16_t offset, segment;
    getVector(kTickInterrupt, offset, segment);
    if (!isOurThunk(offset, segment))
      setVector(kTickInterrupt, nearOffset(&dosTickThunk), dosCodeSegment());
  } else {
    setVector(kTickInterrupt, vector->offset, vector->segment);
  }
}

void chainTickVector(TickVector vector) {
  if (!vector) return;
  if (vector->handler) {
    vector->handler();
  } else {
    dosSetChainTarget(vector->offset, vector->segment);
    dosTickChain = 1;
  }
}

uint8_t inPort(uint16_t port) { return portIn(port); }
void outPort(uint16_t port, uint8_t value) {
#if defined(PC_DOS_TEST_BUILD)
  dostest::atOutPort(port, value);
#endif
  portOut(port, value);
}

}  // namespace pc

extern "C" void dosStart() {
  dosLoadVideoSegments();
  // Ctrl+C and Ctrl+Break never end the program from inside DOS (see dosReadChar). DOS puts
  // back the previous break vector itself when the program ends.
  setVector(kBreakInterrupt, nearOffset(&dosBreakThunk), dosCodeSegment());
  getVector(kTickInterrupt, g_startOffset, g_startSegment);
#if defined(PC_DOS_TEST_BUILD)
  dostest::atStart();
#endif
  dosProgram();
}
