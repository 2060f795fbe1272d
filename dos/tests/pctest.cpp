// PCTEST.EXE: every operation of platform/pc.h on the DOS platform, run in DOSBox by
// run_pctest.sh. Writes one line per check to PCTEST.TXT and ends with return code 7 when
// every check held (8 when one failed). Standard input must give the character 'x'.
#include "platform/dos/dos.h"
#include "platform/dos/text_log.h"
#include "platform/pc.h"

namespace {

dos::TextLog<2048> g_log;
bool g_failed;

void check(const char* name, bool ok, uint32_t seen) {
  g_log.put(ok ? "ok " : "FAIL ");
  g_log.put(name);
  g_log.put(" ");
  g_log.putDecimal(seen);
  g_log.put("\n");
  if (!ok) g_failed = true;
}

void writeLog() {
  static const char kName[] = "PCTEST.TXT";
  DosRegs r{};
  r.ax = 0x3C00;
  r.dx = nearOffset(kName);
  dosInt21(&r);
  const uint16_t handle = r.ax;
  r = DosRegs{};
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = g_log.length;
  r.dx = nearOffset(g_log.text);
  dosInt21(&r);
  r = DosRegs{};
  r.ax = 0x3E00;
  r.bx = handle;
  dosInt21(&r);
}

uint32_t biosTicks() {
  DosRegs r{};
  dosInt1A(&r);  // function 0x00: CX:DX ticks since midnight
  return static_cast<uint32_t>(r.cx) << 16 | r.dx;
}

void waitTicks(uint32_t n) {
  uint32_t t = biosTicks();
  while (biosTicks() == t) {
  }
  t = biosTicks();
  while (biosTicks() - t < n) {
  }
}

// A tick handler that is not ours: counts in its code segment and returns from the interrupt.
extern "C" void pctestForeignTick();
extern "C" uint16_t pctestForeignCount;
asm(R"(
        .text
        .globl  pctestForeignTick, pctestForeignCount
pctestForeignTick:
        incw    %cs:pctestForeignCount
        iret
pctestForeignCount:
        .word   0
)");

// Holds patterns in every general register and in ES, FS and GS (and the direction flag set)
// while it counts ECX down from `loops`, then returns a mask of those found changed: what a
// tick that came in between must not do.
extern "C" uint32_t pctestRegisterSoak(uint32_t loops);
asm(R"(
        .text
        .globl  pctestRegisterSoak
pctestRegisterSoak:
        pushal
        pushw   %es
        pushw   %fs
        pushw   %gs
        movl    38+4(%esp), %ecx
        movw    $0x1111, %ax
        movw    %ax, %es
        movw    $0x2222, %ax
        movw    %ax, %fs
        movw    $0x3333, %ax
        movw    %ax, %gs
        movl    $0xA1B2C3D4, %eax
        movl    $0x11223344, %ebx
        movl    $0x55667788, %edx
        movl    $0x99AABBCC, %esi
        movl    $0xDDEEFF00, %edi
        movl    $0x0F1E2D3C, %ebp
        std
1:      decl    %ecx
        jnz     1b
        pushf
        cld
        xorl    %ecx, %ecx
        cmpl    $0xA1B2C3D4, %eax
        je      2f
        orl     $1, %ecx
2:      cmpl    $0x11223344, %ebx
        je      3f
        orl     $2, %ecx
3:      cmpl    $0x55667788, %edx
        je      4f
        orl     $4, %ecx
4:      cmpl    $0x99AABBCC, %esi
        je      5f
        orl     $8, %ecx
5:      cmpl    $0xDDEEFF00, %edi
        je      6f
        orl     $16, %ecx
6:      cmpl    $0x0F1E2D3C, %ebp
        je      7f
        orl     $32, %ecx
7:      movw    %es, %ax
        cmpw    $0x1111, %ax
        je      8f
        orl     $64, %ecx
8:      movw    %fs, %ax
        cmpw    $0x2222, %ax
        je      9f
        orl     $128, %ecx
9:      movw    %gs, %ax
        cmpw    $0x3333, %ax
        je      10f
        orl     $256, %ecx
10:     popw    %ax
        testw   $0x0400, %ax
        jnz     11f
        orl     $512, %ecx
11:     movl    %ecx, 28+6(%esp)        # EAX's place in the pushal frame
        popw    %gs
        popw    %fs
        popw    %es
        popal
        retl
)");

uint16_t foreignCount() {
  uint16_t n;
  dosFarCopy(dosCodeSegment(), nearOffset(&pctestForeignCount), &n, 2);
  return n;
}

volatile uint32_t g_countA, g_countB, g_countC, g_countD;
pc::TickVector g_foreignVector;
pc::TickVector g_original, g_b;

void handlerA() { g_countA = g_countA + 1; }
void handlerB() { g_countB = g_countB + 1; }
// Works on its own stack and with our segments, whatever it interrupted.
void handlerC() {
  volatile uint8_t scratch[64];
  for (uint8_t i = 0; i < 64; ++i) scratch[i] = i;
  g_countC = g_countC + (scratch[63] == 63);
  pc::frameBuffer()[0] = 0;  // FS is loaded for the handler
  pc::chainTickVector(g_original);
}
void handlerChainsToForeign() {
  g_countD = g_countD + 1;
  pc::chainTickVector(g_foreignVector);
}
void handlerChainsToOurs() {
  g_countA = g_countA + 1;
  pc::chainTickVector(g_b);
}

void testTickVector() {
  g_original = pc::getTimerTickVector();
  check("original vector is a record", g_original != nullptr, 0);
  const pc::TickVector a = pc::makeTickVector(&handlerA);
  check("makeTickVector is stable", pc::makeTickVector(&handlerA) == a, 0);
  pc::setTimerTickVector(a);
  check("get gives the installed handler", pc::getTimerTickVector() == a, 0);
  waitTicks(10);
  pc::setTimerTickVector(g_original);
  // waitTicks(10) sees 11 ticks: the one it waits for first, then ten.
  check("handler ran once per tick (11 expected)", g_countA >= 10 && g_countA <= 12, g_countA);
  check("vector put back", pc::getTimerTickVector() == g_original, 0);
  const uint32_t after = g_countA;
  waitTicks(3);
  check("handler removed", g_countA == after, g_countA - after);

  // Chaining to the vector found at start: the BIOS tick count still runs (waitTicks ends).
  pc::setTimerTickVector(pc::makeTickVector(&handlerC));
  waitTicks(5);
  pc::setTimerTickVector(g_original);
  check("chaining handler ran (6 expected)", g_countC >= 5 && g_countC <= 7, g_countC);

  // The interrupted code finds everything as it left it, with our handler and with a
  // chaining one.
  g_countA = 0;
  pc::setTimerTickVector(a);
  const uint32_t changedOurs = pctestRegisterSoak(20000000);
  pc::setTimerTickVector(g_original);
  check("registers kept across ticks (mask of changed ones)", changedOurs == 0 && g_countA >= 2,
        changedOurs);
  check("ticks during the register test", g_countA >= 2, g_countA);

  // Chaining to a vector that is not ours jumps there with the interrupt as it came.
  DosRegs r{};
  r.ax = 0x251C;
  r.dx = nearOffset(&pctestForeignTick);
  r.ds = dosCodeSegment();
  dosInt21(&r);
  g_foreignVector = pc::getTimerTickVector();
  check("a vector not ours is a record of its own",
        g_foreignVector != g_original && g_foreignVector != nullptr, 0);
  const uint16_t before = foreignCount();
  pc::setTimerTickVector(pc::makeTickVector(&handlerChainsToForeign));
  waitTicks(5);
  pc::setTimerTickVector(g_foreignVector);
  check("put back a vector not ours", pc::getTimerTickVector() == g_foreignVector, 0);
  const uint16_t chained = static_cast<uint16_t>(foreignCount() - before);
  check("chained to a vector not ours on every tick",
        chained == g_countD && g_countD >= 5 && g_countD <= 7, chained);
  pc::setTimerTickVector(g_original);

  // Chaining to a handler of ours calls it.
  g_b = pc::makeTickVector(&handlerB);
  g_countA = 0;
  pc::setTimerTickVector(pc::makeTickVector(&handlerChainsToOurs));
  waitTicks(5);
  pc::setTimerTickVector(g_original);
  check("chained to our own handler", g_countB == g_countA && g_countA >= 4, g_countB);
}

void testGraphics() {
  pc::setVideoMode(0x13);
  const pc::FrameBufferPtr fb = pc::frameBuffer();
  uint32_t nonZero = 0;
  for (uint16_t i = 0; i < pc::kFrameBufferBytes; ++i) nonZero += fb[i] != 0;
  check("mode 0x13 frame buffer cleared", nonZero == 0, nonZero);
  for (uint16_t i = 0; i < pc::kFrameBufferBytes; ++i) fb[i] = static_cast<uint8_t>(i % 251);
  uint32_t wrong = 0;
  for (uint16_t i = 0; i < pc::kFrameBufferBytes; ++i)
    wrong += fb[i] != static_cast<uint8_t>(i % 251);
  check("frame buffer holds what was drawn", wrong == 0, wrong);

  static uint8_t palette[768];
  for (uint16_t i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i & 63);
    palette[3 * i + 1] = static_cast<uint8_t>((i >> 2) & 63);
    palette[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  pc::setDacBlock(0, 256, palette);
  uint32_t dacWrong = 0;
  for (uint16_t i = 0; i < 256; i += 17) {
    pc::outPort(0x3C7, static_cast<uint8_t>(i));
    for (int c = 0; c < 3; ++c) dacWrong += pc::inPort(0x3C9) != palette[3 * i + c];
  }
  check("DAC block set (read back through ports 0x3C7/0x3C9)", dacWrong == 0, dacWrong);

  // The retrace: bit 3 rises about 70 times a second in this mode; bit 0 far more often.
  uint32_t t = biosTicks();
  while (biosTicks() == t) {
  }
  t = biosTicks();
  uint32_t retraces = 0, blanks = 0;
  uint8_t last = pc::readInputStatus();
  while (biosTicks() - t < 18) {
    const uint8_t s = pc::readInputStatus();
    retraces += (s & pc::kStatusRetrace) && !(last & pc::kStatusRetrace);
    blanks += (s & pc::kStatusBlanked) && !(last & pc::kStatusBlanked);
    last = s;
  }
  check("retraces in 18 ticks (69.3 expected)", retraces >= 67 && retraces <= 71, retraces);
  check("blanking intervals in 18 ticks", blanks > 1000, blanks);

  // Palette register 0 through the attribute controller, read back at port 0x3C1.
  pc::readInputStatus();
  pc::writeAttributeController(0x00);
  pc::writeAttributeController(0x05);
  pc::writeAttributeController(0x20);
  pc::readInputStatus();
  pc::outPort(0x3C0, 0x20);
  const uint8_t reg0 = pc::inPort(0x3C1);
  check("attribute palette register 0 written", reg0 == 0x05, reg0);
  pc::readInputStatus();
  pc::writeAttributeController(0x00);
  pc::writeAttributeController(0x00);
  pc::writeAttributeController(0x20);

  const uint8_t scan = pc::readScanCode();
  check("keyboard port read", true, scan);
}

void testText() {
  pc::setVideoMode(0x03);
  const pc::TextScreenPtr ts = pc::textScreen();
  uint32_t notBlank = 0;
  for (uint16_t i = 0; i < pc::kTextScreenBytes; i += 2)
    notBlank += ts[i] != ' ' || ts[i + 1] != 0x07;
  check("mode 0x03 text screen cleared", notBlank == 0, notBlank);
  static const char kText[] = "PCTEST";
  for (uint16_t i = 0; kText[i]; ++i) {
    ts[2 * i] = static_cast<uint8_t>(kText[i]);
    ts[2 * i + 1] = 0x0E;
  }
  pc::setCursorPosition(0, 5, 7);
  DosRegs r{};
  r.ax = 0x0300;
  dosInt10(&r);
  check("cursor placed", r.dx == (5 << 8 | 7), r.dx);
}

void testDos() {
  const uint8_t c = pc::readCharNoEcho();
  check("character from standard input", c == 'x', c);
  volatile uint32_t canary = 0x12345678;
  const uint8_t b = dosReadCharBreakProbe();
  check("break during the read ends it with Ctrl+C", b == 3 && canary == 0x12345678, b);
}

// The chip's timer test at one port, as the player's detection makes it (with a fixed pause
// in place of the frame wait).
bool oplAnswers(uint16_t port) {
  auto write = [port](uint8_t reg, uint8_t value) {
    pc::outPort(port, reg);
    for (int i = 0; i < 6; ++i) pc::inPort(port);
    pc::outPort(port + 1, value);
    for (int i = 0; i < 35; ++i) pc::inPort(port);
  };
  write(0x04, 0x60);
  write(0x04, 0x80);
  const uint8_t first = pc::inPort(port) & 0xE0;
  write(0x02, 0xFF);
  write(0x04, 0x21);
  for (int i = 0; i < 400; ++i) pc::inPort(port);
  const uint8_t second = pc::inPort(port) & 0xE0;
  write(0x04, 0x60);
  write(0x04, 0x80);
  return first == 0x00 && second == 0xC0;
}

void testOpl() {
  static const uint16_t kCandidates[] = {0x218, 0x228, 0x238, 0x248, 0x258, 0x268, 0x288, 0x388};
  uint16_t answered = 0;
  for (uint8_t i = 0; i < 8; ++i)
    answered |= static_cast<uint16_t>(oplAnswers(kCandidates[i]) << i);
  check("OPL2 answers at 0x388 and at no other candidate (bit mask)", answered == 0x80, answered);
}

}  // namespace

void dosProgram() {
  testOpl();
  testTickVector();
  testGraphics();
  testText();
  testDos();
  writeLog();
  pc::terminateProgram(g_failed ? 8 : 7);
}
