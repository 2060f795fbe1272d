#include "platform/dos/test_hooks.h"

#include "platform/dos/dos.h"
#include "platform/dos/text_log.h"
#include "platform/pc.h"

#if defined(PC_DOS_TEST_BUILD)

namespace dostest {
namespace {

inline uint8_t in8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
inline void out8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

constexpr uint8_t kMaxDumps = 8;

uint32_t g_escPass;
uint32_t g_dumpPass[kMaxDumps];
uint32_t g_dumpSum[kMaxDumps];
uint32_t g_dumpTime[kMaxDumps];
uint8_t g_dumps;
uint32_t g_keyTests;
uint32_t g_firstKeyTestTime;
uint32_t g_startTicks;
uint16_t g_startCount;
uint8_t g_port61;
constexpr uint8_t kMaxEvents = 16;
const char* g_eventName[kMaxEvents];
uint32_t g_eventTime[kMaxEvents];
uint8_t g_events;
bool g_rawFrames;  // "/r" on the command line: each dumped frame also to FRnnnnnn.RAW

// FNV-1a over the buffer's 32-bit little-endian words: a few instructions a word, so that
// taking it inside a pass does not cost the pass its retrace. dos_checksum computes the same.
template <typename Words>
uint32_t wordChecksum(Words words, uint16_t count) {
  uint32_t h = 2166136261u;
  for (uint16_t i = 0; i < count; ++i) h = (h ^ words[i]) * 16777619u;
  return h;
}

uint32_t biosTicks() {
  uint32_t t;
  dosFarCopy(0x40, 0x6C, &t, 4);
  return t;
}

uint16_t channel2Count() {
  out8(0x43, 0x80);  // latch channel 2
  const uint8_t lo = in8(0x42);
  return static_cast<uint16_t>(in8(0x42) << 8 | lo);
}

// PIT clocks (1,193,182 a second) since the start: whole ticks from the BIOS count, the part
// of a tick from channel 2, which the start set counting down in step with the ticks.
uint32_t now() {
  asm volatile("cli");
  uint32_t ticks = biosTicks() - g_startTicks;
  const uint16_t count = channel2Count();
  out8(0x20, 0x0A);  // read the interrupt request register
  const bool tickPending = (in8(0x20) & 1) != 0;
  asm volatile("sti");
  const uint16_t part = static_cast<uint16_t>(g_startCount - count);
  if (tickPending && part < 0x4000) ++ticks;  // the tick has come but is not counted yet
  return ticks * 65536u + part;
}

uint32_t g_waitTicks;  // "/w N": wait N ticks at the start, with WAIT.TXT written first
bool g_alignBeam;      // "/a": start at a tick that falls where our virtual PC's beam is at 0
uint32_t g_alignTicks, g_alignError;

// The next number of the command line; the switches between the numbers are taken on the way.
uint32_t parseNumber(const char*& p, const char* end) {
  for (;;) {
    while (p < end && *p == ' ') ++p;
    if (p + 1 >= end || p[0] != '/') break;
    const char option = static_cast<char>(p[1] | 0x20);
    p += 2;
    if (option == 'r') g_rawFrames = true;
    if (option == 'w') g_waitTicks = parseNumber(p, end);
    if (option == 'a') g_alignBeam = true;
  }
  uint32_t n = 0;
  while (p < end && *p >= '0' && *p <= '9') n = n * 10 + static_cast<uint32_t>(*p++ - '0');
  return n;
}

// The result file's text.
dos::TextLog<1024> g_result;

void writeFile(const char* name, uint16_t segment, uint16_t offset, uint16_t count) {
  DosRegs r{};
  r.ax = 0x3C00;
  r.dx = nearOffset(name);
  dosInt21(&r);
  if (r.flags & kCarryFlag) return;
  const uint16_t handle = r.ax;
  r = DosRegs{};
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = count;
  r.dx = offset;
  r.ds = segment;
  dosInt21(&r);
  r = DosRegs{};
  r.ax = 0x3E00;
  r.bx = handle;
  dosInt21(&r);
}

// Stack high-water marks: the unused part of each stack is filled at the start and found
// untouched at the end.
constexpr uint8_t kStackFill = 0xA5;
void fillStack(uint8_t* from, uint8_t* to) {
  for (uint8_t* p = from; p < to; ++p) *p = kStackFill;
}
uint32_t stackUsed(const uint8_t* bottom, const uint8_t* top) {
  const uint8_t* p = bottom;
  while (p < top && *p == kStackFill) ++p;
  return static_cast<uint32_t>(top - p);
}

void writeRawFrame(uint32_t pass) {
  char name[] = "FR000000.RAW";
  for (int i = 7; i >= 2; --i, pass /= 10) name[i] = static_cast<char>('0' + pass % 10);
  writeFile(name, 0xA000, 0, pc::kFrameBufferBytes);
}

// Our virtual PC starts with a tick period and a display frame beginning together; here the
// two run apart. With /a the start waits for the tick at which the next vertical retrace
// begins as long after it as on our virtual PC (line 412 of 449, 13.09 ms), so that ticks fall
// on the same places of the frames in both runs. Called just after a tick; times in PIT
// clocks (1,193,182 a second), frames of 800 x 449 dots at 25.175 MHz.
void alignToBeam() {
  const uint16_t atTick = channel2Count();
  while (in8(0x3DA) & 0x08) {
  }
  while (!(in8(0x3DA) & 0x08)) {
  }
  const uint16_t atRetrace = channel2Count();
  // In 1/1024 clocks: a frame is 17,024.47 clocks, a tick 65,536, the target 15,621.56.
  constexpr uint32_t kFrame = 17433055;  // 17,024.468 x 1024
  constexpr uint32_t kTick = 65536u * 1024u % kFrame;
  constexpr uint32_t kTarget = 15996478;  // 15,621.56 x 1024
  uint32_t delta = static_cast<uint32_t>(static_cast<uint16_t>(atTick - atRetrace)) * 1024u;
  // The first tick within 24 clocks (20 us) of the place, or the best of the next 150.
  uint32_t bestError = ~0u, bestK = 1;
  for (uint32_t k = 1; k <= 150 && bestError > 24u * 1024u; ++k) {
    delta = (delta + kFrame - kTick) % kFrame;  // the next tick comes kTick later in the frame
    const uint32_t error = delta > kTarget ? delta - kTarget : kTarget - delta;
    if (error < bestError) bestError = error, bestK = k;
  }
  g_alignTicks = bestK;
  g_alignError = bestError / 1024;
  const uint32_t start = biosTicks();
  while (biosTicks() - start < bestK) {
  }
}

}  // namespace

void atStart() {
  volatile uint8_t here = 0;
  fillStack(__bss_end, const_cast<uint8_t*>(&here) - 64);
  fillStack(dosTickStack, dosTickStackEnd);
  char tail[128];
  dosFarCopy(dosPspSegment, 0x80, tail, sizeof tail);
  const char* p = tail + 1;
  const char* end = tail + 1 + (tail[0] & 0x7F);
  g_escPass = parseNumber(p, end);
  while (g_dumps < kMaxDumps) {
    const uint32_t n = parseNumber(p, end);
    if (!n) break;
    g_dumpPass[g_dumps++] = n;
  }

  // A wait for the host (for instance to start a capture), announced by a file. With no
  // Esc pass the program ends after it.
  if (g_waitTicks) {
    static const char kWaitName[] = "WAIT.TXT";
    writeFile(kWaitName, 0, nearOffset(kWaitName), 0);
    const uint32_t t = biosTicks();
    while (biosTicks() - t < g_waitTicks) {
    }
  }
  if (!g_escPass && !g_waitTicks) g_escPass = 1;
  if (!g_escPass) {
    DosRegs r{};
    r.ax = 0x4C00;
    dosInt21(&r);
  }

  // Channel 2 (the speaker's, with the speaker off) as a fine clock; then start at a tick, as
  // our virtual PC's clock does.
  g_port61 = in8(0x61);
  out8(0x61, static_cast<uint8_t>((g_port61 & 0xFC) | 0x01));  // gate on, speaker off
  out8(0x43, 0xB4);                                            // channel 2, mode 2
  out8(0x42, 0);
  out8(0x42, 0);
  const uint32_t t0 = biosTicks();
  while (biosTicks() == t0) {
  }
  if (g_alignBeam) alignToBeam();
  asm volatile("cli");
  g_startTicks = biosTicks();
  g_startCount = channel2Count();
  asm volatile("sti");
}

uint8_t g_oplRegister;
uint32_t g_oplWrites, g_oplKeyOns;

void atOutPort(uint16_t port, uint8_t value) {
  if (port == 0x388) g_oplRegister = value;
  if (port != 0x389) return;
  ++g_oplWrites;
  if (g_oplRegister >= 0xB0 && g_oplRegister <= 0xB8 && (value & 0x20)) ++g_oplKeyOns;
}

void atService(const char* name) {
  if (g_events == kMaxEvents) return;
  g_eventTime[g_events] = now();
  g_eventName[g_events++] = name;
}

uint8_t atKeyTest(uint8_t portValue) {
  ++g_keyTests;
  if (g_keyTests == 1) g_firstKeyTestTime = now();
  for (uint8_t i = 0; i < g_dumps; ++i) {
    if (g_dumpPass[i] != g_keyTests) continue;
    g_dumpTime[i] = now();
    g_dumpSum[i] =
        wordChecksum(reinterpret_cast<PC_FRAMEBUFFER_SPACE const uint32_t*>(pc::frameBuffer()),
                     pc::kFrameBufferBytes / 4);
    if (g_rawFrames) writeRawFrame(g_keyTests);
  }
  if (g_keyTests >= g_escPass) return 1;
  return portValue == 1 ? 0 : portValue;
}

void atEnd(uint8_t returnCode) {
  const uint32_t endTime = now();
  const uint32_t ticks = biosTicks() - g_startTicks;
  out8(0x61, g_port61);

  const uint32_t textChecksum =
      wordChecksum(reinterpret_cast<PC_TEXTSCREEN_SPACE const uint32_t*>(pc::textScreen()),
                   pc::kTextScreenBytes / 4);
  DosRegs r{};
  r.ax = 0x0300;  // cursor of page 0
  dosInt10(&r);

  for (uint8_t i = 0; i < g_dumps; ++i) {
    g_result.put("frame ");
    g_result.putDecimal(g_dumpPass[i]);
    g_result.put(" ");
    g_result.putHex(g_dumpSum[i]);
    g_result.put("\n");
  }
  g_result.put("text ");
  g_result.putHex(textChecksum);
  g_result.put("\ncursor ");
  g_result.putDecimal(r.dx >> 8);
  g_result.put(" ");
  g_result.putDecimal(r.dx & 0xFF);
  g_result.put("\nticks ");
  g_result.putDecimal(ticks);
  g_result.put("\nreturn ");
  g_result.putDecimal(returnCode);
  g_result.put("\nkeytests ");
  g_result.putDecimal(g_keyTests);
  g_result.put("\nclock 1 ");
  g_result.putDecimal(g_firstKeyTestTime);
  for (uint8_t i = 0; i < g_dumps; ++i) {
    g_result.put("\nclock ");
    g_result.putDecimal(g_dumpPass[i]);
    g_result.put(" ");
    g_result.putDecimal(g_dumpTime[i]);
  }
  g_result.put("\nclock end ");
  g_result.putDecimal(endTime);
  if (g_alignBeam) {
    g_result.put("\naligned after ");
    g_result.putDecimal(g_alignTicks);
    g_result.put(" ticks, within ");
    g_result.putDecimal(g_alignError);
    g_result.put(" clocks");
  }
  g_result.put("\nopl-writes ");
  g_result.putDecimal(g_oplWrites);
  g_result.put(" key-ons ");
  g_result.putDecimal(g_oplKeyOns);
  g_result.put("\nstack ");
  g_result.putDecimal(stackUsed(__bss_end, _stack_top));
  g_result.put(" of ");
  g_result.putDecimal(static_cast<uint32_t>(_stack_top - __bss_end));
  g_result.put("\ntickstack ");
  g_result.putDecimal(stackUsed(dosTickStack, dosTickStackEnd));
  g_result.put(" of ");
  g_result.putDecimal(static_cast<uint32_t>(dosTickStackEnd - dosTickStack));
  for (uint8_t i = 0; i < g_events; ++i) {
    g_result.put("\nevent ");
    g_result.put(g_eventName[i]);
    g_result.put(" ");
    g_result.putDecimal(g_eventTime[i]);
  }
  g_result.put("\n");

  static const char kName[] = "RESULT.TXT";
  writeFile(kName, 0, nearOffset(g_result.text), g_result.length);
}

}  // namespace dostest

#endif
