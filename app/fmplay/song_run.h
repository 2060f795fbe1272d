// One run of the player on our virtual PC: the machine with the card at 0x388, a small
// program that starts the song and then waits for commands as a DOS program waits for keys,
// and the host on the other side, which moves virtual time on tick by tick, takes the chip's
// samples and register writes, and says when to fade and when to stop.
//
// The program: function 6 (our callback, which reports each tick), function 0 (start the
// module, interrupt mode; the card is at 0x388, the player's port from the start), then one
// DOS character read after
// another: 'f' runs function 3, end of input runs function 2 and ends the program. While the
// read waits, the host's idle() runs; each advanceToNextTick() there lets the timer tick come
// and the player do its work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "player/module.h"

namespace fmplay {

constexpr int kMeterChannels = 9;

// What the player did in one tick, read from its state by the tick's callback.
struct TickReport {
  uint64_t tick = 0;    // from 1
  uint64_t timeNs = 0;  // virtual time at which the tick fell due
  bool rowPlayed = false;
  uint8_t orderPosition = 0;  // of the row last played
  uint8_t pattern = 0;
  uint8_t row = 0;  // the row last played
  uint8_t speed = 0;
  uint8_t meters[kMeterChannels] = {};  // 0-15, 0xFF idle
  uint32_t loops = 0;                   // returns to a position played before, so far
  bool enteredPosition = false;         // this tick played row 0 of orderPosition
  uint8_t fadeLevel = 0;
};

class SongRun;

class RunHost {
 public:
  virtual ~RunHost() = default;
  enum class Command { kWait, kFade, kStop };
  // Called again and again while the program waits; moves time on (run.advanceToNextTick())
  // or not (a paused or throttled host), and says what the program is to do next.
  virtual Command idle(SongRun& run) = 0;
  virtual void onTick(const TickReport&) {}
  // Every register write of the chip, with its virtual time.
  virtual void onWrite(uint64_t /*timeNs*/, uint8_t /*reg*/, uint8_t /*value*/) {}
  // The chip's samples at its own rate (opl2::kSampleRate), in order, when audio is wanted.
  virtual void onSamples(const int16_t* /*samples*/, size_t /*count*/) {}
};

class SongRun {
 public:
  // `module` must pass the module checks (songmodule/check.h) and stay in place for the run.
  SongRun(std::span<const uint8_t> module, bool renderAudio);
  ~SongRun();
  SongRun(const SongRun&) = delete;
  SongRun& operator=(const SongRun&) = delete;

  // Runs the program to its end; returns its return code.
  uint8_t run(RunHost& host);

  // For the host's idle():
  uint64_t nowNs() const;
  uint64_t nextTickNs() const;
  // Lets the next timer tick come (the player's work, the callback, onTick), then brings the
  // audio up to that moment.
  void advanceToNextTick();
  // Brings the audio (onSamples) up to virtual time `ns` without a tick; `ns` may lie at most
  // at the next tick's due time.
  void renderAudioTo(uint64_t ns);
  // Whether the next tick will play row 0 of a position played before: it begins a new pass.
  bool nextTickLoops() const;
  uint32_t loops() const { return loops_; }

  struct Machinery;  // the machine and its card

 private:
  friend struct RunAccess;
  void program();
  void tickCallback();

  std::span<const uint8_t> module_;
  bool renderAudio_;
  std::unique_ptr<Machinery> m_;
  RunHost* host_ = nullptr;
  TickReport last_{};
  // Song position bookkeeping, from the player's state after each tick.
  uint8_t pendingPosition_ = 0;  // next row to play
  uint8_t pendingRow_ = 0;
  bool visited_[player::kOrderEntries] = {};
  uint32_t loops_ = 0;
};

}  // namespace fmplay
