#include "player/instruments.h"

#include "player/chip.h"
#include "player/module.h"
#include "player/state.h"

namespace player {
namespace {

struct InstrumentWrite {
  uint8_t base;
  bool carrier;  // false: the modulator (for 0xC0 the channel number itself)
  uint8_t byte;
};

// After the key-off and the connection register, in the order the chip is to see them; the
// levels come last so that the operators are fully set up before they can be heard.
constexpr InstrumentWrite kOperatorWrites[] = {
    {0x20, true, kCarrierCharacter}, {0x20, false, kModulatorCharacter},
    {0x60, true, kCarrierAttack},    {0x60, false, kModulatorAttack},
    {0x80, true, kCarrierSustain},   {0x80, false, kModulatorSustain},
    {0xE0, true, kCarrierWaveform},  {0xE0, false, kModulatorWaveform},
    {0x40, true, kCarrierLevel},     {0x40, false, kModulatorLevel},
};

}  // namespace

bool additiveConnection(uint8_t channel) {
  const uint8_t number = state.channels[channel].instrument;
  return number != 0xFF &&
         (instrumentRecord(state.instrumentTable, number)[kFeedbackConnection] & 1) != 0;
}

void setInstrument(uint8_t channel, uint8_t number) {
  ChannelState& c = state.channels[channel];
  if (c.instrument == number) return;
  c.instrument = number;
  const InstrumentRecord record = instrumentRecord(state.instrumentTable, number);
  const OperatorPair ops = operatorOffsets[channel];

  oplWrite(static_cast<uint8_t>(0xB0 + channel), 0x00);
  oplWrite(static_cast<uint8_t>(0xC0 + channel), record[kFeedbackConnection]);
  for (const InstrumentWrite& w : kOperatorWrites)
    oplWrite(static_cast<uint8_t>(w.base + (w.carrier ? ops.carrier : ops.modulator)),
             record[w.byte]);

  // Both level flags set: the refresh writes the levels again, through the fade.
  c.carrierLevel = record[kCarrierLevel];
  c.carrierLevelDirty = 1;
  c.modulatorLevel = record[kModulatorLevel];
  c.modulatorLevelDirty = 1;
  c.fineTune = static_cast<uint8_t>(record[kFineTuneByte] >> 4);
}

void noteOn(uint8_t channel, uint8_t note) {
  ChannelState& c = state.channels[channel];
  if (note == kKeyOff) {
    // Only the key bit goes; the refresh takes the release to the chip.
    c.frequency = static_cast<uint16_t>(c.frequency & ~detail::kKeyOnBit);
    c.frequencyDirty = 1;
    return;
  }
  if (note == 0 || note > kHighestNote) return;
  c.lastNote = note;
  c.noteStruck = 1;
  // Key off now, so that the key-on the refresh writes later in the tick starts the envelopes
  // afresh, also on a channel that was sounding.
  oplWrite(static_cast<uint8_t>(0xB0 + channel), 0x00);
  c.frequency = noteTable.word[note - 1];
  c.frequencyDirty = 1;
}

}  // namespace player
