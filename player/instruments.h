// Programming a channel: its instrument's operators and its notes.
#pragma once

#include <stdint.h>

namespace player {

struct OperatorPair {
  uint8_t carrier;
  uint8_t modulator;
};

// Operator register offsets of each channel (register = base + offset for the bases 0x20, 0x40,
// 0x60, 0x80, 0xE0).
inline constexpr OperatorPair operatorOffsets[9] = {
    {0x03, 0x00}, {0x04, 0x01}, {0x05, 0x02}, {0x0B, 0x08}, {0x0C, 0x09},
    {0x0D, 0x0A}, {0x13, 0x10}, {0x14, 0x11}, {0x15, 0x12},
};

namespace detail {
inline constexpr uint16_t kSemitoneFNumbers[12] = {363, 385, 408, 432, 458, 485,
                                                   514, 544, 577, 611, 647, 686};
constexpr uint16_t kKeyOnBit = 0x2000;

struct NoteTable {
  uint16_t word[97];
};

constexpr NoteTable makeNoteTable() {
  NoteTable t{};
  t.word[0] = 0x0000;  // note 1: the silent note, key off, F-number 0
  for (uint8_t n = 2; n <= 97; ++n) {
    const uint8_t block = static_cast<uint8_t>((n - 2) / 12);
    t.word[n - 1] =
        static_cast<uint16_t>(kKeyOnBit + block * 0x400 + kSemitoneFNumbers[(n - 2) % 12]);
  }
  return t;
}
}  // namespace detail

// Frequency words (the form of ChannelState::frequency) of notes 1-97, at index note - 1.
inline constexpr detail::NoteTable noteTable = detail::makeNoteTable();

// Whether the instrument the channel holds has the additive connection (both operators heard),
// read from the module each time. A channel that holds none (only between a reset and its
// setInstrument) counts as FM.
bool additiveConnection(uint8_t channel);

// Programs instrument record `number` into `channel` unless the channel already holds it.
void setInstrument(uint8_t channel, uint8_t number);

// Note 127 releases the channel (at the next refresh); notes 1-97 strike that note. Any other
// note byte breaks the module's rules and is ignored.
void noteOn(uint8_t channel, uint8_t note);

}  // namespace player
