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

uint8_t Vga::inputStatusAt(Nanos time) {
  const uint32_t inFrame = static_cast<uint32_t>(dotAt(time) % kDotsPerFrame);
  const uint32_t line = inFrame / kDotsPerLine;
  const uint32_t x = inFrame % kDotsPerLine;
  uint8_t status = 0;
  if (line >= kRetraceFirstLine && line < kRetraceEndLine) status |= 0x08;
  if (line >= kDisplayedLines || x >= kDisplayedDots) status |= 0x01;
  return status;
}

Nanos Vga::readStableUntil(uint16_t port, Nanos time) {
  if (port != kInputStatusPort) return time;
  const uint64_t dot = dotAt(time);
  const uint64_t frameStart = dot - dot % kDotsPerFrame;
  const uint32_t inFrame = static_cast<uint32_t>(dot - frameStart);
  const uint32_t line = inFrame / kDotsPerLine;
  const uint32_t x = inFrame % kDotsPerLine;
  uint32_t change;  // dot within the frame at which the status next changes
  if (line < kDisplayedLines) {
    if (x < kDisplayedDots)
      change = line * kDotsPerLine + kDisplayedDots;
    else if (line + 1 < kDisplayedLines)
      change = (line + 1) * kDotsPerLine;
    else
      change = kRetraceFirstLine * kDotsPerLine;
  } else if (line < kRetraceFirstLine) {
    change = kRetraceFirstLine * kDotsPerLine;
  } else if (line < kRetraceEndLine) {
    change = kRetraceEndLine * kDotsPerLine;
  } else {
    change = kDotsPerFrame;
  }
  return nanosAtDot(frameStart + change) - 1;
}

Nanos Vga::nextRetraceStart(Nanos time) {
  const uint64_t dot = dotAt(time);
  uint64_t start = dot - dot % kDotsPerFrame + uint64_t{kRetraceFirstLine} * kDotsPerLine;
  if (start <= dot) start += kDotsPerFrame;
  return nanosAtDot(start);
}

uint8_t Vga::in(uint16_t port, Nanos time) {
  if (port == kInputStatusPort) {
    attributeIndexState_ = true;
    return inputStatusAt(time);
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

}  // namespace vpc
