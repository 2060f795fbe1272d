#include "player/refresh.h"

#include "player/chip.h"
#include "player/instruments.h"
#include "player/state.h"

namespace player {

uint8_t fadedLevel(uint8_t level) {
  const uint8_t v = static_cast<uint8_t>(63 - level);
  const uint8_t ksl = v & 0xC0;
  const uint16_t loudness = static_cast<uint16_t>((v & 0x3F) * (kFullFade - state.fadeLevel));
  const uint8_t a = static_cast<uint8_t>(loudness / kFullFade);
  return static_cast<uint8_t>(((63 - a) & 0x3F) | ksl);
}

void refreshChannel(uint8_t ch) {
  ChannelState& c = state.channels[ch];
  const OperatorPair ops = operatorOffsets[ch];
  // A fine-tuned channel is written on every tick, changed or not.
  if (c.fineTune != 0 || c.frequencyDirty != 0) {
    c.frequencyDirty = 0;
    // The carry out of the low byte is dropped: it never reaches block or F-number bits 8-9.
    oplWrite(static_cast<uint8_t>(0xA0 + ch),
             static_cast<uint8_t>((c.frequency & 0xFF) + c.fineTune));
    oplWrite(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(c.frequency >> 8));
  }
  if (c.carrierLevelDirty != 0) {
    c.carrierLevelDirty = 0;
    oplWrite(static_cast<uint8_t>(0x40 + ops.carrier), fadedLevel(c.carrierLevel));
  }
  if (c.modulatorLevelDirty != 0) {
    c.modulatorLevelDirty = 0;
    // Only an additive modulator is heard, so only then does the fade apply to it.
    oplWrite(static_cast<uint8_t>(0x40 + ops.modulator),
             additiveConnection(ch) ? fadedLevel(c.modulatorLevel) : c.modulatorLevel);
  }
}

void refreshChannels() {
  for (uint8_t ch = kChannels; ch-- > 0;) refreshChannel(ch);
}

void updateLevelMeters() {
  for (uint8_t ch = kChannels; ch-- > 0;) {
    ChannelState& c = state.channels[ch];
    c.meterStruck = 0;
    if (c.noteStruck != 0) {
      // The levels as the song set them: no fade, no key-scale bits, and the modulator counted
      // whatever the connection.
      uint8_t m =
          static_cast<uint8_t>((128 - (c.carrierLevel & 0x3F) - (c.modulatorLevel & 0x3F)) / 8);
      if (m > 15) m = 15;
      c.levelMeter = static_cast<uint8_t>(m + 1);
      c.noteStruck = 0;
      c.meterStruck = 0xFF;
    }
    if (c.levelMeter != kMeterIdle) c.levelMeter = static_cast<uint8_t>(c.levelMeter - 1);
  }
}

void fadeStep() {
  if (state.fadeActive == 0 || state.fadeLevel == kFullFade) return;
  ++state.fadeLevel;
  for (ChannelState& c : state.channels) {
    c.carrierLevelDirty = 1;
    c.modulatorLevelDirty = 1;
  }
}

}  // namespace player
