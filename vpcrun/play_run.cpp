#include "vpcrun/play_run.h"

#include <algorithm>

#include "platform/pc.h"
#include "platform/vpc/timing.h"
#include "player/player.h"
#include "vpcrun/seek_index.h"

namespace vpcrun {

struct RunAccess {
  static thread_local PlayRun* current;
  static void program() { current->program(); }
  static void tickCallback() { current->tickCallback(); }
};
thread_local PlayRun* RunAccess::current = nullptr;

struct PlayRun::Machinery : vpc::MachineHooks, audio::Sink, vpc::ChannelSink {
  vpc::Machine machine;
  PlayRun* run = nullptr;
  uint64_t firstSample = 0;            // the first chip sample the host is given
  uint64_t mixAt = 0, channelsAt = 0;  // the chip sample each stream has come to

  // How many of `count` samples beginning at `at` lie before the first one given.
  size_t dropped(uint64_t at, size_t count) const {
    return at >= firstSample ? 0 : static_cast<size_t>(std::min<uint64_t>(firstSample - at, count));
  }

  void write(const int16_t* samples, size_t count) override {
    const size_t skip = dropped(mixAt, count);
    mixAt += count;
    if (run->host_ && skip < count) run->host_->onSamples(samples + skip, count - skip);
  }

  void write(const int16_t* const* channels, size_t count) override {
    const size_t skip = dropped(channelsAt, count);
    channelsAt += count;
    if (!run->host_ || skip >= count) return;
    const int16_t* ch[opl2::kChannels];
    for (int c = 0; c < opl2::kChannels; ++c) ch[c] = channels[c] + skip;
    run->host_->onChannels(ch, count - skip);
  }

  bool waitForInput(vpc::Machine&) override {
    switch (run->host_->idle(*run)) {
      case PlayHost::Command::kWait: return true;
      case PlayHost::Command::kFade:
        run->fadeCommanded_ = true;
        machine.keyboard().press(0x21, 'f');
        return true;
      case PlayHost::Command::kStop: break;
    }
    return false;  // end of input: the program stops the song
  }
};

PlayRun::PlayRun(std::span<const uint8_t> module, const PlayOptions& options)
    : module_(module), options_(options), m_(std::make_unique<Machinery>()) {
  m_->run = this;
  m_->machine.addHooks(m_.get());
  card_ = placeCard(m_->machine, {.present = options_.card});
  if (!card_) return;
  card_->setWriteObserver([this](uint64_t t, uint8_t reg, uint8_t value) {
    if (host_) host_->onWrite(t, reg, value);
  });
  m_->firstSample = vpc::Opl2Card::sampleAtOrAfter(options_.startNs);
  card_->setMuted(options_.muted);
  if (options_.renderAudio) card_->setSink(m_.get());
  // The mix keeps the chip synthesising meanwhile.
  channelsLater_ = options_.channels && options_.renderAudio && options_.startNs > 0;
  if (options_.channels && !channelsLater_) card_->setChannelSink(m_.get());
  if (synthesises() && options_.index) {
    index_ = options_.index;
    index_->adopt(module_);
  }
}

PlayRun::~PlayRun() = default;

uint8_t PlayRun::run(PlayHost& host) {
  host_ = &host;
  PlayRun* outer = RunAccess::current;
  RunAccess::current = this;
  player::restoreLoadState();
  const uint8_t code = m_->machine.run(&RunAccess::program);
  RunAccess::current = outer;
  return code;
}

void PlayRun::program() {
  // The card sits at the player's port, where its writes go from the start, so function 4 is
  // not needed: without its search of the eight ports (two display frames each) the song
  // starts at once, and exports begin with the music instead of a quarter second of silence.
  player::EntryArgs callback;
  callback.callbackFlag = 1;
  callback.callback = &RunAccess::tickCallback;
  player::playerEntry(player::kSetCallback, callback);
  // The first tick plays row 0 of position 0; it may come at the first platform call after
  // the handler is in.
  player::EntryArgs start;
  start.module = module_.data();
  start.moduleBytes = static_cast<uint32_t>(module_.size());
  player::playerEntry(player::kStartSong, start);
  if (index_) beginAtSnapshot();
  host_->onStarted();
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

void PlayRun::tickCallback() {
  const player::PlayerState& s = player::playerState();
  TickReport r;
  r.tick = m_->machine.ticksDelivered();
  r.timeNs = vpc::tickDueNs(r.tick);
  const PassTracker::Tick t = passes_.afterTick(s, r.timeNs);
  r.rowPlayed = t.rowPlayed;
  r.orderPosition = t.rowPlayed ? t.orderPosition : last_.orderPosition;
  r.row = t.rowPlayed ? t.row : last_.row;
  r.enteredPosition = t.enteredPosition;
  r.pattern = s.currentPattern;
  r.speed = s.speed;
  for (int c = 0; c < player::kChannels; ++c) r.meters[c] = s.channels[c].levelMeter;
  r.passes = passes_.passes();
  r.fadeLevel = s.fadeLevel;
  last_ = r;
  if (host_) host_->onTick(r);
}

uint64_t PlayRun::nowNs() const { return m_->machine.now(); }
uint64_t PlayRun::nextTickNs() const { return m_->machine.nextTickDue(); }

vpc::Opl2Card* PlayRun::card() { return card_.get(); }

void PlayRun::channelsBefore(uint64_t ns) {
  // A tick's writes render on past its due time, up to the next tick at most.
  if (!channelsLater_ || ns + 2 * vpc::tickDueNs(1) < options_.startNs) return;
  channelsLater_ = false;
  card_->setChannelSink(m_.get());  // what the mix has pending goes first
  m_->channelsAt = card_->samplePosition();
}

void PlayRun::advanceToNextTick() {
  if (synthesises()) channelsBefore(m_->machine.nextTickDue());
  m_->machine.advanceTo(m_->machine.nextTickDue());
  if (synthesises()) card_->advanceTo(m_->machine.now());
  if (index_) offerSnapshot();
}

RunSnapshot PlayRun::snapshot() {
  card_->advanceTo(m_->machine.now());  // what is rendered goes to the sinks first
  return {.player = player::playerState(),
          .clock = m_->machine.clock(),
          .card = card_->state(),
          .passes = passes_,
          .last = last_};
}

void PlayRun::restore(const RunSnapshot& s) {
  player::restoreState(s.player);
  m_->machine.setClock(s.clock);
  card_->setState(s.card);
  m_->mixAt = m_->channelsAt = card_->samplePosition();
  passes_ = s.passes;
  last_ = s.last;
}

void PlayRun::offerSnapshot() {
  // After a fade the play is the host's own; the index holds the song's.
  const player::PlayerState& p = player::playerState();
  if (fadeCommanded_ || p.fadeActive || !p.playing) return;
  index_->offer(snapshot());
}

void PlayRun::beginAtSnapshot() {
  // Just after the song's start, as every run of the module is: the index's first moment.
  if (index_->size() == 0) index_->offer(snapshot());
  if (options_.startNs <= nowNs()) return;
  // The host's commands are what a run from a snapshot misses: it must have had none before.
  const auto before = index_->upTo(options_.startNs);
  for (auto s = before.rbegin(); s != before.rend() && s->timeNs() > nowNs(); ++s) {
    if (host_->quietUntil(s->timeNs(), s->passes.passes())) {
      restore(*s);
      return;
    }
  }
}

bool PlayRun::extendIndex(uint64_t songNs) {
  if (!index_) return true;
  if (index_->complete() || !index_->last()) return index_->complete();
  const RunSnapshot here = snapshot();
  PlayHost* const host = host_;
  const bool faded = fadeCommanded_;
  host_ = nullptr;  // nothing of the run ahead is the host's
  fadeCommanded_ = false;
  restore(*index_->last());
  const uint64_t until = nowNs() + songNs;
  while (!index_->complete() && nowNs() < until) advanceToNextTick();
  restore(here);
  host_ = host;
  fadeCommanded_ = faded;
  return index_->complete();
}

void PlayRun::renderAudioTo(uint64_t ns) {
  // The machine's clock goes along (up to just before the next tick, which only
  // advanceToNextTick lets come), so that the card never sees an access from before what it
  // has rendered.
  const uint64_t due = m_->machine.nextTickDue();
  if (synthesises()) channelsBefore(ns);
  m_->machine.advanceTo(ns < due ? ns : due - 1);
  if (synthesises()) card_->advanceTo(ns);
}

bool PlayRun::nextTickPlaysRow() const {
  return PassTracker::nextTickPlaysRow(player::playerState());
}

bool PlayRun::nextTickBeginsPass() const {
  return passes_.nextTickBeginsPass(player::playerState());
}

}  // namespace vpcrun
