#include "app/fmplay/song_run.h"

#include "platform/pc.h"
#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"
#include "player/player.h"

namespace fmplay {

// Only one run plays at a time on a thread: the player's state and its callback are single.
struct RunAccess {
  static thread_local SongRun* current;
  static void program() { current->program(); }
  static void tickCallback() { current->tickCallback(); }
};
thread_local SongRun* RunAccess::current = nullptr;

struct SongRun::Machinery : vpc::MachineHooks, audio::Sink {
  vpc::Machine machine;
  vpc::Opl2Card card;
  SongRun* run = nullptr;

  void write(const int16_t* samples, size_t count) override {
    if (run->host_) run->host_->onSamples(samples, count);
  }

  bool waitForInput(vpc::Machine&) override {
    switch (run->host_->idle(*run)) {
      case RunHost::Command::kWait: return true;
      case RunHost::Command::kFade: machine.keyboard().press(0x21, 'f'); return true;
      case RunHost::Command::kStop: break;
    }
    return false;  // end of input: the program stops the song
  }
};

SongRun::SongRun(std::span<const uint8_t> module, bool renderAudio)
    : module_(module), renderAudio_(renderAudio), m_(std::make_unique<Machinery>()) {
  m_->run = this;
  m_->machine.bus().attach(0x388, 0x389, &m_->card);
  m_->machine.addHooks(m_.get());
  m_->card.setWriteObserver([this](uint64_t t, uint8_t reg, uint8_t value) {
    if (host_) host_->onWrite(t, reg, value);
  });
  if (renderAudio_) m_->card.setSink(m_.get());
}

SongRun::~SongRun() = default;

uint8_t SongRun::run(RunHost& host) {
  host_ = &host;
  SongRun* outer = RunAccess::current;
  RunAccess::current = this;
  player::restoreLoadState();
  const uint8_t code = m_->machine.run(&RunAccess::program);
  RunAccess::current = outer;
  return code;
}

void SongRun::program() {
  // The card sits at 0x388, where the player's writes go from the start, so function 4 is
  // not needed: without its search of the eight ports (two display frames each) the song
  // starts at once, and exports begin with the music instead of a quarter second of silence.
  player::EntryArgs callback;
  callback.callbackFlag = 1;
  callback.callback = &RunAccess::tickCallback;
  player::playerEntry(player::kSetCallback, callback);
  // The first tick plays row 0 of position 0; it may come at the first platform call after
  // the handler is in.
  pendingPosition_ = 0;
  pendingRow_ = 0;
  player::EntryArgs start;
  start.module = module_.data();
  start.moduleBytes = static_cast<uint32_t>(module_.size());
  player::playerEntry(player::kStartSong, start);
  for (;;) {
    const uint8_t c = pc::readCharNoEcho();
    if (c == 'f') {
      player::playerEntry(player::kFadeOut);
      continue;
    }
    break;  // end of input
  }
  player::playerEntry(player::kStopSong);
  pc::terminateProgram(0);
}

void SongRun::tickCallback() {
  const player::PlayerState& s = player::playerState();
  TickReport r;
  r.tick = m_->machine.ticksDelivered();
  r.timeNs = vpc::tickDueNs(r.tick);
  // A row was played in this tick exactly when the countdown was reloaded: it then equals
  // the speed (a speed command sets both), and between rows it is below it.
  r.rowPlayed = s.tickCountdown == s.speed;
  if (r.rowPlayed) {
    r.orderPosition = pendingPosition_;
    r.row = pendingRow_;
    if (pendingRow_ == 0) {
      r.enteredPosition = true;
      if (visited_[pendingPosition_]) {
        // Back at a position of this pass: a new pass begins here.
        ++loops_;
        for (bool& v : visited_) v = false;
      }
      visited_[pendingPosition_] = true;
    }
  } else {
    r.orderPosition = last_.orderPosition;
    r.row = last_.row;
  }
  r.pattern = s.currentPattern;
  r.speed = s.speed;
  for (int c = 0; c < kMeterChannels; ++c) r.meters[c] = s.channels[c].levelMeter;
  r.loops = loops_;
  r.fadeLevel = s.fadeLevel;
  pendingPosition_ = s.orderPosition;
  pendingRow_ = s.row;
  last_ = r;
  host_->onTick(r);
}

uint64_t SongRun::nowNs() const { return m_->machine.now(); }
uint64_t SongRun::nextTickNs() const { return m_->machine.nextTickDue(); }

void SongRun::advanceToNextTick() {
  m_->machine.advanceTo(m_->machine.nextTickDue());
  if (renderAudio_) m_->card.advanceTo(m_->machine.now());
}

void SongRun::renderAudioTo(uint64_t ns) {
  // The machine's clock goes along (up to just before the next tick, which only
  // advanceToNextTick lets come), so that the card never sees an access from before what it
  // has rendered.
  const uint64_t due = m_->machine.nextTickDue();
  m_->machine.advanceTo(ns < due ? ns : due - 1);
  if (renderAudio_) m_->card.advanceTo(ns);
}

bool SongRun::nextTickLoops() const {
  const player::PlayerState& s = player::playerState();
  return s.playing && s.tickCountdown == 1 && pendingRow_ == 0 && visited_[pendingPosition_];
}

}  // namespace fmplay
