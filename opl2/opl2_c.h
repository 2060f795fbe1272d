/* The chip for programs in C or any language with a C interface: our bit-exact YM3812 (OPL2)
 * with its YM3014B DAC, as opl2/opl2.h describes it, behind an opaque handle. Installed as
 * <snowfall-opl2.h> with the library snowfall-opl2 (pkg-config snowfall-opl2); the page
 * docs/opl2-library.md has an example.
 *
 * The chip owns no clock: write registers between samples, then render the samples that
 * follow. One sample is 72 clocks of 3,579,545 Hz (49,715.9 Hz, labelled OPL2_SAMPLE_RATE).
 * A handle is used from one thread at a time; rendering never allocates. */
#ifndef SNOWFALL_OPL2_H
#define SNOWFALL_OPL2_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define OPL2_API __attribute__((visibility("default")))
#else
#define OPL2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define OPL2_SAMPLE_RATE 49716
#define OPL2_CHANNELS 9

typedef struct opl2_chip opl2_chip;

/* A chip in its power-on state; NULL when there is no memory for it. The fastest way of
 * working out the samples the processor allows is taken (every way gives the same samples);
 * OPL2_NO_AVX512, OPL2_NO_AVX2 or OPL2_PER_SAMPLE in the environment choose a slower one. */
OPL2_API opl2_chip* opl2_create(void);
/* Frees the chip; NULL is ignored. */
OPL2_API void opl2_destroy(opl2_chip* chip);
/* Back to the power-on state: registers 0, envelopes silent, timers stopped, status clear.
 * The mute mask stays. */
OPL2_API void opl2_reset(opl2_chip* chip);
/* Writes register `reg` (0x00-0xff). It acts from the next rendered sample. */
OPL2_API void opl2_write(opl2_chip* chip, uint8_t reg, uint8_t value);
/* The status byte, as read from the address port: bit 7 IRQ, bit 6 timer 1 overflowed,
 * bit 5 timer 2 overflowed; bits 1-2 read 1 (0x06 when clear). Timers count in samples. */
OPL2_API uint8_t opl2_status(const opl2_chip* chip);
/* Samples rendered since the power-on or the last reset: the index of the next one. */
OPL2_API uint64_t opl2_sample_position(const opl2_chip* chip);

/* Renders the next `count` samples, signed 16-bit mono after the DAC, into `out`. */
OPL2_API void opl2_render(opl2_chip* chip, int16_t* out, size_t count);
/* The same, and each channel's values beside the mix, for scopes and stems: channel c's
 * share of the mix (its operators' output as it enters the sum, before the clip and the
 * DAC; in rhythm mode 6 is the bass drum, 7 hi-hat and snare, 8 tom and cymbal) into
 * channels[c], `count` of them. A null `channels`, or a null channels[c], wants none; a
 * null `out` wants only the channels. */
OPL2_API void opl2_render_channels(opl2_chip* chip, int16_t* out, size_t count,
                                   int16_t* const channels[OPL2_CHANNELS]);

/* Leaves channels out of the mix: bit c mutes channel c. The chip still works every channel
 * out, so a channel unmuted comes back exactly where it would have been. */
OPL2_API void opl2_set_muted(opl2_chip* chip, uint16_t mask);
OPL2_API uint16_t opl2_muted(const opl2_chip* chip);

/* The DAC's step on a sum of channel values: the mix of a mask is opl2_dac() of its unmuted
 * channels' values added up, and a stem (the mix with only channel c unmuted) is
 * opl2_dac() of channel c's values. */
OPL2_API int16_t opl2_dac(int32_t value);

#ifdef __cplusplus
}
#endif

#endif
