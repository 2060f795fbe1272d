#include "app/fmplay/live.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <deque>
#include <iterator>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "app/fmplay/song_place.h"
#include "app/fmplay/song_watch.h"
#include "app/fmplay/status_view.h"
#include "app/fmplay/terminal.h"
#include "app/fmplay/views_block.h"
#include "hostio/diagnostics.h"
#include "hostio/stop_signal.h"
#include "platform/vpc/opl2_card.h"
#include "player/state.h"
#include "songmodule/module_file.h"
#include "tools/songc/song_source.h"
#include "views/scopes.h"
#include "views/tracker_view.h"
#include "vpcrun/channel_mute.h"
#include "vpcrun/live_keys.h"
#include "vpcrun/live_steps.h"
#include "vpcrun/pace.h"
#include "vpcrun/play_run.h"
#include "vpcrun/seek_index.h"
#include "vpcrun/song_map.h"

#if FMPLAY_HAVE_SDL
#include "app/live_audio/audio_output.h"
#include "audio/resampler.h"
#endif

namespace fmplay {

#if !FMPLAY_HAVE_SDL

int playLive(Playlist&, const LiveOptions&, const hostio::Diagnostics& report) {
  return report.fault("this build plays through no audio device; export with --wav FILE");
}

#else

namespace {

// Kept queued at the device (the latency): made up to it whenever the queue is short of it.
constexpr vpcrun::WallNs kQueueTargetNs = 40'000'000;
// The scopes move at 30 frames a second or more.
constexpr auto kRedrawEvery = std::chrono::milliseconds(30);
// What a scope spans: about 21 ms, a period of the lowest notes that trigger.
constexpr views::ScopeSpan kScopeSpan{.samples = 1024, .search = 1024};
// A run to a place far from every snapshot renders all the song before it (about six minutes of
// song a second): once that has taken this long, the block shows how far it has come.
constexpr auto kSeekShownAfter = std::chrono::milliseconds(200);
constexpr int kSlicesUnheard = 100;  // about half a second of song, a millisecond's work
// The views are fitted to the terminal's size; where it tells none, to this.
constexpr int kAssumedColumns = 80, kAssumedRows = 24;

// What the keys set that outlives one file's run (and a seek, which is a new run): the
// channels heard, the volume and the view.
struct Controls {
  vpcrun::ChannelMute mute;
  int volume = 100;  // percent, in steps of 10
  // The views where the terminal tells its size; the meters' block alone where it does not.
  ViewMode view = Terminal::rows() > 0 ? ViewMode::kAll : ViewMode::kMeters;
};

// What the user sees: on a terminal in the foreground a block of lines redrawn in place
// (only when it changed); otherwise plain lines on stdout, one per order position.
class Display {
 public:
  explicit Display(Terminal& term) : term_(term) {}

  // Whether the block is drawn now; when it is not (stdout is no terminal, or the job is in
  // the background), the block drawn before is left behind and a new one begins later.
  bool onTerminal() {
    if (term_.display()) return true;
    drawnLines_ = 0;
    drawn_.clear();
    return false;
  }

  // Draws `lines`, each fitted to the width already; lines unchanged since the last frame are
  // stepped over, so a frame of scopes costs the terminal little more than the scopes.
  void draw(std::vector<std::string> lines, bool force) {
    if (!onTerminal()) return;
    if (Terminal::takeRedrawRequest()) force = true;
    // A block taller than the terminal would scroll at every redraw: the height is fitted as
    // the width is, the lines below the last row left out (the keys and the last channels).
    if (const int height = Terminal::rows(); height > 1 && static_cast<int>(lines.size()) >= height)
      lines.resize(static_cast<size_t>(height - 1));
    if (lines == drawn_ && !force) return;
    const bool whole = force || lines.size() != drawn_.size();
    std::string frame = up();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!whole && lines[i] == drawn_[i]) frame += "\n";
      else frame += "\r" + lines[i] + "\x1b[K\n";
    }
    frame += "\x1b[J";  // the block may have lost lines
    drawnLines_ = static_cast<int>(lines.size());
    drawn_ = std::move(lines);
    Terminal::write(frame);
  }

  // A line of ours (a refused file) above the block, which is drawn anew below it.
  void message(const hostio::Diagnostics& report, const std::string& text) {
    above([&] { report.warn(text); });
  }
  // Lines that `print` writes to the error stream, above the block.
  template <typename Print>
  void above(Print print) {
    if (onTerminal() && drawnLines_) Terminal::write(up() + "\r\x1b[J");
    drawnLines_ = 0;
    drawn_.clear();
    print();
  }

  void plain(const std::string& line) {
    if (onTerminal()) return;
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  std::string up() const {
    return drawnLines_ ? "\x1b[" + std::to_string(drawnLines_) + "A" : std::string();
  }

  Terminal& term_;
  int drawnLines_ = 0;
  std::vector<std::string> drawn_;
};

// The device's queue as the pace's clock: fmplay keeps its latency in the queue.
class QueueClock final : public vpcrun::SoundClock {
 public:
  explicit QueueClock(const live::AudioOutput& device) : device_(device) {}
  int rate() const override { return device_.rate(); }
  double unheard(vpcrun::WallNs) const override { return static_cast<double>(device_.queued()); }

 private:
  const live::AudioOutput& device_;
};

// One file's play: moves virtual time on as fast as the device takes the audio, and reads keys.
class LiveHost : public vpcrun::PlayHost {
 public:
  using Keys = vpcrun::LiveKeys;

  LiveHost(const LiveOptions& o, const StatusView& view, live::AudioOutput& device,
           audio::Sink& resampler, Terminal& term, Display& display, const vpcrun::SongMap& map,
           Controls& controls, std::span<const uint8_t> module, uint64_t startNs)
      : o_(o),
        map_(map),
        controls_(controls),
        device_(device),
        clock_(device),
        resampler_(resampler),
        term_(term),
        display_(display),
        view_(view),
        steps_(o.limits),
        tracker_(module),
        startNs_(startNs) {
    scopes_.restart(vpc::Opl2Card::sampleAtOrAfter(startNs));
  }

  Command idle(vpcrun::PlayRun& run) override {
    for (;;) {
      if (hostio::StopSignals::pending()) return stop(TrackEnd::kQuit);
      const auto key = term_.readKey(0);
      if (key == Keys::kStop) return stop(TrackEnd::kQuit);
      if (key == Keys::kNext) return stop(TrackEnd::kNext);
      if (key == Keys::kPrevious) return stop(TrackEnd::kPrevious);
      // A seek on the way to another goes on from where that one goes.
      const uint64_t now =
          run.beforeStart() ? run.startNs() : std::max(view_.heardNs, run.startNs());
      if (const auto to = vpcrun::seekTarget(key, now, map_)) {
        seekNs_ = *to;
        return stop(TrackEnd::kDone);
      }
      const bool muting = vpcrun::muteAfter(key, term_.keyChannel(), controls_.mute);
      if (muting && run.card()) run.card()->setMuted(controls_.mute.mask());
      controls_.volume = vpcrun::volumeAfter(key, controls_.volume);
      if (muting || key == Keys::kVolumeUp || key == Keys::kVolumeDown) redraw(true);
      if (key == Keys::kView) {
        controls_.view = nextView(controls_.view);
        redraw(true);
      }
      if (key == Keys::kPause) {
        paused_ = !paused_;
        device_.pause(paused_);
        redraw(true);
      }
      if (watch_ && !run.beforeStart() && !reloaded_)
        if (auto change = watch_->poll(playing_)) {
          if (change->version) {
            reloaded_ = std::move(change->version);
            // Nothing is heard while paused: play goes on from the row heard, as a seek.
            if (paused_ || steps_.ending()) {
              reloadAt_ = heardPlace();
              return stop(TrackEnd::kDone);
            }
            steps_.handOverAtNextRow();
          } else {
            notice(*change);
          }
        }
      if (steps_.takeFade(key == Keys::kFade)) {
        view_.fading = true;
        return Command::kFade;
      }
      if (!paused_ && !steps_.ending()) {
        // Up to where play begins (--start, a seek) the run goes at once: nothing is heard.
        if (run.beforeStart() || !pace_.full(pace_.ahead(&clock_, run.nowNs(), 0))) {
          steps_.makeAudio(run);
          // On the way there, the keys and the file are looked at a few hundred times a second,
          // not at every slice.
          for (int i = 0; i < kSlicesUnheard && run.beforeStart(); ++i) steps_.makeAudio(run);
          showSeek(run);
          if (const auto& row = steps_.handedOver()) {
            // The new version's audio follows the last sample made: the stop's is not heard.
            handedOver_ = true;
            reloadAt_ = {row->orderPosition, row->row};
            return stop(TrackEnd::kDone);
          }
          continue;
        }
      }
      if (steps_.ending() && queuedSeconds() <= 0) return Command::kStop;  // all of it was heard
      steps_.indexAhead(run);
      redraw(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // for the device or a key
    }
  }

  void onTick(const vpcrun::TickReport& r) override {
    if (handedOver_) return;
    steps_.onTick(r);
    // The run up to where play begins (--start, a seek) is not heard, so it has no lines; the
    // position heard there gets one, entered or not.
    if (r.timeNs < startNs_) return;
    const bool first = !placeShown_;
    placeShown_ = true;
    if (r.enteredPosition || first)
      display_.plain(formatTime(r.timeNs) + "  position " + std::to_string(r.orderPosition) +
                     "  pattern " + std::to_string(r.pattern) + "  pass " +
                     std::to_string(r.passes + 1));
  }

  // The volume is the output's alone: the exports never see it.
  void onSamples(const int16_t* s, size_t n) override {
    if (handedOver_) return;
    if (controls_.volume == 100) {
      resampler_.write(s, n);
      return;
    }
    int16_t scaled[1024];
    for (size_t at = 0; at < n; at += std::size(scaled)) {
      const size_t m = std::min(n - at, std::size(scaled));
      for (size_t i = 0; i < m; ++i)
        scaled[i] = static_cast<int16_t>(s[at + i] * controls_.volume / 100);
      resampler_.write(scaled, m);
    }
  }

  void onChannels(const int16_t* const* channels, size_t n) override {
    if (!handedOver_) scopes_.feed(channels, n);
  }

  // After the program has ended: the chip's release, then the device runs dry.
  void drain(vpcrun::PlayRun& run) {
    if (paused_) {  // nothing is heard: what is queued goes, without a click
      device_.restart();
      redraw(true);
      return;
    }
    steps_.renderTail(run);
    resampler_.finish();  // what the filter still holds
    // What is queued is short (the latency and the tail); a stalled device is not waited for.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (queuedSeconds() > 0 && std::chrono::steady_clock::now() < giveUp) {
      redraw(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    redraw(true);
  }

  void finishDisplay() {
    display_.plain(formatTime(view_.heardNs) + "  stopped, " +
                   hostio::countOf(view_.tick.passes, "whole pass", "whole passes"));
  }

  bool quietUntil(uint64_t ns, uint32_t passes) const override {
    return steps_.quietUntil(ns, passes);
  }

  // --watch: `watch` follows the file whose module `playing` is; what it says goes through
  // `report` when the block is not drawn.
  void watchFor(SongWatch& watch, std::span<const uint8_t> playing,
                const hostio::Diagnostics& report) {
    watch_ = &watch;
    playing_ = playing;
    report_ = &report;
  }
  // A new version of the file, saved and made ready, to play on with: the run ended for it,
  // or for a seek while it waited for the next row (not for a stop or another file). The place
  // it plays on from (none after a seek: the seek's own); and whether its audio follows this
  // run's last sample, with nothing between.
  std::unique_ptr<SongWatch::Version> takeVersion() {
    if (outcome_ != TrackEnd::kDone || !(reloadAt_ || seekNs_)) return nullptr;
    return std::move(reloaded_);
  }
  std::optional<SongPlace> reloadPlace() const { return reloadAt_; }
  bool handedOver() const { return handedOver_; }

  TrackEnd outcome() const { return outcome_; }
  // The run ended for a seek: the same file again from there.
  std::optional<uint64_t> seekNs() const { return seekNs_; }

 private:
  // One line in the block; without the block, each fault on a line of its own, as songc
  // prints them.
  void notice(const SongWatch::Change& c) {
    view_.notice = c.notice;
    if (display_.onTerminal()) {
      redraw(true);
    } else if (!c.faults.empty()) {
      songnotation::printDiagnostics(*report_, c.faults, "fault");
    } else {
      report_->warn(c.notice);
    }
  }

  SongPlace heardPlace() const { return {view_.tick.orderPosition, view_.tick.row}; }

  // The keys work all the way to the place; the block says how far the run has come.
  void showSeek(const vpcrun::PlayRun& run) {
    if (!run.beforeStart()) {
      if (view_.seekingToNs) {
        view_.seekingToNs = 0;
        redraw(true);
      }
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!seekBegan_) {
      seekBegan_ = now;
      view_.seekingFromNs = run.nowNs();
    }
    if (now - *seekBegan_ < kSeekShownAfter) return;
    view_.seekingToNs = run.startNs();
    redraw(false);
  }

  Command stop(TrackEnd why) {
    outcome_ = why;
    return Command::kStop;
  }

  double queuedSeconds() const { return static_cast<double>(device_.queued()) / device_.rate(); }

  void redraw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    // What is heard now lies behind what was made by the audio still queued.
    const double q = queuedSeconds();
    const uint64_t lag = static_cast<uint64_t>(q * 1e9);
    view_.heardNs = steps_.heardNs(lag);
    view_.tick = steps_.heard(lag);
    view_.paused = paused_;
    view_.passNs = map_.passNs;
    view_.inPassNs = map_.inPass(view_.heardNs);
    view_.muted = controls_.mute.mask();
    view_.volume = controls_.volume;
    if (!display_.onTerminal()) return;
    display_.draw(blockLines(), force);
  }

  // The block: the head, the view chosen (as much of it as the lines left hold), the keys.
  std::vector<std::string> blockLines() {
    // A line that wrapped would put the redraw out of step: the lines fit the width.
    const bool utf8 = term_.utf8();
    const int width = Terminal::columns(), height = Terminal::rows();
    const int columns = width > 1 ? width - 1 : 0;
    if (controls_.view == ViewMode::kMeters) return statusLines(view_, utf8, columns);
    std::vector<std::string> lines = statusHead(view_, utf8, columns);
    const std::vector<std::string> keys = statusKeys(utf8, columns);
    const int room =
        (height > 1 ? height - 1 : kAssumedRows - 1) - static_cast<int>(lines.size() + keys.size());
    const ViewsLayout layout =
        layoutViews(controls_.view, columns > 0 ? columns : kAssumedColumns - 1, room);
    if (layout.scopeCells > 0) {
      const uint64_t heard = vpc::Opl2Card::sampleAtOrAfter(view_.heardNs);
      for (int c = 0; c < views::kScopeChannels; ++c) {
        auto& points = scopeFrame_.points[static_cast<size_t>(c)];
        points.resize(static_cast<size_t>(2 * layout.scopeCells));
        scopeFrame_.peak[static_cast<size_t>(c)] =
            scopes_.window(c, heard, points, kScopeSpan).peak;
      }
      const auto scopes = scopeLines(scopeFrame_, layout, view_, utf8);
      lines.insert(lines.end(), scopes.begin(), scopes.end());
    }
    if (layout.trackerChannels > 0) {
      tracker_.rows(view_.tick.orderPosition, view_.tick.row, layout.trackerBefore,
                    layout.trackerAfter, trackerRows_);
      const auto tracker = trackerLines(trackerRows_, layout, view_.muted, utf8);
      lines.insert(lines.end(), tracker.begin(), tracker.end());
    }
    lines.insert(lines.end(), keys.begin(), keys.end());
    return lines;
  }

  const LiveOptions& o_;
  const vpcrun::SongMap& map_;
  Controls& controls_;
  std::optional<uint64_t> seekNs_;
  live::AudioOutput& device_;
  QueueClock clock_;
  vpcrun::Pace pace_{kQueueTargetNs, kQueueTargetNs};
  audio::Sink& resampler_;
  Terminal& term_;
  Display& display_;
  StatusView view_;
  vpcrun::LiveSteps steps_;
  views::ChannelScopes scopes_;
  views::TrackerView tracker_;
  ScopeFrame scopeFrame_;
  std::vector<views::TrackerRow> trackerRows_;
  bool paused_ = false;
  TrackEnd outcome_ = TrackEnd::kDone;
  std::chrono::steady_clock::time_point lastDraw_{};
  SongWatch* watch_ = nullptr;
  std::span<const uint8_t> playing_;
  const hostio::Diagnostics* report_ = nullptr;
  std::unique_ptr<SongWatch::Version> reloaded_;
  std::optional<SongPlace> reloadAt_;
  bool handedOver_ = false;
  std::optional<std::chrono::steady_clock::time_point> seekBegan_;
  uint64_t startNs_;
  bool placeShown_ = false;
};

}  // namespace

int playLive(Playlist& list, const LiveOptions& options, const hostio::Diagnostics& report) {
  // Ctrl+C, kill or a closed terminal stop the song in order; a second ends at once, and the
  // terminal is put back all the same.
  const hostio::StopSignals stop(&Terminal::restoreFromSignal);
  std::unique_ptr<live::AudioOutput> device;
  std::optional<Terminal> term;
  std::optional<Display> display;
  bool refused = false;
  PlaylistWalk walk(list.size());
  Controls controls;
  controls.mute = vpcrun::ChannelMute::fromMask(options.muted);
  std::optional<uint64_t> seekTo;      // the same file again, from here
  vpcrun::SeekIndex index;             // of the file playing, kept through its seeks
  std::optional<vpcrun::SongMap> map;  // of the file playing
  // The file that plays, kept across seeks; with --watch, each good save takes its place.
  std::optional<LoadedModule> module;
  std::optional<SongWatch> watch;
  if (options.watch) watch.emplace(list, 0);  // before the first read: no save is missed
  std::string notice;                         // the block's line on the last save
  bool fresh = false;                         // the module was read now, not kept for a seek
  // A new version's audio follows the last sample of the one before: the device's queue and the
  // resampler's filter go on.
  bool playsOn = false;
  std::optional<audio::ResamplingSink> resampler;
  while (walk.current() && !hostio::StopSignals::pending()) {
    const size_t i = *walk.current();
    std::string error;
    std::vector<songnotation::Diagnostic> faults;
    if (!module) {
      module = list.load(i, error, &faults);
      fresh = true;
    }
    if (!module) {
      refused = true;
      const auto print = [&] {
        if (faults.empty()) report.warn(error);
        else songnotation::printDiagnostics(report, faults, "fault");
      };
      if (display) display->above(print);
      else print();
      walk.refused();
      continue;
    }
    if (!device) {  // the device is opened once a module is there to play
      device = live::AudioOutput::open(&error);
      if (!device)
        return report.fault("no audio device: " + error + "; export with --wav FILE instead");
      term.emplace(list.readsStandardInput());
      display.emplace(*term);
    }
    if (!playsOn) {
      resampler.reset();  // its end ends the device's stream: before the new one begins
      device->restart();  // each file fades in from its own start
      resampler.emplace(*device, device->rate(), audio::kNativeRate, audio::Blocks::kDevice);
      if (!resampler->ok()) {
        display->message(report, resampler->error());
        return hostio::kExitFault;
      }
    }
    playsOn = false;
    StatusView view;
    view.fileName = list.displayName(i);
    view.track = i + 1;
    view.tracks = list.size();
    if (module->sauce) view.about = module->sauce->fields();
    // Once for each version, the compiler's warnings too: a seek plays on in the same file, and
    // its head is not printed again.
    if (fresh) {
      display->plain(trackLine(view));
      if (module->sauce && !module->sauce->summary().empty())
        display->plain(escapeName(module->sauce->summary()));
      if (!module->warning.empty())
        display->message(report, list.displayName(i) + ": " + module->warning);
      display->above(
          [&] { songnotation::printDiagnostics(report, module->compileWarnings, "warning"); });
      if (!notice.empty()) display->plain(notice);
    }
    fresh = false;
    view.notice = notice;
    if (!map) map = vpcrun::mapSong(module->bytes);
    const uint64_t startNs = seekTo ? *seekTo : options.startNs;
    LiveHost host(options, view, *device, *resampler, *term, *display, *map, controls,
                  module->bytes, startNs);
    if (watch) host.watchFor(*watch, module->bytes, report);
    vpcrun::PlayRun run(module->bytes, {.renderAudio = true,
                                        .channels = true,
                                        .startNs = startNs,
                                        .muted = controls.mute.mask(),
                                        .index = &index});
    device->start();
    run.run(host);
    if (const auto version = host.takeVersion()) {
      // The new version from the same place, or where it went; or from where a seek went.
      const auto place = host.reloadPlace();
      const PlaceFound at = place ? version->places.find(*place)
                                  : PlaceFound{.ns = host.seekNs().value_or(0), .place = {}};
      module = std::move(version->module);
      map = std::move(version->map);
      index = std::move(version->index);
      playsOn = host.handedOver();
      seekTo = at.ns;
      notice = list.displayName(i) + (module->compiled ? ": compiled again" : ": read again");
      if (place)
        notice += ", playing on at position " + std::to_string(at.place.position) + ", row " +
                  std::to_string(at.place.row);
      fresh = true;
      continue;
    }
    seekTo = host.seekNs();
    if (seekTo) continue;  // what is queued goes at once: the file again from there
    host.drain(run);
    host.finishDisplay();
    walk.played(host.outcome());
    module.reset();
    map.reset();
  }
  const int signal = hostio::StopSignals::pending();
  term.reset();  // the terminal is put back before the device closes
  if (signal) return hostio::exitCodeForSignal(signal);
  return refused ? hostio::kExitFault : 0;
}

#endif

}  // namespace fmplay
