// The sequencer: rows of the song module's patterns, in the order the order list gives, turned
// into changes of the channel state.
#pragma once

#include <stdint.h>

#include "player/module.h"

namespace player {

// Plays the row at (orderPosition, row), channels 0 to 8, then moves the position on,
// following a jump in the order list at the end of a pattern.
void processRow();

// One channel's event: an instrument change, or a note and then an effect.
void processEvent(uint8_t channel, PatternEvent event);

}  // namespace player
