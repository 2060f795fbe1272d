// The test build of a DOS program (SNOW_DOS_TEST_BUILD, never the release): a key script on
// the keyboard port and a record of what the run showed, written to RESULT.TXT at the end.
//
// Command line: ESC_PASS [/r] [/w TICKS] [/a] [DUMP_PASS ...]. The keyboard port gives the Esc make
// code at key test ESC_PASS (the intro tests the port once per pass) and never before; at each
// DUMP_PASS a checksum of the frame buffer is taken, just before the port is read. At the end the
// checksum of the text screen, the BIOS cursor, the timer ticks since the start and the
// times of the passes (in PIT clocks from a tick at the start) are written. /r also writes
// each dumped frame to FRnnnnnn.RAW; /w TICKS first writes WAIT.TXT and waits that many
// ticks (an ESC_PASS of 0 then ends the program with code 0, without running it). /a starts
// the program at a tick that falls at the same place of a display frame as our virtual PC's
// first tick (which starts with the frame), so that both runs see ticks and retraces in the
// same order.
#pragma once

#include <stdint.h>

namespace dostest {
void atStart();
uint8_t atKeyTest(uint8_t portValue);
// Notes the time of a platform service call (the first 16 calls are kept).
void atService(const char* name);
// Counts the chip register writes at 0x388/0x389 (all, and those that key a channel on).
void atOutPort(uint16_t port, uint8_t value);
void atEnd(uint8_t returnCode);
}  // namespace dostest
