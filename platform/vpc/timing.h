// Virtual time of our PC: one clock in nanoseconds from power-on, and the fixed rates of the
// devices that run on it.
#pragma once

#include <cstdint>

namespace vpc {

using Nanos = uint64_t;
constexpr Nanos kNever = ~Nanos{0};

// One I/O port access on the ISA bus. The program's chip pauses are counted in port accesses,
// so this one constant sets how long they take.
constexpr Nanos kBusAccessNs = 1000;

// PIT channel 0 at its BIOS setting: 1,193,182 Hz / 65,536, about 18.2065 ticks a second.
constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kPitDivisor = 65536;

// Due time of timer tick k (k >= 1), rounded up to the nanosecond.
constexpr Nanos tickDueNs(uint64_t k) {
  const unsigned __int128 num = static_cast<unsigned __int128>(k) * kPitDivisor * 1000000000u;
  return static_cast<Nanos>((num + kPitHz - 1) / kPitHz);
}

// VGA 320x200 (and 80x25) timing: 25.175 MHz dot clock, 800 dots a line, 449 lines a frame
// (31,468.75 lines/s, 70.086 frames/s), 400 displayed lines, vertical retrace on lines 412-413.
constexpr uint64_t kDotHz = 25175000;
constexpr uint32_t kDotsPerLine = 800;
constexpr uint32_t kDisplayedDots = 640;
constexpr uint32_t kLinesPerFrame = 449;
constexpr uint32_t kDisplayedLines = 400;
constexpr uint32_t kRetraceFirstLine = 412;
constexpr uint32_t kRetraceEndLine = 414;  // first line after the retrace
constexpr uint32_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;

// Dots counted since power-on at time t, and the first nanosecond at which the count has
// reached `dot`: 25,175 dots take exactly 1,000,000 ns, that is 1,007 dots 40,000 ns. The
// products stay within 64 bits for 200 days of virtual time.
constexpr uint64_t dotAt(Nanos t) { return t * 1007 / 40000; }
constexpr Nanos nanosAtDot(uint64_t dot) { return (dot * 40000 + 1006) / 1007; }
static_assert(kDotHz / 1000 == 25 * 1007 && 1000000 == 25 * 40000);

}  // namespace vpc
