// The C interface (opl2_c.h): a handle around opl2::Chip.
#include "opl2/opl2_c.h"

#include <new>

#include "opl2/opl2.h"

struct opl2_chip {
  // Held by value, so creating and deleting the handle creates and destroys the chip with it.
  opl2::Chip chip;
};

extern "C" {

// With std::nothrow a failed allocation gives a null pointer, not an exception that a C caller
// could not catch.
opl2_chip* opl2_create(void) { return new (std::nothrow) opl2_chip; }

void opl2_destroy(opl2_chip* chip) { delete chip; }

void opl2_reset(opl2_chip* chip) { chip->chip.reset(); }

void opl2_write(opl2_chip* chip, uint8_t reg, uint8_t value) { chip->chip.write(reg, value); }

uint8_t opl2_status(const opl2_chip* chip) { return chip->chip.status(); }

uint64_t opl2_sample_position(const opl2_chip* chip) { return chip->chip.samplePosition(); }

void opl2_render(opl2_chip* chip, int16_t* out, size_t count) { chip->chip.render(out, count); }

void opl2_render_channels(opl2_chip* chip, int16_t* out, size_t count,
                          int16_t* const channels[OPL2_CHANNELS]) {
  if (!channels) return chip->chip.render(out, count);
  opl2::ChannelOutputs outs;
  // Works on a local copy of the pointers, so the caller's array stays as it was; a null entry
  // stays null.
  for (int c = 0; c < opl2::kChannels; ++c) outs.ch[c] = channels[c];
  chip->chip.render(out, count, outs);
}

void opl2_set_muted(opl2_chip* chip, uint16_t mask) { chip->chip.setMuted(mask); }

uint16_t opl2_muted(const opl2_chip* chip) { return chip->chip.muted(); }

int16_t opl2_dac(int32_t value) { return opl2::dacStep(value); }

}  // extern "C"

// The C header repeats these numbers as macros; a mismatch would let the loop above run past the
// caller's array.
static_assert(OPL2_SAMPLE_RATE == opl2::kSampleRate && OPL2_CHANNELS == opl2::kChannels);
