// Once per tick: the channels' changes to the chip (with fine tune and fade), the level meters
// and the fade-out's step.
#pragma once

#include <stdint.h>

namespace player {

constexpr uint8_t kMeterIdle = 0xFF;

// Writes what is due on every channel, channel 8 first and channel 0 last.
void refreshChannels();
// Within a channel: 0xA0 + ch and 0xB0 + ch (when dirty or fine-tuned), 0x40 + carrier,
// 0x40 + modulator, each only if due.
void refreshChannel(uint8_t channel);

// The level register value to write for `level` under the current fadeLevel. The written
// key-scale field is that of (63 - level): fields 1 and 3 come out exchanged.
uint8_t fadedLevel(uint8_t level);

void updateLevelMeters();
void fadeStep();

}  // namespace player
