#include "platform/vpc/vga.h"

#include <cstring>

namespace vpc {
namespace {

// The 16 text colours as the BIOS loads them for mode 0x03: the EGA's 64 colours in the DAC
// (2 bits each of red, green, blue; high bits rgb, low bits RGB) and palette registers that
// pick colours 0-5, 20 (brown), 7, 56-63 of them.
constexpr std::array<uint8_t, 16> kTextPaletteRegisters = {0,  1,  2,  3,  4,  5,  20, 7,
                                                           56, 57, 58, 59, 60, 61, 62, 63};

Rgb6 egaColour(uint8_t c) {
  auto level = [c](int hiBit, int loBit) {
    return static_cast<uint8_t>(((c >> hiBit) & 1) * 42 + ((c >> loBit) & 1) * 21);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace

Vga::Vga() : frameBuffer_(new uint8_t[64000]()), textScreen_(new uint8_t[4000]()) { setMode(0x03); }

void Vga::setMode(uint8_t mode) {
  mode_ = mode;
  attributeIndexState_ = true;
  paletteAddressSource_ = true;
  cursorRow_ = cursorColumn_ = 0;
  if (mode == 0x13) {
    std::memset(frameBuffer_.get(), 0, 64000);
    for (int i = 0; i < 16; ++i) paletteRegisters_[i] = static_cast<uint8_t>(i);
    // Default colours of the 256-colour mode: the 16 text colours, then a grey ramp; the
    // program loads its own palette before it draws.
    for (int i = 0; i < 16; ++i) dac_[i] = egaColour(kTextPaletteRegisters[i]);
    for (int i = 16; i < 256; ++i) {
      const uint8_t g = static_cast<uint8_t>((i - 16) * 63 / 239);
      dac_[i] = {g, g, g};
    }
  } else {
    for (int i = 0; i < 2000; ++i) {
      textScreen_[2 * i] = ' ';
      textScreen_[2 * i + 1] = 0x07;
    }
    paletteRegisters_ = kTextPaletteRegisters;
    for (int i = 0; i < 64; ++i) dac_[i] = egaColour(static_cast<uint8_t>(i));
  }
}

void Vga::setDac(uint8_t first, uint16_t count, const uint8_t* rgb) {
  for (uint16_t i = 0; i < count; ++i) {
    Rgb6& e = dac_[static_cast<uint8_t>(first + i)];
    e = {static_cast<uint8_t>(rgb[3 * i] & 63), static_cast<uint8_t>(rgb[3 * i + 1] & 63),
         static_cast<uint8_t>(rgb[3 * i + 2] & 63)};
  }
}

namespace {

// The input status over one frame as spans of equal value: lines 0-398 each shown (0x00) then
// blanked (0x01); line 399 shown, then blanked until the retrace; the retrace (0x09); blanked
// to the frame's end.
constexpr uint32_t kSpanCount = 2 * (kDisplayedLines - 1) + 4;
struct SpanTable {
  uint32_t firstDot[kSpanCount + 1];
  uint8_t value[kSpanCount];
};
constexpr SpanTable makeSpanTable() {
  SpanTable t{};
  uint32_t i = 0;
  for (uint32_t line = 0; line < kDisplayedLines; ++line) {
    t.firstDot[i] = line * kDotsPerLine, t.value[i++] = 0x00;
    t.firstDot[i] = line * kDotsPerLine + kDisplayedDots, t.value[i++] = 0x01;
  }
  t.firstDot[i] = kRetraceFirstLine * kDotsPerLine, t.value[i++] = 0x09;
  t.firstDot[i] = kRetraceEndLine * kDotsPerLine, t.value[i++] = 0x01;
  t.firstDot[i] = kDotsPerFrame;
  return t;
}
constexpr SpanTable kSpans = makeSpanTable();
static_assert(kSpans.firstDot[kSpanCount] == kDotsPerFrame);

uint32_t spanIndexAt(uint32_t inFrame) {
  const uint32_t line = inFrame / kDotsPerLine, x = inFrame % kDotsPerLine;
  if (line < kDisplayedLines) return 2 * line + (x >= kDisplayedDots ? 1 : 0);
  if (line < kRetraceFirstLine) return kSpanCount - 3;  // still line 399's blanking
  if (line < kRetraceEndLine) return kSpanCount - 2;
  return kSpanCount - 1;
}

}  // namespace

Vga::StatusSpan Vga::statusSpanAt(Nanos time) {
  StatusSpan s;
  const uint64_t dot = dotAt(time);
  s.frameStartDot = dot - dot % kDotsPerFrame;
  s.index = spanIndexAt(static_cast<uint32_t>(dot - s.frameStartDot));
  s.from = nanosAtDot(s.frameStartDot + kSpans.firstDot[s.index]);
  s.until = nanosAtDot(s.frameStartDot + kSpans.firstDot[s.index + 1]) - 1;
  s.value = kSpans.value[s.index];
  return s;
}

Nanos Vga::retraceBitStableUntil(Nanos time) {
  constexpr uint64_t kRetraceStart = uint64_t{kRetraceFirstLine} * kDotsPerLine;
  constexpr uint64_t kRetraceEnd = uint64_t{kRetraceEndLine} * kDotsPerLine;
  const uint64_t dot = dotAt(time);
  const uint64_t frameStartDot = dot - dot % kDotsPerFrame, inFrame = dot - frameStartDot;
  const uint64_t edge = inFrame < kRetraceStart ? kRetraceStart
                        : inFrame < kRetraceEnd ? kRetraceEnd
                                                : kDotsPerFrame + kRetraceStart;
  return nanosAtDot(frameStartDot + edge) - 1;
}

void Vga::seekStatus(Nanos time) {
  // Time runs forward, mostly by a span or two between reads: step; jump only when far off.
  const bool known = status_.from <= status_.until;
  for (int steps = 0; known && steps < 4 && time > status_.until; ++steps) {
    if (++status_.index == kSpanCount) {
      status_.index = 0;
      status_.frameStartDot += kDotsPerFrame;
    }
    status_.from = status_.until + 1;
    status_.until = nanosAtDot(status_.frameStartDot + kSpans.firstDot[status_.index + 1]) - 1;
    status_.value = kSpans.value[status_.index];
  }
  if (time > status_.until || time < status_.from) status_ = statusSpanAt(time);
}

uint8_t Vga::in(uint16_t port, Nanos time) {
  if (port == kInputStatusPort) {
    Nanos until;
    return readInputStatus(time, &until);
  }
  return 0xFF;
}

void Vga::out(uint16_t port, uint8_t value, Nanos) {
  if (port != kAttributePort) return;
  if (attributeIndexState_) {
    attributeIndex_ = value & 0x1F;
    paletteAddressSource_ = (value & 0x20) != 0;
  } else if (attributeIndex_ < 16) {
    paletteRegisters_[attributeIndex_] = value & 0x3F;
  }
  attributeIndexState_ = !attributeIndexState_;
}

void Vga::renderGraphics(uint8_t* rgb) const {
  for (int i = 0; i < 64000; ++i) {
    const Rgb6 c = paletteAddressSource_ ? dac_[frameBuffer_[i]] : Rgb6{0, 0, 0};
    rgb[3 * i] = dacTo8(c.r);
    rgb[3 * i + 1] = dacTo8(c.g);
    rgb[3 * i + 2] = dacTo8(c.b);
  }
}

bool Vga::cursorShownAt(Nanos time) {
  return (dotAt(time) / kDotsPerFrame / kCursorBlinkFrames) % 2 == 0;
}

}  // namespace vpc
