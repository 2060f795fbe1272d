// The program that plays a song module on our virtual PC, and the host on the other side of
// it. The machine has the card at the player's own port; the program starts the song and then
// waits for commands as a DOS program waits for keys; the host moves virtual time on tick by
// tick, takes the chip's samples and register writes, and says when to fade and when to stop.
//
// The program: function 6 (our callback, which reports each tick), function 0 (start the
// module, interrupt mode; the card is at the player's port from the start, so function 4 is
// not needed), then one DOS character read after another: 'f' runs function 3, end of input
// runs function 2 and ends the program. While the read waits, the host's idle() runs; each
// advanceToNextTick() there lets the timer tick come and the player do its work.
//
// Every front end that plays a module runs it here: fmplay's exports and live play, the web
// player, songc's analysis. What a run knows of the song's passes is its PassTracker.
//
// A seek is exact: a run with PlayOptions::startNs hands the host no sample before the place
// sought, and what it hands on from there is what a run from the start hands on, sample for
// sample. It gets there in virtual time, rendering audio all the way (the chip's envelopes
// move on only while it synthesises): from the start, or, given a SeekIndex
// (vpcrun/seek_index.h) and a host that says it would have commanded nothing before, from the
// index's latest snapshot before the place, a second of song at most. The program is
// deterministic, so the snapshot is the state a run from the start has there. A channel's mute
// (PlayOptions::muted, or the card's setMuted during the run) drops the channel from the mix
// only, so the song plays on unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"
#include "player/state.h"
#include "vpcrun/card_placement.h"
#include "vpcrun/pass_tracker.h"

namespace vpcrun {

// What the player did in one tick, read from its state by the tick's callback.
struct TickReport {
  uint64_t tick = 0;    // from 1
  uint64_t timeNs = 0;  // virtual time at which the tick fell due
  bool rowPlayed = false;
  uint8_t orderPosition = 0;  // of the row last played
  uint8_t pattern = 0;
  uint8_t row = 0;  // the row last played
  uint8_t speed = 0;
  uint8_t meters[player::kChannels] = {};  // 0-15, 0xFF idle
  uint32_t passes = 0;                     // passes completed so far (PassTracker::passes)
  bool enteredPosition = false;            // this tick played row 0 of orderPosition
  uint8_t fadeLevel = 0;
};

class PlayRun;
class SeekIndex;
struct RunSnapshot;

class PlayHost {
 public:
  virtual ~PlayHost() = default;
  enum class Command { kWait, kFade, kStop };
  // Called again and again while the program waits; moves time on (run.advanceToNextTick())
  // or not (a paused or throttled host), and says what the program is to do next.
  virtual Command idle(PlayRun& run) = 0;
  // The song has started (function 0 has returned), before the program waits.
  virtual void onStarted() {}
  virtual void onTick(const TickReport&) {}
  // Every register write of the chip, with its virtual time.
  virtual void onWrite(uint64_t /*timeNs*/, uint8_t /*reg*/, uint8_t /*value*/) {}
  // The chip's samples at its own rate (opl2::kSampleRate), in order, when audio is wanted.
  virtual void onSamples(const int16_t* /*samples*/, size_t /*count*/) {}
  // Each channel's own values (see opl2/opl2.h), in step with onSamples, when wanted.
  virtual void onChannels(const int16_t* const* /*channels*/, size_t /*count*/) {}
  // Whether a play from the start with this host would come to the moment `ns`, with
  // `passes` passes completed, without a command from the host before it (no fade, no stop):
  // only then may a run that begins later (startNs) begin at a snapshot from there instead of
  // at the start. The default says no: the host's runs begin at the start.
  virtual bool quietUntil(uint64_t /*ns*/, uint32_t /*passes*/) const { return false; }
};

struct PlayOptions {
  bool renderAudio = false;  // the chip's samples to onSamples
  // false: nothing on the bus (the player's state alone is wanted). The card is at the
  // player's own port, where it writes without a search.
  bool card = true;
  bool channels = false;  // each channel's values to onChannels
  // No sample (nor channel value) before the first chip sample at or after this time reaches
  // the host; the run plays from the start all the same.
  uint64_t startNs = 0;
  uint16_t muted = 0;  // channels left out of the mix from the start (bit c: channel c)
  // Snapshots of this module's play (or of another's, which the run empties): the run begins
  // at the latest one before startNs that its host allows, and adds those it passes. Used
  // only while the chip synthesises (renderAudio or channels). Not shared between threads.
  SeekIndex* index = nullptr;
};

class PlayRun {
 public:
  // `module` must pass the module checks (songmodule/check.h) and stay in place for the run.
  explicit PlayRun(std::span<const uint8_t> module, const PlayOptions& options = {});
  ~PlayRun();
  PlayRun(const PlayRun&) = delete;
  PlayRun& operator=(const PlayRun&) = delete;

  // Runs the program to its end; returns its return code. Only one run plays at a time on a
  // thread: the player's state (one for each thread) and its callback are single.
  uint8_t run(PlayHost& host);

  // For the host's idle():
  uint64_t nowNs() const;
  uint64_t nextTickNs() const;
  // Lets the next timer tick come (the player's work, the callback, onTick), then brings the
  // audio up to that moment.
  void advanceToNextTick();
  // Brings the audio (onSamples) up to virtual time `ns` without a tick; `ns` may lie at most
  // at the next tick's due time.
  void renderAudioTo(uint64_t ns);
  // Whether the next tick will begin a new pass.
  bool nextTickBeginsPass() const;
  // Whether the next tick will play a row (passes() knows which).
  bool nextTickPlaysRow() const;
  // Whether the run is still short of PlayOptions::startNs: a live host goes there at once,
  // unpaced.
  bool beforeStart() const { return nowNs() < options_.startNs; }
  uint64_t startNs() const { return options_.startNs; }
  const PassTracker& passes() const { return passes_; }

  // Indexes the song ahead (PlayOptions::index) by up to `songNs` of song time from the index's
  // end, for a host with time to spare while it waits (its idle()); the run itself stays where
  // it is and the host is told nothing. Returns whether the index is complete (vpcrun/
  // seek_index.h), or true without an index.
  bool extendIndex(uint64_t songNs);

  // The card on the bus (nullptr without one).
  vpc::Opl2Card* card();

  struct Machinery;  // the machine, with the program's waits handed to the host

 private:
  friend struct RunAccess;
  void program();
  void tickCallback();
  bool synthesises() const { return card_ && (options_.renderAudio || options_.channels); }
  RunSnapshot snapshot();
  void restore(const RunSnapshot& s);
  void offerSnapshot();
  void beginAtSnapshot();
  // Each channel's values are wanted from the first sample the host is given: the chip is
  // spared them on the way there (a seek far from every snapshot renders all the song before
  // its place), and they are taken up just before anything it renders can reach that sample.
  void channelsBefore(uint64_t ns);

  std::span<const uint8_t> module_;
  PlayOptions options_;
  std::unique_ptr<Machinery> m_;
  std::unique_ptr<vpc::Opl2Card> card_;
  PlayHost* host_ = nullptr;
  TickReport last_{};
  PassTracker passes_;
  SeekIndex* index_ = nullptr;
  bool fadeCommanded_ = false;  // play now differs from the index's, which has no fade
  bool channelsLater_ = false;  // PlayOptions::channels, not yet taken up
};

}  // namespace vpcrun
