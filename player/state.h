// All of the music player's state: one record, one static instance, constant-initialised with
// the values it holds when the program is loaded.
#pragma once

#include <stdint.h>

#include "platform/pc.h"

namespace player {

void defaultCallback();  // the player's own callback: returns at once

constexpr uint8_t kChannels = 9;
// The fade-out takes a step a tick: at this level the song is silent.
constexpr uint8_t kFullFade = 63;

// Flags are tested only for zero or non-zero; the comment gives the value stored to set one.
struct ChannelState {
  uint16_t frequency = 0;           // low byte: register 0xA0 + ch; high byte: register 0xB0 + ch
  uint16_t frequencyDirty = 1;      // 1: write `frequency` at the next refresh
  uint8_t carrierLevel = 0;         // register 0x40 + carrier before the fade
  uint8_t modulatorLevel = 0;       // register 0x40 + modulator before the fade
  uint8_t carrierLevelDirty = 1;    // 1
  uint8_t modulatorLevelDirty = 1;  // 1
  uint8_t fineTune = 0;             // 0-15, added to the F-number's low byte on every write
  uint8_t lastNote = 0;             // note last struck; 0 = none since the last reset
  uint8_t noteStruck = 0;           // 1: a strike the level meter has not taken yet
  uint8_t instrument = 0xFF;        // instrument record programmed into the channel; 0xFF = none
  uint8_t levelMeter = 0xFF;        // decaying loudness 0-15; 0xFF = idle
  uint8_t meterStruck = 0;          // 0xFF during the tick in which the meter took a strike
};

struct PlayerState {
  void (*userCallback)() = &defaultCallback;  // called at the end of every tick's work
  uint8_t pollingMode = 0;      // the interrupt only sets tickPending; function 1 does the work
  uint8_t tickPending = 0;      // 1
  uint8_t playing = 0;          // 0xFF
  uint8_t rasterDisplay = 0;    // 0xFF; toggled by function 5
  uint8_t timerHooked = 0;      // 0xFF
  uint8_t chainOldHandler = 0;  // pass every tick on to the handler we replaced
  uint16_t oplPort = pc::kDefaultOplPort;  // address/status port; data port is oplPort + 1
  pc::TickVector savedTimerVector = nullptr;
  uint8_t tickCountdown = 0;                 // ticks left until the next row
  uint8_t speed = 0;                         // ticks per row
  uint8_t fadeActive = 0;                    // 0xFF
  uint8_t fadeLevel = 0;                     // 0 (no fade) to 63 (silent)
  const uint8_t* instrumentTable = nullptr;  // the module's start: 128 records of 12 bytes
  const uint8_t* orderList = nullptr;        // module + 1536: 51 entries
  const uint8_t* patternData = nullptr;      // module + 1587: pattern 0
  uint8_t patternCount = 0;                  // patterns in the module that play can name (1-128)
  uint8_t orderPosition = 0;                 // 0-50
  uint8_t currentPattern = 0;                // pattern the last row was read from
  uint8_t row = 0;                           // next row of the current pattern, 0-63
  ChannelState channels[kChannels] = {};
};

// The one instance of a thread. Every routine of the player works on it; hosts see it through
// playerState() (player.h). On the host each thread has a player of its own, so that a song can
// be played in virtual time beside the one heard (fmplay readies a new version of a watched
// song so); the DOS program has one thread, and no thread storage.
#if defined(PC_TARGET_DOS)
#define PLAYER_PER_THREAD
#else
#define PLAYER_PER_THREAD thread_local
#endif
extern constinit PLAYER_PER_THREAD PlayerState state;

// Silences the chip (every key released, every release at its fastest) and puts the channel
// fields back to idle. Never called while the timer handler is installed.
void resetPlayer();

}  // namespace player
