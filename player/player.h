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
// Apart from function 4 and codes above 6, `failed` is clear.
//
// Functions 0 and 4 write the chip, so function 4 is called only while no song plays.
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

struct EntryArgs {                 // the arguments a function takes; unused ones ignored
  const uint8_t* module = nullptr; // function 0: the song module, read in place
  uint8_t pollingFlag = 0;         // function 0
  uint8_t chainingFlag = 0;        // function 0
  uint8_t callbackFlag = 0;        // function 6
  void (*callback)() = nullptr;    // function 6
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
void reloadPlayer();

// The bodies behind the entry, for the player's own use and its tests.
void startSong(const uint8_t* module, uint8_t pollingFlag, uint8_t chainingFlag);
void stopSong();
void playerTick();       // the work of one tick
void timerHandler();     // on the timer tick while a song is started
void waitBlankingStart();  // returns just as the next display-blanking interval begins

}  // namespace player
