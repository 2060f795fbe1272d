#include "player/sequencer.h"

#include "player/instruments.h"
#include "player/state.h"

namespace player {
namespace {

enum Command : uint8_t {
  kSlideUp = 0x1,
  kSlideDown = 0x2,
  kSetCarrierLevel = 0xA,
  kSetModulatorLevel = 0xB,
  kSetInstrumentLevel = 0xC,
  kSetSpeed = 0xF,
};

void setLowByte(ChannelState& c, uint8_t low) {
  // Slides wrap in the low byte: block and F-number bits 8-9 never change.
  c.frequency = static_cast<uint16_t>((c.frequency & 0xFF00) | low);
  c.frequencyDirty = 1;
}

}  // namespace

void processRow() {
  // The entry is taken as a pattern number without a test for a jump. One that names no
  // pattern of the module (a jump, or a number past its last pattern) is where a check would
  // refuse the module: play stops there, and nothing outside the module is read.
  const uint8_t pattern = state.orderList[state.orderPosition];
  if (pattern >= state.patternCount) return;
  state.currentPattern = pattern;
  // The row's place is fixed here: a pattern break in an early channel does not change which
  // events the later channels get.
  const uint8_t* events = rowEvents(state.patternData, state.currentPattern, state.row);
  for (uint8_t ch = 0; ch < kChannels; ++ch) processEvent(ch, eventAt(events, ch));

  ++state.row;
  if (state.row < kPatternRows) return;
  state.row = 0;
  state.orderPosition = nextOrderPosition(state.orderList, state.orderPosition);
}

void processEvent(uint8_t channel, PatternEvent event) {
  if (event.note == kInstrumentChange) {
    setInstrument(channel, event.effect & 0x7F);
    return;
  }
  if (event.note != 0) noteOn(channel, event.note);

  if (event.effect == kNoEffect) return;
  if (event.effect == kPatternBreak) {
    state.row = kPatternRows - 1;  // the row's end then moves on to the next order position
    return;
  }
  ChannelState& c = state.channels[channel];
  const uint8_t x = event.effect & 0x0F;
  const uint8_t level = static_cast<uint8_t>(x * 4);
  switch (event.effect >> 4) {
    case kSlideUp: setLowByte(c, static_cast<uint8_t>(c.frequency + x + 1)); break;
    case kSlideDown: setLowByte(c, static_cast<uint8_t>(c.frequency - (x + 1))); break;
    case kSetCarrierLevel:
      c.carrierLevel = level;
      c.carrierLevelDirty = 1;
      break;
    case kSetModulatorLevel:
      c.modulatorLevel = level;
      c.modulatorLevelDirty = 1;
      break;
    case kSetInstrumentLevel:
      c.carrierLevel = level;
      c.carrierLevelDirty = 1;
      // The modulator is heard only under the additive connection.
      if (additiveConnection(channel)) {
        c.modulatorLevel = level;
        c.modulatorLevelDirty = 1;
      }
      break;
    case kSetSpeed:
      // Also replaces the reload the tick has just made, so the next row comes x + 1 ticks on.
      state.speed = static_cast<uint8_t>(x + 1);
      state.tickCountdown = static_cast<uint8_t>(x + 1);
      break;
    default: break;  // commands 0 (bytes 0x02-0x0F), 3-9, 0xD, 0xE: no action
  }
}

}  // namespace player
