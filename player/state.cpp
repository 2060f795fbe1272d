#include "player/state.h"

#include "player/chip.h"

namespace player {

constinit PLAYER_PER_THREAD PlayerState state{};

void defaultCallback() {}

void resetPlayer() {
  oplWrite(0x01, 0x00);
  for (uint8_t ch = 0; ch < kChannels; ++ch) oplWrite(static_cast<uint8_t>(0xB0 + ch), 0x00);
  // The sustain-level/release-rate register of all 18 operators: softest sustain, fastest
  // release, so whatever still sounds dies away at once.
  for (uint8_t group = 0x80; group <= 0x90; group = static_cast<uint8_t>(group + 8))
    for (uint8_t op = 0; op < 6; ++op) oplWrite(static_cast<uint8_t>(group + op), 0xFF);

  // fineTune and meterStruck stay as they are: the next setInstrument and meter step set them.
  for (ChannelState& c : state.channels) {
    c.frequency = 0;
    c.frequencyDirty = 1;
    c.carrierLevel = 0;
    c.modulatorLevel = 0;
    c.carrierLevelDirty = 1;
    c.modulatorLevelDirty = 1;
    c.instrument = 0xFF;
    c.lastNote = 0;
    c.noteStruck = 0;
    c.levelMeter = 0xFF;
  }
}

}  // namespace player
