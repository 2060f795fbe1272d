// The player's only contact with the OPL2 chip, and the card detection.
#pragma once

#include <stdint.h>

#include "platform/pc.h"

namespace player {

// The ports detection tries, in order. The last one is where the output stays when none answers.
inline constexpr uint16_t candidatePorts[8] = {0x218, 0x228, 0x238, 0x248,
                                               0x258, 0x268, 0x288, pc::kDefaultOplPort};
constexpr uint16_t kNoCard = 0xFFFF;

// Writes one chip register at the oplPort of the moment. The chip needs 3.3 us between the
// address and the data output and 23 us after the data output; the pauses are port inputs, so
// they follow the bus speed, not the processor's.
void oplWrite(uint8_t reg, uint8_t value);

// Reads the display's input status while `bit` is set (`set` true) or clear (false), so that the
// read that ends the wait is the first with the bit changed.
void waitWhileStatus(uint8_t bit, bool set);

// Returns just after the end of the next vertical retrace (a retrace in progress at the call is
// let pass). Two calls in a row are one display frame apart.
void waitRetraceEnd();

// Tries candidatePorts in order with the chip's timer test; returns the first port that
// answers, or kNoCard. Leaves oplPort at the port found, or at the default port when none answered.
uint16_t detectOpl();

}  // namespace player
