// The music player's one entry, and a read-only view of its state for hosts.
//
// The player plays one song module on an OPL2 chip, driven by the PC's timer tick. Function
// codes:
//   0  start the song (module, polling flag, chaining flag)      word 0
//   1  poll: do the work of a pending tick (polling mode)        word 2
//   2  stop the song: handler removed, then the chip silenced    word 4
//   3  start the fade-out                                        word 6
//   4  detect the card                                           port, or 0xFFFF and failed
//   5  toggle the raster display                                 word 10
//   6  set the user callback (callback flag, callback)           word 12
//   7 and above: nothing happens; the word is 0xFFFF and `failed` is set, so that a host that
//   passes a wrong code can tell.
// Apart from these, `failed` is clear, with two refusals that change nothing:
//   - function 0 with a null module, or one shorter than its instrument records, order list
//     and one pattern, starts nothing (word 0, failed set);
//   - function 4 while a song plays does not detect (its writes would fall among the tick's)
//     and returns the port in use.
//
// The timer tick handler is installed by function 0 as its last act but one and removed by
// function 2 as its first, each in one vector store, so a tick finds the old handler or the
// new one and never a half-set-up player. Function 6 replaces the callback in one pointer
// store, so a tick calls the old routine or the new one, never a mix (see entry.cpp). Function
// 6 with a zero flag, or with a null address, brings back the player's own routine.
//
// Polling mode: the handler only notes that a tick came; the host has its work done with
// function 1. Several ticks between two polls give one tick's work. Function 0 clears a tick
// noted by an earlier song, so a song in interrupt mode never gets a tick's work from
// function 1 beside its handler's.
#pragma once

#include <stdint.h>

#include "player/state.h"

namespace player {

enum FunctionCode : uint8_t {
  kStartSong = 0,
  kPoll = 1,
  kStopSong = 2,
  kFadeOut = 3,
  kDetectCard = 4,
  kToggleRasterDisplay = 5,
  kSetCallback = 6,
};

struct EntryArgs {                  // the arguments a function takes; unused ones ignored
  const uint8_t* module = nullptr;  // function 0: the song module, read in place
  uint32_t moduleBytes = 0;         // function 0: its size; play never reads past it
  uint8_t pollingFlag = 0;          // function 0
  uint8_t chainingFlag = 0;         // function 0
  uint8_t callbackFlag = 0;         // function 6
  void (*callback)() = nullptr;     // function 6
};

struct EntryResult {
  uint16_t word;
  bool failed;
};

EntryResult playerEntry(uint8_t code, const EntryArgs& args = {});

// Read-only view for hosts (meters, song position).
const PlayerState& playerState();

// Puts every field back to its load value, as at program load. For hosts that run the program
// more than once in one process (tests); never while a song plays.
void restoreLoadState();

// Puts the whole state back as it stood at a moment of a song's play that this program has
// passed, or that another run of it on the same module reached (a host's seek), between two
// ticks. What points into the module and the machine (the tables, the callback, the vector
// saved) stays as this run's start set it: the song must be started, and the same.
void restoreState(const PlayerState& saved);

// The bodies behind the entry, for the player's own use and its tests.
void startSong(const uint8_t* module, uint8_t patternCount, uint8_t pollingFlag,
               uint8_t chainingFlag);
void stopSong();
void playerTick();         // the work of one tick
void timerHandler();       // on the timer tick while a song is started
void waitBlankingStart();  // returns just as the next display-blanking interval begins

}  // namespace player
