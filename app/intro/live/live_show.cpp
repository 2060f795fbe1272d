// The show live: the same virtual PC as a headless run, paced to the audio device (or, with
// no sound, to the wall clock), with its frames in a window and the keyboard fed from it.
//
// Everything runs on the program's thread inside machine.run(). The machine calls us every
// millisecond of virtual time; we then hand the card's samples to the device, look at the
// window's events, show the newest complete frame when the display's refresh is due, and
// sleep while enough sound is queued. The program's busy-waits thus cost a few calls per
// frame while the process sleeps.
#include <CLI/CLI.hpp>
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/common/png_file.h"
#include "app/common/text_output.h"
#include "app/intro/live.h"
#include "app/intro/live/audio_output.h"
#include "app/intro/live/geometry.h"
#include "app/intro/live/key_map.h"
#include "app/intro/live/presenter.h"
#include "app/intro/show_machine.h"
#include "audio/resampler.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr vpc::Nanos kCheckpointNs = 2000000;  // 2 ms of virtual time
// Keys wait for the program's next key test, but not longer than this.
constexpr vpc::Nanos kNoKeyTestNs = 50000000;
// How often the window's events are looked at (when the show wakes anyway).
constexpr nanoseconds kEventPeriod{8000000};
// Sound queued ahead of the device (beyond its own buffer) when the show wakes: enough for
// two of the device's callbacks, a present that waits for the display, and a wake that comes
// late on a busy machine.
constexpr double kQueueTargetSeconds = 0.012;
// How much further the show may run at a refresh to have a new frame to show.
constexpr nanoseconds kExtraForFrame{3000000};
// How far the show runs ahead of that at each wake: one display refresh, at most this.
constexpr int64_t kBurstLimitNs = 17000000;

std::atomic<int> gSignal{0};

extern "C" void onSignal(int signo) { gSignal.store(signo); }

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = &onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

live::Modifiers modifiersOf(Uint16 mod) {
  live::Modifiers m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.capsLock = (mod & KMOD_CAPS) != 0;
  m.numLock = (mod & KMOD_NUM) != 0;
  return m;
}

struct Figures {
  uint64_t framesShown = 0, presents = 0, passesDrawn = 0, passesNeverShown = 0;
  double latencyMax = 0, latencySum = 0, heldSum = 0;
  uint64_t latencyCount = 0;
  nanoseconds longestPresent{0}, latestWake{0};  // the longest present, the latest wake
};

// Sleeps until `t`; notes how late the wake came.
void sleepUntil(Clock::time_point t, Figures& f) {
  std::this_thread::sleep_until(t);
  f.latestWake = std::max(f.latestWake, Clock::now() - t);
}

class LiveHooks final : public vpc::MachineHooks {
 public:
  LiveHooks(ShowMachine& show, live::Presenter& window, live::AudioOutput* audio,
            audio::ResamplingSink* resampler, std::FILE* frameLog)
      : show_(show), window_(window), audio_(audio), resampler_(resampler), frameLog_(frameLog) {
    frame_.assign(320 * 200, 0);
    period_ = nanoseconds(window.refreshPeriodNs());
    const Clock::time_point now = Clock::now();
    nextEvents_ = now;
    nextPresent_ = now;
    wallBase_ = now;
    burstTime_ = std::min(period_, nanoseconds(kBurstLimitNs));
    if (audio_) {
      // At least two of the device's callbacks in the ring, so a late wake never leaves it
      // short; the device's own buffer comes on top.
      target_ = std::max(static_cast<size_t>(kQueueTargetSeconds * audio_->rate()),
                         static_cast<size_t>(2 * audio_->deviceBuffer()));
      aheadTarget_ = nanoseconds(static_cast<int64_t>(
          1e9 * static_cast<double>(target_ + audio_->deviceBuffer()) / audio_->rate()));
    }
  }

  void atCheckpoint(vpc::Machine& m) override {
    if (audio_ && show_.card()) {
      show_.card()->advanceTo(m.now());
      if (!audio_->started() && audio_->queued() >= target_) audio_->start();
      if (audio_->started()) noteLatency();
    }
    // While the show is paced, frames are shown where it goes to sleep (see pace()).
    service(m, Clock::now(), audio_ && !audio_->started());
    if (!pendingKeys_.empty() && m.now() - lastKeyTest_ > kNoKeyTestNs)
      while (!pendingKeys_.empty()) deliverKey(m);
    pace(m);
  }

  void beforeKeyTest(vpc::Machine& m, uint32_t pass) override {
    lastKeyTest_ = m.now();
    if (!pendingKeys_.empty()) deliverKey(m);
    // The pass's drawing has ended: this is the newest complete frame. Only the bytes and the
    // colours are kept here; they become pixels if the frame is shown.
    const vpc::Vga& vga = m.vga();
    if (vga.mode() != 0x13) return;
    if (newFrame_) ++figures_.passesNeverShown;
    std::memcpy(frame_.data(), vga.frameBuffer(), frame_.size());
    for (int i = 0; i < 256; ++i) {
      const vpc::Rgb6 c = vga.displayEnabled() ? vga.dac()[i] : vpc::Rgb6{0, 0, 0};
      colours_[i] = 0xFF000000u | uint32_t{vpc::dacTo8(c.r)} << 16 |
                    uint32_t{vpc::dacTo8(c.g)} << 8 | vpc::dacTo8(c.b);
    }
    framePass_ = pass;
    newFrame_ = true;
    ++figures_.passesDrawn;
  }

  bool waitForInput(vpc::Machine& m) override {
    // DOS waits for a key: time goes on (the music plays) until one comes.
    m.advanceTo(m.now() + kCheckpointNs);
    return true;
  }

  // After the program has ended: the end screen stays in the window while the last of the
  // sound plays out.
  void playOut(vpc::Machine& m) {
    present(m, true);
    if (!audio_) return;  // silent, or the device was lost on the way
    if (!audio_->started()) audio_->start();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
    while (!audio_->drained() && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      service(m, Clock::now());
    }
  }

  int endSignal() const { return endSignal_; }
  const Figures& figures() const { return figures_; }

 private:
  void service(vpc::Machine& m, Clock::time_point now, bool mayPresent = true) {
    if (now >= nextEvents_) {
      nextEvents_ = now + kEventPeriod;
      pollEvents(m);
    }
    if (mayPresent && now >= nextPresent_) present(m, false);
  }

  // The time until which the show may sleep without missing a present. Events are looked at
  // whenever it wakes (every few milliseconds while it plays).
  Clock::time_point nextService() const {
    const Clock::time_point events = nextEvents_ + std::chrono::milliseconds(20);
    return waitingForFrame_ && !newFrame_ ? events : std::min(events, nextPresent_);
  }

  // How far the show is ahead of what is heard: the sound still to be played, or (silent)
  // virtual time against the wall clock.
  nanoseconds ahead(vpc::Machine& m) const {
    const Clock::time_point now = Clock::now();
    if (audio_)
      return nanoseconds(static_cast<int64_t>(
          audio_->unheard(std::chrono::duration_cast<nanoseconds>(now.time_since_epoch()).count()) *
          1e9 / audio_->rate()));
    return nanoseconds(static_cast<int64_t>(m.now() - virtualBase_)) - (now - wallBase_);
  }

  bool presentDue(Clock::time_point now) const {
    return now >= nextPresent_ && !(waitingForFrame_ && !newFrame_);
  }

  // The show runs ahead in bursts of one display refresh and sleeps in between, so it wakes
  // about once a refresh: it tops up the sound (and draws the frames of that time), then
  // shows the newest frame, and sleeps until the next refresh. Every refresh thus finds a
  // frame it has not shown, and a present that waits (for the display, or a busy X server)
  // eats into a full queue of sound.
  void pace(vpc::Machine& m) {
    if (audio_ && !audio_->started()) return;
    if (!audio_ && ahead(m) < -std::chrono::milliseconds(250)) {
      // Silent, after a stall (a suspended process, a dragged window): take up from here
      // rather than race to catch up.
      wallBase_ = Clock::now();
      virtualBase_ = m.now();
    }
    // Topping up; for a due refresh a little further when there is no frame yet that has not
    // been shown (the device took less than a refresh's worth since the last one). The
    // latency bounds how much further: past that the frame shown stays one refresh longer.
    // The top-up stops at the first check past its mark, a checkpoint late at most; it aims
    // that much short.
    const nanoseconds a = ahead(m);
    if (a < aheadTarget_ + burstTime_ - nanoseconds(kCheckpointNs)) return;
    if (presentPending_ && !newFrame_ && m.vga().mode() == 0x13 && a < aheadTarget_ + burstTime_ + kExtraForFrame)
      return;
    if (presentPending_ || presentDue(Clock::now())) {
      presentPending_ = false;
      service(m, Clock::now());
    }
    // The device is the clock: a device that takes nothing through a hundred of our sleeps
    // and half a second has stopped.
    const uint64_t playedBefore = audio_ ? audio_->played() : 0;
    const Clock::time_point waitStart = Clock::now();
    for (int sleeps = 0;; ++sleeps) {
      if (audio_ && audio_->played() == playedBefore && sleeps > 100 &&
          Clock::now() - waitStart > std::chrono::milliseconds(500)) {
        loseAudio(m, "the audio device stopped playing");
        return;
      }
      sleepUntil(std::min(Clock::now() + (ahead(m) - aheadTarget_), nextService()), figures_);
      service(m, Clock::now(), false);
      if (presentDue(Clock::now())) {
        presentPending_ = true;
        return;
      }
      if (ahead(m) <= aheadTarget_) return;
    }
  }

  // The device went away: the show goes on silent, on the wall clock, from here.
  void loseAudio(vpc::Machine& m, const char* why) {
    std::fprintf(stderr, "intro: %s; the show goes on silent on the wall clock\n", why);
    audio_ = nullptr;
    aheadTarget_ = nanoseconds(0);
    wallBase_ = Clock::now();
    virtualBase_ = m.now();
  }

  void noteLatency() {
    // The sample of this virtual moment reaches the speaker after everything before it: what
    // the resampler still holds, the ring, and the device's buffer.
    const double held = resampler_ ? resampler_->held() : 0.0;
    const int64_t now = std::chrono::duration_cast<nanoseconds>(Clock::now().time_since_epoch()).count();
    const double seconds = (std::max(0.0, held) + audio_->unheard(now)) / audio_->rate();
    figures_.heldSum += std::max(0.0, held) / audio_->rate();
    figures_.latencyMax = std::max(figures_.latencyMax, seconds);
    figures_.latencySum += seconds;
    ++figures_.latencyCount;
  }

  void present(vpc::Machine& m, bool force) {
    const Clock::time_point now = Clock::now();
    bool changed = false;
    if (m.vga().mode() == 0x13) {
      if (newFrame_) {
        // Only what differs from the frame shown before is converted and handed on.
        const bool all = shownSize_ != live::Size{320, 200} ||
                         std::memcmp(colours_, shownColours_, sizeof colours_) != 0;
        shown_.resize(frame_.size());
        shownFrame_.resize(frame_.size());
        for (int y = 0; y < 200; ++y) {
          const uint8_t* in = &frame_[y * 320];
          uint8_t* was = &shownFrame_[y * 320];
          live::RowChanges& c = changed_[y];
          c.clear();
          if (all) {
            c.add({0, 320});
          } else if (std::memcmp(in, was, 320) != 0) {
            for (int x = 0; x < 320;) {
              if (in[x] == was[x]) {
                ++x;
                continue;
              }
              const int first = x;
              while (x < 320 && in[x] != was[x]) ++x;
              c.add({first, x});
            }
          }
          for (int r = 0; r < c.count; ++r)
            for (int x = c.runs[r].first; x < c.runs[r].end; ++x) {
              shown_[y * 320 + x] = colours_[in[x]];
              was[x] = in[x];
            }
        }
        std::memcpy(shownColours_, colours_, sizeof colours_);
        window_.setPicture(shown_.data(), 320, 200, all ? nullptr : changed_);
        shownSize_ = {320, 200};
        shownPass_ = framePass_;
        newFrame_ = false;
        changed = true;
      }
    } else {
      const uint8_t* text = m.vga().textScreen();
      if (text_.size() != 4000 || std::memcmp(text_.data(), text, 4000) != 0 ||
          textEnabled_ != m.vga().displayEnabled() || shownSize_.w != 640) {
        text_.assign(text, text + 4000);
        textEnabled_ = m.vga().displayEnabled();
        std::vector<uint8_t> rgb(640 * 400 * 3);
        renderTextScreen(m.vga(), rgb.data());
        shown_.resize(640 * 400);
        for (size_t i = 0; i < shown_.size(); ++i)
          shown_[i] = 0xFF000000u | uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 |
                      rgb[3 * i + 2];
        window_.setPicture(shown_.data(), 640, 400);
        shownSize_ = {640, 400};
        shownPass_ = 0;
        changed = true;
      }
    }
    if (!changed && !force && !window_.dirty()) {
      // Nothing new: the display keeps what it shows, and the refresh is taken as soon as
      // the show has drawn a frame.
      waitingForFrame_ = true;
      return;
    }
    waitingForFrame_ = false;
    if (frameLog_) {
      std::fprintf(frameLog_, "%u %.3f %.3f %.3f\n", shownPass_,
                   std::chrono::duration<double, std::milli>(now - wallBase0_).count(),
                   static_cast<double>(m.now()) / 1e6, ahead(m).count() / 1e6);
      std::fflush(frameLog_);
    }
    window_.present();
    figures_.longestPresent = std::max(figures_.longestPresent, Clock::now() - now);
    ++figures_.presents;
    if (changed && shownPass_) ++figures_.framesShown;
    const Clock::time_point after = Clock::now();
    if (window_.vsync()) {
      // The present returned at a refresh: the next is one period on. Ask a little before it,
      // so the present waits for it rather than missing it.
      nextPresent_ = after + period_ - std::chrono::microseconds(1500);
    } else {
      nextPresent_ += period_;
      if (nextPresent_ < after) nextPresent_ = after + period_;
    }
  }

  void requestEnd() {
    if (endInjected_) return;
    endInjected_ = true;
    // Esc, as if typed: the program's own shutdown runs (the music is stopped in order).
    live::PcKey esc;
    esc.bytes[0] = 0x01;
    esc.count = 1;
    esc.character = 0x1B;
    pendingKeys_.push_back(esc);
  }

  void pollEvents(vpc::Machine& m) {
    if (const int sig = gSignal.load(); sig != 0 && endSignal_ == 0) {
      endSignal_ = sig;
      requestEnd();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          requestEnd();
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) requestEnd();
          else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_RESTORED) {
            window_.invalidate();
            nextPresent_ = Clock::now();
          }
          break;
        case SDL_AUDIODEVICEREMOVED:
          if (audio_ && !e.adevice.iscapture) loseAudio(m, "the audio device was removed");
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          onKey(e.key);
          break;
        default:
          break;
      }
    }
  }

  // The window's events come in batches, a press and its release often in one; given to the
  // PC together, a quick tap would be gone before the program looks. So they wait here and
  // reach the keyboard one key test apart, as keys at a human pace do; while the program does
  // not test the keyboard (the end screen, DOS waiting) they go on at once.
  void deliverKey(vpc::Machine& m) {
    const live::PcKey key = pendingKeys_.front();
    pendingKeys_.pop_front();
    for (uint8_t i = 0; i < key.count; ++i)
      m.keyboard().press(key.bytes[i], i + 1 == key.count ? key.character : 0);
    if (key.breakRequest) m.keyboard().requestBreak();
  }

  void onKey(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const SDL_Scancode sc = k.keysym.scancode;
    // The window's own keys never reach the PC.
    const bool altEnter = (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) &&
                          (k.keysym.mod & KMOD_ALT);
    if (altEnter || sc == SDL_SCANCODE_F11) {
      if (down && !k.repeat) window_.toggleFullscreen();
      return;
    }
    if (sc == SDL_SCANCODE_F12) {
      if (down && !k.repeat) screenshot();
      return;
    }
    // Once the end is asked for, the Esc put in must stay the latest scan code.
    if (endInjected_) return;
    const live::PcKey key = live::translateKey(sc, down, modifiersOf(k.keysym.mod));
    if (key.count || key.breakRequest) pendingKeys_.push_back(key);
  }

  void screenshot() {
    if (shown_.empty()) return;
    namespace fs = std::filesystem;
    std::string raw, wide;
    for (int n = 1; n < 10000; ++n) {
      char base[32];
      std::snprintf(base, sizeof base, "intro-%04d", n);
      raw = std::string(base) + ".png";
      wide = std::string(base) + "-4x3.png";
      std::error_code ec;
      if (!fs::exists(raw, ec) && !fs::exists(wide, ec)) break;
    }
    const live::Size out{1280, 960};
    std::vector<uint32_t> scaled(static_cast<size_t>(out.w) * out.h);
    live::SharpScaler scaler;
    scaler.configure(shownSize_, out);
    scaler.scale(shown_.data(), scaled.data(), out.w);
    auto rgbOf = [](const std::vector<uint32_t>& px) {
      std::vector<uint8_t> rgb(px.size() * 3);
      for (size_t i = 0; i < px.size(); ++i)
        rgb[3 * i] = px[i] >> 16 & 0xFF, rgb[3 * i + 1] = px[i] >> 8 & 0xFF, rgb[3 * i + 2] = px[i] & 0xFF;
      return rgb;
    };
    std::string error;
    if (!writePngRgb(raw, shownSize_.w, shownSize_.h, rgbOf(shown_).data(), &error) ||
        !writePngRgb(wide, out.w, out.h, rgbOf(scaled).data(), &error)) {
      std::fprintf(stderr, "intro: screenshot failed: %s\n", error.c_str());
      return;
    }
    std::fprintf(stderr, "intro: screenshot %s (%dx%d) and %s (%dx%d, 4:3)\n", raw.c_str(),
                 shownSize_.w, shownSize_.h, wide.c_str(), out.w, out.h);
  }

  ShowMachine& show_;
  live::Presenter& window_;
  live::AudioOutput* audio_;
  audio::ResamplingSink* resampler_;
  std::FILE* frameLog_;

  std::vector<uint8_t> frame_;  // the newest complete frame, and its colours
  uint32_t colours_[256] = {};
  std::vector<uint8_t> shownFrame_;  // the frame shown last, and its colours
  uint32_t shownColours_[256] = {};
  live::RowChanges changed_[200];
  uint32_t framePass_ = 0;
  bool newFrame_ = false;
  bool waitingForFrame_ = false;  // a refresh is due but there was nothing new to show
  std::vector<uint32_t> shown_;  // what the window shows
  live::Size shownSize_;
  uint32_t shownPass_ = 0;
  std::vector<uint8_t> text_;
  bool textEnabled_ = false;

  nanoseconds period_;
  Clock::time_point nextEvents_, nextPresent_;
  Clock::time_point wallBase_, wallBase0_ = Clock::now();
  vpc::Nanos virtualBase_ = 0;
  size_t target_ = 0;            // samples in the ring before the device starts
  nanoseconds aheadTarget_{0};   // how far ahead of what is heard the show sleeps down to
  nanoseconds burstTime_{0};     // how far past that it runs at each wake
  bool presentPending_ = false;  // a refresh is due once the sound is topped up

  std::deque<live::PcKey> pendingKeys_;
  vpc::Nanos lastKeyTest_ = 0;
  bool endInjected_ = false;
  int endSignal_ = 0;
  Figures figures_;
};

double processorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

void addLiveOptions(CLI::App& cli, LiveOptions& o) {
  cli.add_option("--scale", o.scale,
                 "Window: whole-pixel scale (default: the largest within 80% of the desktop)")
      ->check(CLI::Range(1, 16));
  cli.add_flag("--fullscreen", o.fullscreen, "Window: start fullscreen (Alt+Enter or F11 toggles)");
  cli.add_option("--aspect", o.aspect, "Window: on shows the VGA's 4:3 picture, off square pixels")
      ->check(CLI::IsMember({"on", "off"}));
  cli.add_flag("--no-audio", o.noAudio, "Window: no sound; the show keeps to the wall clock");
  cli.add_option("--frame-log", o.frameLog,
                 "Window: write the pass number and time of every frame shown to FILE");
  cli.add_flag("--stats", o.stats, "Window: print frame, sound and processor figures at the end");
}

int runLive(const LiveOptions& options) {
  installSignalHandlers();
  // Our own handlers turn Ctrl+C and kill into the orderly end; SDL's would make a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "intro: SDL cannot start: %s\n", SDL_GetError());
    return 1;
  }
  const Clock::time_point wallStart = Clock::now();
  const double cpuStart = processorSeconds();

  std::FILE* frameLog = nullptr;
  if (!options.frameLog.empty()) {
    frameLog = std::fopen(options.frameLog.c_str(), "w");
    if (!frameLog) {
      std::fprintf(stderr, "intro: --frame-log: cannot create %s: %s\n", options.frameLog.c_str(),
                   std::strerror(errno));
      SDL_Quit();
      return 1;
    }
  }

  live::PresenterOptions po;
  po.scale = options.scale;
  po.fullscreen = options.fullscreen;
  po.aspect43 = options.aspect != "off";
  po.title = "intro";
  std::string error;
  std::unique_ptr<live::Presenter> window = live::Presenter::open(po, &error);
  if (!window) {
    std::fprintf(stderr,
                 "intro: no display to open a window on (%s); `intro --headless --frames N` "
                 "runs the show without one\n",
                 error.c_str());
    if (frameLog) std::fclose(frameLog);
    SDL_Quit();
    return 1;
  }

  ShowMachine show(options.card);
  if (!show.record(options.recording, &error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    window.reset();
    SDL_Quit();
    return 1;
  }

  // The sound device is opened only when there is a card to hear.
  std::unique_ptr<live::AudioOutput> audioOut;
  std::unique_ptr<audio::ResamplingSink> resampler;
  if (options.noAudio) {
    std::fprintf(stderr, "intro: no sound (--no-audio); the show keeps to the wall clock\n");
  } else if (show.card()) {
    audioOut = live::AudioOutput::open(&error);
    if (!audioOut) {
      std::fprintf(stderr, "intro: no audio device (%s); the show runs silent on the wall clock\n",
                   error.c_str());
    } else {
      resampler = std::make_unique<audio::ResamplingSink>(*audioOut, audioOut->rate(), audio::kNativeRate,
                                                         audio::Blocks::kLive);
      if (!resampler->ok()) {
        std::fprintf(stderr, "intro: %s; the show runs silent on the wall clock\n",
                     resampler->error().c_str());
        resampler.reset();
        audioOut.reset();
      } else {
        show.addAudioSink(resampler.get());
      }
    }
  }

  LiveHooks hooks(show, *window, audioOut.get(), resampler.get(), frameLog);
  show.machine().addHooks(&hooks, kCheckpointNs);
  const uint8_t code = show.runIntro();

  // The program has ended (the player silenced the card): the sound's tail, then the end.
  const bool recorded = show.finish(&error);
  hooks.playOut(show.machine());
  const live::AudioStats audioStats = audioOut ? audioOut->stats() : live::AudioStats{};
  const int deviceRate = audioOut ? audioOut->rate() : 0;
  const int deviceBuffer = audioOut ? audioOut->deviceBuffer() : 0;
  const std::string renderer = window->rendererName();
  const double refreshHz = 1e9 / static_cast<double>(window->refreshPeriodNs());
  resampler.reset();
  audioOut.reset();
  window.reset();
  SDL_Quit();
  if (frameLog) std::fclose(frameLog);

  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  const double cpu = processorSeconds() - cpuStart;

  // The end screen in the terminal, as the program left the text screen; after a Ctrl+C in
  // the terminal the first row is printed over the echoed "^C".
  if (options.printEndScreen && show.machine().vga().mode() == 0x03) {
    if (hooks.endSignal() == SIGINT && isatty(STDOUT_FILENO)) std::cout << "\r";
    std::cout << textScreenForTerminal(show.machine().vga().textScreen(), 0, 17,
                                       options.colourEndScreen)
              << std::flush;
  }
  if (!recorded) std::fprintf(stderr, "intro: %s\n", error.c_str());
  if (options.stats) {
    const Figures& f = hooks.figures();
    std::fprintf(stderr,
                 "intro: renderer %s at %.2f Hz; %llu passes drawn, %llu frames shown, %llu presents\n",
                 renderer.c_str(), refreshHz, static_cast<unsigned long long>(f.passesDrawn),
                 static_cast<unsigned long long>(f.framesShown),
                 static_cast<unsigned long long>(f.presents));
    if (audioStats.underruns) {
      std::fprintf(stderr, "intro: underruns at");
      for (uint64_t i = 0; i < std::min<uint64_t>(audioStats.underruns, live::AudioStats::kTimes); ++i)
        std::fprintf(stderr, " %.2f s", audioStats.underrunTimes[i] / 1000.0);
      std::fprintf(stderr, "\n");
    }
    if (deviceRate)
      std::fprintf(stderr,
                   "intro: sound %d Hz, device buffer %d samples; latency mean %.1f ms, max %.1f "
                   "ms (resampler %.1f ms); %llu underruns (%llu samples), %llu samples dropped\n",
                   deviceRate, deviceBuffer,
                   f.latencyCount ? 1000.0 * f.latencySum / static_cast<double>(f.latencyCount) : 0.0,
                   1000.0 * f.latencyMax,
                   f.latencyCount ? 1000.0 * f.heldSum / static_cast<double>(f.latencyCount) : 0.0,
                   static_cast<unsigned long long>(audioStats.underruns),
                   static_cast<unsigned long long>(audioStats.missingSamples),
                   static_cast<unsigned long long>(audioStats.overflows));
    std::fprintf(stderr, "intro: longest present %.1f ms, latest wake %.1f ms late\n",
                 f.longestPresent.count() / 1e6, f.latestWake.count() / 1e6);
    std::fprintf(stderr, "intro: %.1f s, processor %.2f s user+system: %.1f%% of one core\n", wall,
                 cpu, wall > 0 ? 100.0 * cpu / wall : 0.0);
  }
  if (!recorded) return 1;
  // A signal ends the show in order all the same; the exit code tells the caller which.
  if (hooks.endSignal() != 0) return 128 + hooks.endSignal();
  return code;
}

}  // namespace app
