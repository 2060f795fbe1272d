// The VGA of our virtual PC: video memory, the 256-entry DAC, the attribute controller, the
// cursor, and the input status register driven by the beam position in virtual time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/vpc/port_bus.h"

namespace vpc {

struct Rgb6 {
  uint8_t r, g, b;  // 0-63
  bool operator==(const Rgb6&) const = default;
};

class Vga final : public PortDevice {
 public:
  static constexpr uint16_t kAttributePort = 0x3C0;
  static constexpr uint16_t kInputStatusPort = 0x3DA;

  Vga();

  // BIOS video services.
  void setMode(uint8_t mode);
  uint8_t mode() const { return mode_; }
  void setDac(uint8_t first, uint16_t count, const uint8_t* rgb);
  void setCursor(uint8_t row, uint8_t column) { cursorRow_ = row, cursorColumn_ = column; }

  uint8_t* frameBuffer() { return frameBuffer_.get(); }
  const uint8_t* frameBuffer() const { return frameBuffer_.get(); }
  uint8_t* textScreen() { return textScreen_.get(); }
  const uint8_t* textScreen() const { return textScreen_.get(); }
  const std::array<Rgb6, 256>& dac() const { return dac_; }
  bool displayEnabled() const { return paletteAddressSource_; }
  uint8_t cursorRow() const { return cursorRow_; }
  uint8_t cursorColumn() const { return cursorColumn_; }

  // The text cursor as the VGA draws it in mode 3 (the BIOS's shape for 16-line cells): scan
  // lines 13 and 14 of its cell, in the cell's foreground colour, as if the glyph's dots were
  // all set on those lines. It blinks with the frames: shown for 16, hidden for 16, counted
  // from the first frame (at 70 frames a second about 2.2 blinks a second).
  static constexpr uint32_t kCursorBlinkFrames = 16;
  static constexpr int kCursorFirstLine = 13, kCursorLastLine = 14;
  static bool cursorShownAt(Nanos time);

  // Input status register 1 at a virtual time (bit 3 vertical retrace, bit 0 display blanked);
  // reading it resets the attribute flip-flop. Gives the last time at which it is sure to read
  // the same. A wait loop reads it a thousand times a frame, so the span of the value is kept
  // and stepped from one to the next.
  uint8_t readInputStatus(Nanos time, Nanos* stableUntil) {
    attributeIndexState_ = true;
    if (time > status_.until || time < status_.from) seekStatus(time);
    *stableUntil = status_.until;
    return status_.value;
  }
  static constexpr uint8_t kRetraceBit = 0x08, kBlankedBit = 0x01;
  // The last time at which the retrace bit is sure to read as it does at `time`, whatever the
  // display-enable bit does meanwhile.
  static Nanos retraceBitStableUntil(Nanos time);

  // The picture as shown, 8-bit RGB triples: 320x200 in mode 0x13; in text mode the caller
  // renders the cells with textColour.
  void renderGraphics(uint8_t* rgb320x200) const;
  // Colour of text attribute nibble `colour` (0-15) through the palette registers and DAC.
  Rgb6 textColour(uint8_t colour) const { return dac_[paletteRegisters_[colour & 15] & 63]; }

  uint8_t in(uint16_t port, Nanos time) override;
  void out(uint16_t port, uint8_t value, Nanos time) override;

 private:
  // Where the beam is: span `index` of the frame that starts at dot `frameStartDot`, which
  // holds `value` from `from` to `until` (virtual time).
  struct StatusSpan {
    uint64_t frameStartDot = 0;
    uint32_t index = 0;
    Nanos from = 1, until = 0;  // empty until the first read
    uint8_t value = 0;
  };
  void seekStatus(Nanos time);
  static StatusSpan statusSpanAt(Nanos time);

  StatusSpan status_;
  std::unique_ptr<uint8_t[]> frameBuffer_;  // exactly 64,000 bytes, so overruns are caught
  std::unique_ptr<uint8_t[]> textScreen_;   // exactly 4,000 bytes
  std::array<Rgb6, 256> dac_{};
  std::array<uint8_t, 16> paletteRegisters_{};
  uint8_t mode_ = 0x03;
  bool attributeIndexState_ = true;
  uint8_t attributeIndex_ = 0;
  bool paletteAddressSource_ = true;
  uint8_t cursorRow_ = 0, cursorColumn_ = 0;
};

// 6-bit DAC level to 8 bits, rounded.
constexpr uint8_t dacTo8(uint8_t level) { return static_cast<uint8_t>((level * 255 + 31) / 63); }

}  // namespace vpc
