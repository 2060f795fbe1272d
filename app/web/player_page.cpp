// The music player page's module, run in workers of the page (player-worker.js): a module
// checked as fmplay checks it (the module library); a playlist played live as fmplay plays
// one, on the run core's rules (vpcrun: the keys, the limits and the fade, the seeks, the
// mutes, the walk through the files), paced to the page's sound; and one pass rendered for
// "Save WAV" with the samples of `fmplay --wav --rate native`. What play shows of the song (the
// scopes and the tracker view) is the views library's, as fmplay's terminal shows it.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/web/page_sound.h"
#include "app/web/page_yield.h"
#include "opl2/reglog.h"
#include "player/state.h"
#include "songmodule/module_file.h"
#include "songmodule/notation_words.h"
#include "views/scopes.h"
#include "views/tracker_view.h"
#include "vpcrun/channel_mute.h"
#include "vpcrun/live_keys.h"
#include "vpcrun/live_steps.h"
#include "vpcrun/pace.h"
#include "vpcrun/play_run.h"
#include "vpcrun/playlist_walk.h"
#include "vpcrun/seek_index.h"
#include "vpcrun/song_map.h"

// The worker's side of the sound: the worklet holds its queue while play is paused, and lets
// go of what it holds when play goes on from elsewhere (a seek, another file).
EM_JS(void, snowSoundHold, (int held), { Module.snowSoundHold(held != 0); });
EM_JS(void, snowSoundFlush, (), { Module.snowSoundFlush(); });

namespace {

std::vector<uint8_t> gModule;  // the module alone, as checked; empty unless it was taken
std::string gMessage;          // the fault, or the warning, of the file last loaded
std::vector<std::vector<uint8_t>> gPlaylist;  // the modules added, in the order played

// What the page shows of live play, a number a field (snow_player_status()).
enum Field {
  kTrack,     // the file playing, from 0
  kTracks,    // files in the playlist
  kTimeS,     // song time heard, in seconds
  kInPassS,   // where in the pass that is
  kPassS,     // the song's pass
  kPass,      // the pass heard, from 1
  kPosition,  // order position, pattern, row and speed of the row heard last
  kPattern,
  kRow,
  kSpeed,
  kMuted,   // the channels left out of the mix (bit c: channel c)
  kVolume,  // the output's volume, percent
  kPaused,
  kFading,
  kRuns,    // runs begun so far: a new one is a seek or another file
  kMeters,  // nine: 0-15, 255 idle
  kFields = kMeters + player::kChannels,
};

// What outlives one file's run (and a seek, which is a new run): the keys typed, the
// channels heard, the volume, and what the page shows.
struct Session {
  web::PageSound sound;
  vpcrun::LiveKeys keys;
  vpcrun::ChannelMute mute;
  int volume = 100;
  vpcrun::LiveLimits limits;
  std::optional<uint64_t> seekTo;  // asked for by the page's seek bar
  bool paused = false;
  double status[kFields] = {};
  // The views of what is heard: the channels' scopes, and the rows of the file playing.
  views::ChannelScopes scopes;
  std::optional<views::TrackerView> tracker;
  uint64_t heardNs = 0;
  uint8_t heardPosition = 0, heardRow = 0;
  std::vector<float> scopePoints;
  std::vector<views::TrackerRow> rows;
  std::string rowsText;
};
Session* gSession = nullptr;

// One file's play: moves virtual time on as fast as the page's sound takes the audio, and
// takes the keys. The program waits for commands while we move its time on.
class FileHost final : public vpcrun::PlayHost {
 public:
  using Keys = vpcrun::LiveKeys;

  FileHost(Session& s, const vpcrun::SongMap& map, size_t track)
      : s_(s), map_(map), steps_(s.limits) {
    s.status[kTrack] = static_cast<double>(track);
    s.status[kPassS] = static_cast<double>(map.passNs) / 1e9;
  }

  Command idle(vpcrun::PlayRun& run) override {
    for (;;) {
      const uint64_t now = run.beforeStart() ? run.startNs() : std::max(heardNs(), run.startNs());
      if (s_.seekTo) {
        seekNs_ = s_.seekTo;
        s_.seekTo.reset();
        return stop(vpcrun::TrackEnd::kDone);
      }
      const Keys::Key key = s_.keys.next();
      if (key == Keys::kStop) return stop(vpcrun::TrackEnd::kQuit);
      if (key == Keys::kNext) return stop(vpcrun::TrackEnd::kNext);
      if (key == Keys::kPrevious) return stop(vpcrun::TrackEnd::kPrevious);
      // A seek on the way to another goes on from where that one goes.
      if (const auto to = vpcrun::seekTarget(key, now, map_)) {
        seekNs_ = *to;
        return stop(vpcrun::TrackEnd::kDone);
      }
      if (vpcrun::muteAfter(key, s_.keys.channel(), s_.mute) && run.card())
        run.card()->setMuted(s_.mute.mask());
      s_.volume = vpcrun::volumeAfter(key, s_.volume);
      if (key == Keys::kPause) {
        s_.paused = !s_.paused;
        snowSoundHold(s_.paused);
      }
      if (steps_.takeFade(key == Keys::kFade)) return Command::kFade;
      const double wallMs = web::nowMs();
      const vpcrun::WallNs ahead =
          pace_.ahead(&s_.sound, run.nowNs(), static_cast<vpcrun::WallNs>(wallMs * 1e6));
      if (!s_.paused && !steps_.ending()) {
        // Up to where play begins (a seek) the run goes at once: nothing is heard.
        if (run.beforeStart() || !pace_.full(ahead)) {
          steps_.makeAudio(run);
          continue;
        }
      }
      if (steps_.ending() && ahead <= 0) return Command::kStop;  // all of it was heard
      // The keys typed with it first; then a few milliseconds of the time to spare go to the
      // index, for the seeks.
      if (key != Keys::kNone) continue;
      steps_.indexAhead(run);
      show();
      // Filled up to the high mark, then left to drain to the low one: a wake every 20 ms.
      web::sleepUntil(s_.paused || steps_.ending()
                          ? wallMs + 20
                          : wallMs + static_cast<double>(pace_.untilDrained(ahead)) / 1e6);
    }
  }

  void onTick(const vpcrun::TickReport& r) override { steps_.onTick(r); }
  bool quietUntil(uint64_t ns, uint32_t passes) const override {
    return steps_.quietUntil(ns, passes);
  }
  void onSamples(const int16_t* samples, size_t n) override { s_.sound.write(samples, n); }
  void onChannels(const int16_t* const* channels, size_t n) override {
    s_.scopes.feed(channels, n);
  }

  // After the program has ended: the chip's release, then the sound runs dry (a paused one
  // lets go of what it holds).
  void drain(vpcrun::PlayRun& run) {
    if (s_.paused) return;
    steps_.renderTail(run);
    const double giveUp = web::nowMs() + 500;
    while (web::nowMs() < giveUp &&
           s_.sound.unheard(static_cast<vpcrun::WallNs>(web::nowMs() * 1e6)) > 0) {
      show();
      web::sleepUntil(web::nowMs() + 10);
    }
    show();
  }

  vpcrun::TrackEnd outcome() const { return outcome_; }
  // The run ended for a seek: the same file again from there.
  std::optional<uint64_t> seekNs() const { return seekNs_; }

 private:
  Command stop(vpcrun::TrackEnd why) {
    outcome_ = why;
    return Command::kStop;
  }

  uint64_t lagNs() const {
    const double unheard = s_.sound.unheard(static_cast<vpcrun::WallNs>(web::nowMs() * 1e6));
    return unheard > 0 ? static_cast<uint64_t>(unheard * 1e9 / s_.sound.rate()) : 0;
  }
  uint64_t heardNs() const { return steps_.heardNs(lagNs()); }

  void show() {
    const uint64_t lag = lagNs();
    const vpcrun::TickReport& t = steps_.heard(lag);
    const uint64_t heard = steps_.heardNs(lag);
    s_.heardNs = heard;
    s_.heardPosition = t.orderPosition;
    s_.heardRow = t.row;
    double* f = s_.status;
    f[kTimeS] = static_cast<double>(heard) / 1e9;
    f[kInPassS] = static_cast<double>(map_.inPass(heard)) / 1e9;
    f[kPass] = t.passes + 1;
    f[kPosition] = t.orderPosition;
    f[kPattern] = t.pattern;
    f[kRow] = t.row;
    f[kSpeed] = t.speed;
    f[kMuted] = s_.mute.mask();
    f[kVolume] = s_.volume;
    f[kPaused] = s_.paused;
    f[kFading] = steps_.fading();
    for (int c = 0; c < player::kChannels; ++c) f[kMeters + c] = t.meters[c];
  }

  Session& s_;
  const vpcrun::SongMap& map_;
  vpcrun::LiveSteps steps_;
  vpcrun::Pace pace_{25'000'000, 45'000'000};
  std::optional<uint64_t> seekNs_;
  vpcrun::TrackEnd outcome_ = vpcrun::TrackEnd::kDone;
};

// One pass, as `fmplay --wav` exports it: it ends just before the tick that would begin the
// second pass. The thread goes back to the worker every few milliseconds, for its messages.
class PassHost final : public vpcrun::PlayHost {
 public:
  std::vector<int16_t> samples;

  Command idle(vpcrun::PlayRun& run) override {
    if (ended_) return Command::kStop;
    if (run.nextTickBeginsPass()) {
      run.renderAudioTo(run.nextTickNs());
      ended_ = true;
      return Command::kStop;
    }
    run.advanceToNextTick();
    if (web::nowMs() - lastYield_ > 12) {
      web::sleepUntil(0);
      lastYield_ = web::nowMs();
    }
    return Command::kWait;
  }
  void onSamples(const int16_t* s, size_t n) override {
    if (!ended_) samples.insert(samples.end(), s, s + n);
  }

 private:
  bool ended_ = false;
  double lastYield_ = web::nowMs();
};

PassHost* gPass = nullptr;

std::optional<double> given(double v) { return v >= 0 ? std::optional<double>(v) : std::nullopt; }

}  // namespace

extern "C" {

// Checks the file's `size` bytes at `bytes` (copied); 1 when it holds a module the player can
// play. snow_player_message() then has the warning about bytes left off (or ""), else the
// fault with its place.
EMSCRIPTEN_KEEPALIVE int snow_player_load(const uint8_t* bytes, int size) {
  const std::span<const uint8_t> all(bytes, static_cast<size_t>(size));
  gModule.clear();
  if (all.size() > songmodule::kMaxFileBytes) {
    gMessage = songmodule::tooLargeFault(all.size()).text();
    return 0;
  }
  const songmodule::ModuleFile file = songmodule::readModuleFile(all);
  if (file.fault) {
    gMessage = file.fault->text();
    return 0;
  }
  gModule.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(file.moduleBytes));
  gMessage = file.warning();
  return 1;
}
EMSCRIPTEN_KEEPALIVE const char* snow_player_message() { return gMessage.c_str(); }

// Puts the module loaded last at the end of the playlist; 0 where the load refused its file.
EMSCRIPTEN_KEEPALIVE int snow_player_add() {
  if (gModule.empty()) return 0;
  gPlaylist.push_back(gModule);
  return 1;
}

// Plays the playlist live, as fmplay plays its files, until its end or a stop: `passes` (0:
// none), `seconds` and `fade` (below 0: none) as --loops, --seconds and --fade; `muted` the
// channels left out at first, `volume` the output's. Returns 1 when stopped (q, Esc), 0 when
// it ran out, -1 at once with nothing to play. Call once per instance of the module.
EMSCRIPTEN_KEEPALIVE int snow_player_play(int passes, double seconds, double fade, int muted,
                                          int volume) {
  gSession = new Session;
  Session& s = *gSession;
  if (gPlaylist.empty()) return -1;
  s.sound.allowed = true;
  s.mute = vpcrun::ChannelMute::fromMask(static_cast<uint16_t>(muted));
  s.volume = std::clamp(volume, 0, 100);
  s.limits = vpcrun::LiveLimits{passes > 0 ? std::optional<uint32_t>(passes) : std::nullopt,
                                given(seconds), given(fade)}
                 .forFiles(gPlaylist.size());
  s.status[kTracks] = static_cast<double>(gPlaylist.size());
  vpcrun::PlaylistWalk walk(gPlaylist.size());
  vpcrun::TrackEnd last = vpcrun::TrackEnd::kDone;
  std::optional<uint64_t> seekTo;  // the same file again, from here
  // Of the file playing, kept through its seeks: its index, its map and its rows.
  vpcrun::SeekIndex index;
  std::optional<size_t> mapped;
  vpcrun::SongMap map;
  while (const auto i = walk.current()) {
    const std::vector<uint8_t>& module = gPlaylist[*i];
    if (mapped != *i) {
      map = vpcrun::mapSong(module);
      s.tracker.emplace(module);
      mapped = *i;
    }
    FileHost host(s, map, *i);
    s.scopes.restart(vpc::Opl2Card::sampleAtOrAfter(seekTo ? *seekTo : 0));
    vpcrun::PlayRun run(module, {.renderAudio = true,
                                 .channels = true,
                                 .startNs = seekTo ? *seekTo : 0,
                                 .muted = s.mute.mask(),
                                 .index = &index});
    // What is queued goes at once: play goes on from elsewhere, and not paused.
    s.sound.drop();
    if (s.status[kRuns]++ > 0) snowSoundFlush();
    if (s.paused) {
      s.paused = false;
      snowSoundHold(0);
    }
    run.run(host);
    seekTo = host.seekNs();
    if (seekTo) continue;
    host.drain(run);
    last = host.outcome();
    walk.played(last);
  }
  return last == vpcrun::TrackEnd::kQuit ? 1 : 0;
}

// Bytes as a terminal sends them for keys (vpcrun/live_keys.h), `size` of them at `typed`.
EMSCRIPTEN_KEEPALIVE void snow_player_keys(const char* typed, int size) {
  gSession->keys.add(std::string_view(typed, static_cast<size_t>(size)));
}
// Song time `seconds` in the file playing, exactly as a play from the start sounds there.
EMSCRIPTEN_KEEPALIVE void snow_player_seek(double seconds) {
  gSession->seekTo = static_cast<uint64_t>(std::llround(std::max(0.0, seconds) * 1e9));
}
EMSCRIPTEN_KEEPALIVE void snow_player_volume(int volume) {
  gSession->volume = std::clamp(volume, 0, 100);
}
// What play shows now (the fields above), kept up to date while it runs.
EMSCRIPTEN_KEEPALIVE const double* snow_player_status() { return gSession->status; }
EMSCRIPTEN_KEEPALIVE int snow_player_status_fields() { return kFields; }

// The nine channels' scopes at what is heard now, `points` values each (-1 to 1) at evenly
// spaced places of a window triggered on its waveform, channel 0 first. Asked once a frame.
// Each is drawn as loud as its place allows: a channel rarely comes near the chip's full
// scale, and a quiet one is raised by at most kMostGain.
EMSCRIPTEN_KEEPALIVE const float* snow_player_scopes(int points) {
  constexpr float kMostGain = 8;
  Session& s = *gSession;
  const size_t n = static_cast<size_t>(std::max(points, 1));
  s.scopePoints.assign(n * views::kScopeChannels, 0.0f);
  const uint64_t end = opl2::sampleAtOrAfterNs(s.heardNs);
  for (int c = 0; c < views::kScopeChannels; ++c) {
    const std::span<float> window(s.scopePoints.data() + c * n, n);
    const float gain = 1 / std::max(s.scopes.window(c, end, window).peak, 1 / kMostGain);
    for (float& v : window) v *= gain;
  }
  return s.scopePoints.data();
}

// The tracker view: `before` rows, the row heard, and `after` rows, a line each: the row's
// number and its nine cells in the song notation's words, separated by tabs; an empty line
// where there is no row (above a pattern's first, or where play stops).
EMSCRIPTEN_KEEPALIVE const char* snow_player_tracker(int before, int after) {
  Session& s = *gSession;
  s.rowsText.clear();
  if (!s.tracker) return s.rowsText.c_str();
  s.tracker->rows(s.heardPosition, s.heardRow, before, after, s.rows);
  for (const views::TrackerRow& r : s.rows) {
    if (!r.blank) {
      s.rowsText += static_cast<char>('0' + r.row / 10);
      s.rowsText += static_cast<char>('0' + r.row % 10);
      for (const songmodule::CellWords& cell : r.cells)
        s.rowsText += "\t" + songmodule::cellText(cell);
    }
    s.rowsText += '\n';
  }
  return s.rowsText.c_str();
}

EMSCRIPTEN_KEEPALIVE int snow_player_sample_count() {
  return static_cast<int>(gSession->sound.pending().size());
}
EMSCRIPTEN_KEEPALIVE const int16_t* snow_player_samples() {
  return gSession->sound.pending().data();
}
EMSCRIPTEN_KEEPALIVE void snow_player_samples_taken() { gSession->sound.pending().clear(); }

// Renders one pass of the module loaded last at the chip's rate; returns the sample count
// (the samples at snow_player_pass_samples()), or none where the load refused its file. Call
// once per instance of the module.
EMSCRIPTEN_KEEPALIVE int snow_player_render_pass() {
  gPass = new PassHost;
  if (gModule.empty()) return 0;
  vpcrun::PlayRun run(gModule, {.renderAudio = true});
  run.run(*gPass);
  return static_cast<int>(gPass->samples.size());
}
EMSCRIPTEN_KEEPALIVE const int16_t* snow_player_pass_samples() { return gPass->samples.data(); }

}  // extern "C"
