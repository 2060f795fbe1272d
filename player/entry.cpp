#include "platform/pc.h"
#include "player/chip.h"
#include "player/instruments.h"
#include "player/module.h"
#include "player/player.h"
#include "player/refresh.h"
#include "player/sequencer.h"
#include "player/state.h"

namespace player {
namespace {

constexpr uint8_t kStartSpeed = 2;
constexpr uint8_t kHighestCode = kSetCallback;

// Three outputs to the attribute controller: register 0 with the display's palette access
// off, the value, register 0 with it on again. The status read that ended the preceding wait
// left the controller expecting an index.
void setPaletteRegister0(uint8_t value) {
  pc::writeAttributeController(0x00);
  pc::writeAttributeController(value);
  pc::writeAttributeController(0x20);
}

// The callback pointer is written by function 6 in the host's flow and read by the handler.
// It is stored and loaded in one access, so a tick finds either the old routine or the new
// one, never half of each: on our virtual PC a tick can only come at a platform call, and a
// store is none; on a real PC an interrupt cannot split one instruction's store.
void storeCallback(void (*callback)()) {
  __atomic_store_n(&state.userCallback, callback, __ATOMIC_RELAXED);
}
void callUserCallback() { __atomic_load_n(&state.userCallback, __ATOMIC_RELAXED)(); }

}  // namespace

const PlayerState& playerState() { return state; }

void restoreLoadState() { state = PlayerState{}; }

void restoreState(const PlayerState& saved) {
  PlayerState s = saved;
  s.userCallback = state.userCallback;
  s.savedTimerVector = state.savedTimerVector;
  s.instrumentTable = state.instrumentTable;
  s.orderList = state.orderList;
  s.patternData = state.patternData;
  state = s;
}

void waitBlankingStart() {
  waitWhileStatus(pc::kStatusBlanked, true);
  waitWhileStatus(pc::kStatusBlanked, false);
}

void startSong(const uint8_t* module, uint8_t patternCount, uint8_t pollingFlag,
               uint8_t chainingFlag) {
  state.pollingMode = pollingFlag;
  state.chainOldHandler = chainingFlag;
  // A tick noted in an earlier song's polling mode must not let function 1 do a tick's work
  // beside the handler's ticks of this song.
  state.tickPending = 0;
  state.instrumentTable = module;
  state.orderList = module + kOrderListOffset;
  state.patternData = module + kPatternDataOffset;
  state.patternCount = patternCount;

  resetPlayer();
  oplWrite(0x01, 0x20);  // waveform select enabled
  oplWrite(0x08, 0x40);  // NOTE-SEL, CSM off
  oplWrite(0xBD, 0x00);  // low tremolo and vibrato depth, rhythm mode off
  // resetPlayer left every channel without instrument, so all nine are programmed.
  for (uint8_t k = 0; k < kChannels; ++k) setInstrument(k, k);

  state.fadeActive = 0;
  state.fadeLevel = 0;
  state.tickCountdown = 1;  // the first tick plays row 0
  state.orderPosition = 0;
  state.currentPattern = 0;
  state.row = 0;
  state.speed = kStartSpeed;
  for (ChannelState& c : state.channels) {
    c.carrierLevelDirty = 1;
    c.modulatorLevelDirty = 1;
    c.levelMeter = kMeterIdle;
  }

  // The handler goes in last but one: every field a tick reads is set, and none of the writes
  // above can fall between the address and data outputs of a tick's writes. The platform
  // replaces the vector as one unit.
  state.savedTimerVector = pc::getTimerTickVector();
  pc::setTimerTickVector(pc::makeTickVector(&timerHandler));
  state.playing = 0xFF;
  state.timerHooked = 0xFF;
}

void stopSong() {
  // The handler goes first, so that no tick sounds the chip again once it is silenced.
  if (state.timerHooked != 0) {
    pc::setTimerTickVector(state.savedTimerVector);
    state.timerHooked = 0;
  }
  resetPlayer();
  state.playing = 0;
}

void playerTick() {
  --state.tickCountdown;
  if (state.tickCountdown == 0) {
    state.tickCountdown = state.speed;  // before the row, so that a speed command replaces it
    processRow();
  }
  updateLevelMeters();
  refreshChannels();
  fadeStep();
}

void timerHandler() {
  if (state.pollingMode != 0) {
    state.tickPending = 1;  // no work, no raster display, no callback
  } else {
    const bool raster = state.rasterDisplay != 0;
    if (raster) {
      waitRetraceEnd();
      waitBlankingStart();
      setPaletteRegister0(0x01);
    }
    playerTick();
    if (raster) {
      waitBlankingStart();
      setPaletteRegister0(0x00);
    }
    callUserCallback();
  }
  if (state.chainOldHandler != 0) pc::chainTickVector(state.savedTimerVector);
}

EntryResult playerEntry(uint8_t code, const EntryArgs& args) {
  if (code > kHighestCode) return {0xFFFF, true};
  switch (code) {
    case kStartSong: {
      // Nothing to play: nothing changes.
      const uint8_t patterns = patternsOfModule(args.moduleBytes);
      if (args.module == nullptr || patterns == 0) return {0, true};
      if (state.playing != 0) stopSong();
      startSong(args.module, patterns, args.pollingFlag, args.chainingFlag);
      break;
    }
    case kPoll:
      if (state.tickPending != 0 && state.playing != 0) {
        playerTick();
        callUserCallback();
      }
      state.tickPending = 0;
      break;
    case kStopSong:
      if (state.playing != 0) stopSong();
      break;
    case kFadeOut: state.fadeActive = 0xFF; break;
    case kDetectCard: {
      // Detection moves oplPort and writes the timer registers; between a tick's address and
      // data outputs that would corrupt the song's writes. While a song plays, the card in
      // use is the answer.
      if (state.playing != 0) return {state.oplPort, false};
      const uint16_t port = detectOpl();
      if (port == kNoCard) return {kNoCard, true};
      return {state.oplPort, false};
    }
    case kToggleRasterDisplay: state.rasterDisplay ^= 0xFF; break;
    case kSetCallback:
      // A null address would leave the handler nothing to call: it counts as no callback.
      storeCallback(args.callbackFlag != 0 && args.callback != nullptr ? args.callback
                                                                       : &defaultCallback);
      break;
  }
  return {static_cast<uint16_t>(code * 2), false};
}

}  // namespace player
