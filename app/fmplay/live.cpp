#include "app/fmplay/live.h"

#include <chrono>
#include <csignal>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include "app/fmplay/song_run.h"
#include "app/fmplay/terminal.h"

#if FMPLAY_HAVE_SDL
#include <SDL.h>

#include "audio/resampler.h"
#endif

namespace fmplay {

// The display: a fixed block of lines, redrawn in place on a terminal, or plain lines (one per
// order position) when stdout is not one.
std::string formatTime(uint64_t ns) {
  const uint64_t tenths = ns / 100000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return buf;
}

std::string meterBar(uint8_t level, bool utf8) {
  const int n = level == 0xFF ? 0 : level;  // 0-15
  std::string s;
  for (int i = 0; i < 15; ++i) s += i < n ? (utf8 ? "\u2588" : "#") : (utf8 ? "\u00b7" : ".");
  return s;
}

// Cuts `line` (UTF-8, one column a character) to at most `columns` characters.
void fitWidth(std::string& line, int columns) {
  int seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<uint8_t>(line[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (seen++ == columns) {
      line.resize(i);
      return;
    }
  }
}

struct StatusView {
  std::string fileName;
  TickReport tick;
  uint64_t heardNs = 0;
  bool paused = false;
  bool fading = false;
};

// The lines of the display, each without its newline.
std::vector<std::string> statusLines(const StatusView& v, bool utf8) {
  std::vector<std::string> lines;
  char buf[160];
  lines.push_back("fmplay  " + v.fileName);
  std::snprintf(buf, sizeof buf, "%s  position %2u  pattern %3u  row %2u  speed %2u  loop %u%s%s",
                formatTime(v.heardNs).c_str(), v.tick.orderPosition, v.tick.pattern, v.tick.row,
                v.tick.speed, v.tick.loops, v.fading ? "  fading" : "", v.paused ? "  paused" : "");
  lines.push_back(buf);
  for (int c = 0; c < kMeterChannels; ++c) {
    std::snprintf(buf, sizeof buf, "  channel %d  ", c + 1);
    lines.push_back(buf + meterBar(v.tick.meters[c], utf8));
  }
  lines.push_back("keys: f fade out   space pause   q or Esc stop");
  return lines;
}

#if !FMPLAY_HAVE_SDL

int playLive(std::span<const uint8_t>, const LiveOptions&, std::FILE* err) {
  std::fprintf(err, "fmplay: this build plays through no audio device; export with --wav FILE\n");
  return 1;
}

#else

namespace {

constexpr uint64_t kSliceNs = 5'000'000;     // audio is made in slices of 5 ms
constexpr double kTargetQueueSeconds = 0.04;  // kept queued at the device: the latency
constexpr uint64_t kTailNs = 40'000'000;     // after the stop: the fastest release dies away
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);

// The device's end of the audio chain: samples at the device's rate join its queue.
class DeviceQueue final : public audio::Sink {
 public:
  explicit DeviceQueue(SDL_AudioDeviceID dev) : dev_(dev) {}
  void write(const int16_t* s, size_t n) override {
    SDL_QueueAudio(dev_, s, static_cast<Uint32>(n * sizeof(int16_t)));
  }

 private:
  SDL_AudioDeviceID dev_;
};

class LiveHost : public RunHost {
 public:
  LiveHost(const LiveOptions& o, SDL_AudioDeviceID dev, int deviceRate,
           audio::Sink& resampler, Terminal& term)
      : o_(o), dev_(dev), deviceRate_(deviceRate), resampler_(resampler), term_(term) {
    view_.fileName = o.fileName;
    if (o.seconds) endNs_ = static_cast<uint64_t>(std::llround(*o.seconds * 1e9));
  }

  Command idle(SongRun& run) override {
    for (;;) {
      if (Terminal::stopRequested()) return stop();
      const auto key = term_.readKey(0);
      if (key == Terminal::kStop) return stop();
      if (key == Terminal::kPause) {
        paused_ = !paused_;
        SDL_PauseAudioDevice(dev_, paused_ ? 1 : 0);
        redraw(true);
      }
      if (key == Terminal::kFade && !view_.fading) {
        view_.fading = true;
        return Command::kFade;
      }
      if (!paused_ && !ending_) {
        if (queuedSeconds() < kTargetQueueSeconds) {
          makeAudio(run);
          continue;
        }
      }
      if (ending_ && queuedSeconds() <= 0) return Command::kStop;  // all of it was heard
      redraw(false);
      term_.readKey(0);  // nothing to do: wait a little for the device or a key
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void onTick(const TickReport& r) override {
    ticks_.push_back(r);
    if (!term_.display() && r.enteredPosition) {
      std::fprintf(stdout, "%s  position %u  pattern %u  loop %u\n", formatTime(r.timeNs).c_str(),
                   r.orderPosition, r.pattern, r.loops);
      std::fflush(stdout);
    }
    if (r.fadeLevel >= 63 && !ending_) ending_ = true;  // faded out: play what is queued, stop
  }

  void onSamples(const int16_t* s, size_t n) override { resampler_.write(s, n); }

  // After the program has ended: the chip's release, then the device runs dry.
  void drain(SongRun& run) {
    if (paused_) {  // nothing is heard: what is queued goes, without a click
      SDL_ClearQueuedAudio(dev_);
      redraw(true);
      return;
    }
    run.renderAudioTo(renderedNs_ + kTailNs);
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
    if (term_.display()) return;
    std::fprintf(stdout, "%s  stopped, %u loop%s\n", formatTime(view_.heardNs).c_str(),
                 view_.tick.loops, view_.tick.loops == 1 ? "" : "s");
    std::fflush(stdout);
  }

 private:
  Command stop() { return Command::kStop; }

  double queuedSeconds() const {
    return static_cast<double>(SDL_GetQueuedAudioSize(dev_)) / sizeof(int16_t) / deviceRate_;
  }

  void makeAudio(SongRun& run) {
    const uint64_t next = run.nextTickNs();
    uint64_t target = renderedNs_ + kSliceNs;
    if (endNs_ && target >= *endNs_) {
      target = *endNs_;
      ending_ = true;
    }
    if (o_.loops && next <= target && run.nextTickLoops() && run.loops() + 1 >= *o_.loops) {
      target = next;
      ending_ = true;
      view_.tick.loops = run.loops() + 1;
    } else if (next <= target && !ending_) {
      run.advanceToNextTick();
      renderedNs_ = run.nowNs() > renderedNs_ ? run.nowNs() : renderedNs_;
    }
    run.renderAudioTo(target);
    if (target > renderedNs_) renderedNs_ = target;
  }

  void redraw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawEvery && !Terminal::takeRedrawRequest()) return;
    lastDraw_ = now;
    // What is heard now lies behind what was made by the audio still queued.
    const double q = queuedSeconds();
    const uint64_t lag = static_cast<uint64_t>(q * 1e9);
    view_.heardNs = renderedNs_ > lag ? renderedNs_ - lag : 0;
    while (!ticks_.empty() && ticks_.front().timeNs <= view_.heardNs) {
      const uint32_t loops = view_.tick.loops;
      view_.tick = ticks_.front();
      if (loops > view_.tick.loops) view_.tick.loops = loops;
      ticks_.pop_front();
    }
    view_.paused = paused_;
    if (!term_.display()) return;
    auto lines = statusLines(view_, term_.utf8());
    // A line that wrapped would put the redraw out of step: each is cut to the width.
    const int width = Terminal::columns();
    if (width > 1)
      for (auto& l : lines) fitWidth(l, width - 1);
    if (lines == drawn_ && !force) return;  // nothing changed: nothing is written
    drawn_ = lines;
    std::string frame;
    if (drawnLines_) frame += "\x1b[" + std::to_string(drawnLines_) + "A";
    for (const auto& l : lines) frame += "\r" + l + "\x1b[K\n";
    drawnLines_ = static_cast<int>(lines.size());
    Terminal::write(frame);
  }

  const LiveOptions& o_;
  SDL_AudioDeviceID dev_;
  int deviceRate_;
  audio::Sink& resampler_;
  Terminal& term_;
  StatusView view_;
  std::deque<TickReport> ticks_;
  std::optional<uint64_t> endNs_;
  uint64_t renderedNs_ = 0;
  bool paused_ = false;
  bool ending_ = false;
  int drawnLines_ = 0;
  std::vector<std::string> drawn_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace

int playLive(std::span<const uint8_t> module, const LiveOptions& options, std::FILE* err) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(err, "fmplay: no audio: %s; export with --wav FILE instead\n", SDL_GetError());
    return 1;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  const SDL_AudioDeviceID dev =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (dev == 0) {
    std::fprintf(err, "fmplay: no audio device: %s; export with --wav FILE instead\n",
                 SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 1;
  }
  DeviceQueue queue(dev);
  audio::ResamplingSink resampler(queue, have.freq);
  if (!resampler.ok()) {
    std::fprintf(err, "fmplay: %s\n", resampler.error().c_str());
    SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 1;
  }
  bool interrupted = false;
  {
    Terminal term;
    LiveHost host(options, dev, have.freq, resampler, term);
    SongRun run(module, true);
    SDL_PauseAudioDevice(dev, 0);
    run.run(host);
    host.drain(run);
    host.finishDisplay();
    interrupted = Terminal::stopRequested();
  }  // the terminal is put back here
  SDL_CloseAudioDevice(dev);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return interrupted ? 128 + SIGINT : 0;  // as shells report a run ended by Ctrl+C
}

#endif

}  // namespace fmplay
