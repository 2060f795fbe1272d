// The song module format: its layout, the rules of its order list and its note bytes, and
// views into a module read in place. The player never copies or changes the module; the host
// side's checks (songmodule/) build on the same rules.
//
// Layout: 128 instrument records of 12 bytes at 0, the order list of 51 entries at 1536, then
// patterns of 64 rows x 9 events x 2 bytes from 1587 on. There is no header and no count of
// patterns: the count follows from the module's size.
#pragma once

#include <stdint.h>

namespace player {

constexpr uint16_t kInstrumentRecordBytes = 12;
constexpr uint16_t kInstrumentRecords = 128;
constexpr uint16_t kOrderListOffset = 0x600;  // 1536
constexpr uint8_t kOrderEntries = 51;
constexpr uint16_t kPatternDataOffset = 0x633;  // 1587
constexpr uint8_t kPatternRows = 64;
constexpr uint8_t kEventBytes = 2;
constexpr uint16_t kRowBytes = 9 * kEventBytes;               // 18
constexpr uint16_t kPatternBytes = kPatternRows * kRowBytes;  // 1152
// An order-list entry names patterns 0 to 127; patterns past those are never played.
constexpr uint8_t kNameablePatterns = 128;

// The patterns a module of `moduleBytes` bytes holds that play can name: 0 when it is shorter
// than the instrument records, the order list and one pattern.
constexpr uint8_t patternsOfModule(uint32_t moduleBytes) {
  if (moduleBytes < kPatternDataOffset) return 0;
  const uint32_t whole = (moduleBytes - kPatternDataOffset) / kPatternBytes;
  return static_cast<uint8_t>(whole < kNameablePatterns ? whole : kNameablePatterns);
}

// Order-list entries: 0x00-0x7F a pattern number, 0x80 and above a jump.
constexpr uint8_t kJumpBit = 0x80;
constexpr uint8_t kFirstTargetMeaningStart = 49;  // jump targets from here on mean position 0

constexpr bool isJump(uint8_t entry) { return (entry & kJumpBit) != 0; }

// Where the jump `entry` sends play: position entry - 0x80, except that 0xB1 and above (targets
// of 49 or more) go to position 0.
constexpr uint8_t jumpTarget(uint8_t entry) {
  const uint8_t target = static_cast<uint8_t>(entry - kJumpBit);
  return target >= kFirstTargetMeaningStart ? 0 : target;
}

// The position play goes on at when the pattern at `position` ends: the next one, or where the
// jump there sends it (the target itself is not tested for a jump again). The list has no end
// of its own; a module that runs past its last entry without a jump starts again at 0.
inline uint8_t nextOrderPosition(const uint8_t* orderList, uint8_t position) {
  const uint8_t next = static_cast<uint8_t>(position + 1);
  if (next >= kOrderEntries) return 0;
  const uint8_t entry = orderList[next];
  return isJump(entry) ? jumpTarget(entry) : next;
}

// Bytes of an instrument record. All but the last are ready register values.
enum InstrumentByte : uint8_t {
  kCarrierCharacter = 0,    // 0x20 + carrier
  kModulatorCharacter = 1,  // 0x20 + modulator
  kCarrierLevel = 2,        // 0x40 + carrier
  kModulatorLevel = 3,      // 0x40 + modulator
  kCarrierAttack = 4,       // 0x60 + carrier
  kModulatorAttack = 5,     // 0x60 + modulator
  kCarrierSustain = 6,      // 0x80 + carrier
  kModulatorSustain = 7,    // 0x80 + modulator
  kFeedbackConnection = 8,  // 0xC0 + channel; bit 0: 1 = additive, 0 = FM
  kCarrierWaveform = 9,     // 0xE0 + carrier
  kModulatorWaveform = 10,  // 0xE0 + modulator
  kFineTuneByte = 11,       // bits 4-7: fine tune; no register
};

// Note bytes of a pattern event.
constexpr uint8_t kNoNote = 0;
constexpr uint8_t kSilentNote = 1;
constexpr uint8_t kHighestNote = 97;
constexpr uint8_t kKeyOff = 0x7F;
constexpr uint8_t kInstrumentChange = 0x80;

// Note bytes with a meaning: 0 (no note), 1 to 97, key off and instrument change.
constexpr bool isValidNote(uint8_t note) {
  return note <= kHighestNote || note == kKeyOff || note == kInstrumentChange;
}

// Effect bytes that are not commands.
constexpr uint8_t kNoEffect = 0x00;
constexpr uint8_t kPatternBreak = 0x01;

struct PatternEvent {
  uint8_t note;
  uint8_t effect;  // the instrument number when note is kInstrumentChange
};

using InstrumentRecord = const uint8_t*;  // points at the record's 12 bytes

// The record of instrument `number` (0-127) in the table that starts the module.
inline InstrumentRecord instrumentRecord(const uint8_t* instrumentTable, uint8_t number) {
  return instrumentTable + number * kInstrumentRecordBytes;
}

// The nine events of `row` in `pattern`, channel 0 first.
inline const uint8_t* rowEvents(const uint8_t* patternData, uint8_t pattern, uint8_t row) {
  // 16-bit offsets would overflow past pattern 56; the sum is formed in the pointer.
  return patternData + static_cast<uint32_t>(pattern) * kPatternBytes +
         static_cast<uint16_t>(row * kRowBytes);
}

inline PatternEvent eventAt(const uint8_t* events, uint8_t channel) {
  const uint8_t* e = events + channel * kEventBytes;
  return {e[0], e[1]};
}

}  // namespace player
