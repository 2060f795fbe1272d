// The show live: the same virtual PC as a headless run, paced to the audio device (or, with
// no sound, to the wall clock), with its frames in a window and the keyboard fed from it.
//
// Everything runs on the program's thread inside machine.run(). The pacing core (ShowPacer)
// hands the card's samples to the device at each checkpoint and sleeps while enough sound is
// queued; the window's side here looks at the window's events and shows the newest complete
// frame when the display's refresh is due. The program's busy-waits thus cost a few calls per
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
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/common/text_output.h"
#include "app/intro/live.h"
#include "app/intro/live/event_gate.h"
#include "app/intro/live/frame_diff.h"
#include "app/intro/live/geometry.h"
#include "app/intro/live/key_map.h"
#include "app/intro/live/live_stats.h"
#include "app/intro/live/presenter.h"
#include "app/intro/live/recorder.h"
#include "app/intro/live/screenshot_writer.h"
#include "app/intro/report.h"
#include "app/intro/show_machine.h"
#include "app/live_audio/audio_output.h"
#include "audio/resampler.h"
#include "hostio/stop_signal.h"
#include "vpcrun/show_pacer.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// How often the window's events are looked at (when the show wakes anyway).
constexpr nanoseconds kEventPeriod{8000000};
// ... and at the latest while the end screen is held.
constexpr nanoseconds kEndScreenEvents{50000000};

live::Modifiers modifiersOf(Uint16 mod) {
  live::Modifiers m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.capsLock = (mod & KMOD_CAPS) != 0;
  m.numLock = (mod & KMOD_NUM) != 0;
  return m;
}

vpcrun::WallNs wallNs(Clock::time_point t) {
  return std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
}
Clock::time_point timePoint(vpcrun::WallNs t) { return Clock::time_point(nanoseconds(t)); }

struct Figures {
  uint64_t framesShown = 0, presents = 0;
  nanoseconds longestPresent{0}, latestWake{0};  // the longest present, the latest wake
};

// The audio device and the resampler in front of it, as the show's clock.
class DeviceClock final : public vpcrun::SoundDevice {
 public:
  DeviceClock(live::AudioOutput& device, audio::ResamplingSink& resampler)
      : device_(device), resampler_(resampler) {}
  int rate() const override { return device_.rate(); }
  int deviceBuffer() const override { return device_.deviceBuffer(); }
  size_t queued() const override { return device_.queued(); }
  bool started() const override { return device_.started(); }
  void start() override { device_.start(); }
  uint64_t played() const override { return device_.played(); }
  double unheard(vpcrun::WallNs now) const override { return device_.unheard(now); }
  double held() const override { return resampler_.held(); }

 private:
  live::AudioOutput& device_;
  audio::ResamplingSink& resampler_;
};

// The window's side of the live show: its events, its presents at the display's refresh,
// screenshots, and sleeping on the program's thread between refreshes.
class WindowDisplay final : public vpcrun::PacedDisplay {
 public:
  WindowDisplay(live::Presenter& window, live::AudioOutput* audio, std::FILE* frameLog,
                live::Recorder& recorder)
      : window_(window),
        events_(window.sdlWindow()),
        audio_(audio),
        frameLog_(frameLog),
        recorder_(recorder) {
    period_ = nanoseconds(window.refreshPeriodNs());
    const Clock::time_point now = Clock::now();
    nextEvents_ = now;
    nextPresent_ = presentFrom_ = now;
  }

  void attach(vpcrun::ShowPacer& pacer) { pacer_ = &pacer; }

  vpcrun::WallNs wallNow() const override { return wallNs(Clock::now()); }

  void service(vpc::Machine& m, vpcrun::WallNs wall, bool mayPresent) override {
    const Clock::time_point now = timePoint(wall);
    if (now >= nextEvents_) {
      nextEvents_ = now + kEventPeriod;
      pollEvents(m);
    }
    if (mayPresent && now >= presentFrom_) present(m, false);
  }

  bool presentDue(vpcrun::WallNs wall) const override {
    return timePoint(wall) >= presentFrom_ && !(waitingForFrame_ && !pacer_->newFrame());
  }

  // Events are looked at whenever the show wakes (every few milliseconds while it plays).
  vpcrun::WallNs nextService() const override {
    const Clock::time_point events = nextEvents_ + std::chrono::milliseconds(20);
    return wallNs(waitingForFrame_ && !pacer_->newFrame() ? events
                                                          : std::min(events, nextPresent_));
  }

  // Sleeps until `t`; notes how late the wake came.
  void sleepUntil(vpcrun::WallNs t) override {
    std::this_thread::sleep_until(timePoint(t));
    figures_.latestWake = std::max(figures_.latestWake, Clock::now() - timePoint(t));
  }

  void soundLost(const char* why) override {
    app::kIntroReport.warn(std::string(why) + "; the show goes on silent on the wall clock");
    audio_ = nullptr;
  }

  // After the program has ended: the end screen stays in the window, as a DOS console keeps
  // it, until a key, a click, the window's close or a signal, while the last of the sound
  // plays out. With `briefly` (for scripts) it goes with the sound's tail instead. A show
  // that the user ended by closing the window or by a signal goes at once.
  void holdEndScreen(vpc::Machine& m, bool briefly) {
    holding_ = true;
    heldSince_ = Clock::now();
    present(m, true);
    if (audio_ && !audio_->started()) audio_->start();
    const Clock::time_point tailEnd = Clock::now() + std::chrono::seconds(2);
    for (;;) {
      const bool soundLeft = audio_ && !audio_->drained() && Clock::now() < tailEnd;
      if (!soundLeft && (briefly || leave_)) return;
      // The sound's last notes are watched closely; after them only the cursor's blink
      // changes the screen, and events are looked at often enough for a key to feel at once.
      const Clock::time_point now = Clock::now();
      std::this_thread::sleep_until(soundLeft ? now + std::chrono::milliseconds(2)
                                              : std::min(now + kEndScreenEvents, nextBlink(m)));
      service(m, wallNow(), true);
    }
  }

  int endSignal() const { return endSignal_; }
  const Figures& figures() const { return figures_; }

 private:
  void present(vpc::Machine& m, bool force) {
    const Clock::time_point now = Clock::now();
    bool changed = false;
    if (m.vga().mode() == 0x13) {
      if (pacer_->newFrame()) {
        const vpcrun::Frame& frame = pacer_->frame();
        const bool all = frame_.take(frame.indices.data(), frame.colours);
        window_.setPicture(frame_.pixels(), 320, 200, all ? nullptr : frame_.changes());
        shown_ = frame_.pixels();
        shownSize_ = {320, 200};
        shownPass_ = frame.pass;
        pacer_->frameTaken();
        changed = true;
      }
    } else {
      const live::Size textSize{kTextPictureWidth, kTextPictureHeight};
      const uint8_t* text = m.vga().textScreen();
      const vpc::Nanos time = screenTime(m);
      const bool cursor = vpc::Vga::cursorShownAt(time);
      if (text_.size() != 4000 || std::memcmp(text_.data(), text, 4000) != 0 ||
          textEnabled_ != m.vga().displayEnabled() || shownSize_ != textSize ||
          cursor != cursorShown_) {
        text_.assign(text, text + 4000);
        textEnabled_ = m.vga().displayEnabled();
        cursorShown_ = cursor;
        std::vector<uint8_t> rgb(static_cast<size_t>(textSize.w) * textSize.h * 3);
        renderTextScreen(m.vga(), rgb.data());
        drawTextCursor(m.vga(), time, rgb.data());
        textPixels_.resize(static_cast<size_t>(textSize.w) * textSize.h);
        for (size_t i = 0; i < textPixels_.size(); ++i)
          textPixels_[i] = 0xFF000000u | uint32_t{rgb[3 * i]} << 16 |
                           uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
        window_.setPicture(textPixels_.data(), textSize.w, textSize.h);
        shown_ = textPixels_.data();
        frame_.forget();
        shownSize_ = textSize;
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
                   static_cast<double>(m.now()) / 1e6, pacer_->ahead(m) / 1e6);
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
      presentFrom_ = nextPresent_;
    } else {
      // Nothing holds the present to the display's refresh, so the next may come a quarter of
      // one early: at the wake that tops up the sound, which comes about a refresh apart too,
      // rather than at a wake of its own a moment later.
      nextPresent_ = now + period_;
      if (nextPresent_ < after) nextPresent_ = after + period_;
      presentFrom_ = nextPresent_ - period_ / 4;
    }
  }

  // When the end screen's cursor next turns on or off (a blink is 16 frames, under a quarter
  // of a second), found from the VGA's own rule by halving; a little after it, so that the
  // present sees the change.
  Clock::time_point nextBlink(const vpc::Machine& m) const {
    const vpc::Nanos from = screenTime(m);
    const bool shown = vpc::Vga::cursorShownAt(from);
    vpc::Nanos before = from, after = from + 250'000'000;
    if (vpc::Vga::cursorShownAt(after) == shown) return Clock::now() + kEndScreenEvents;
    while (after - before > 100'000) {
      const vpc::Nanos mid = before + (after - before) / 2;
      (vpc::Vga::cursorShownAt(mid) == shown ? before : after) = mid;
    }
    return Clock::now() + nanoseconds(after - from);
  }

  // The virtual time the screen shows: the machine's, and once the program has ended (the PC
  // would go on, its DOS prompt waiting) the wall clock's time since on top, so the cursor
  // keeps blinking.
  vpc::Nanos screenTime(const vpc::Machine& m) const {
    if (!holding_) return m.now();
    return m.now() +
           static_cast<vpc::Nanos>(
               std::chrono::duration_cast<nanoseconds>(Clock::now() - heldSince_).count());
  }

  void pollEvents(vpc::Machine& m) {
    if (const int sig = hostio::StopSignals::pending(); sig != 0 && endSignal_ == 0) {
      endSignal_ = sig;
      leave();
    }
    if (!events_.due(wallNs(Clock::now()))) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: leave(); break;
        case SDL_MOUSEBUTTONDOWN:
          if (holding_) leave_ = true;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) leave();
          else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_RESTORED) {
            window_.invalidate();
            nextPresent_ = presentFrom_ = Clock::now();
          }
          break;
        case SDL_AUDIODEVICEREMOVED:
          if (audio_ && !e.adevice.iscapture) pacer_->loseSound(m, "the audio device was removed");
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: onKey(m, e.key); break;
        default: break;
      }
    }
  }

  // The user wants to go: the show ends in order, and the end screen does not wait.
  void leave() {
    leave_ = true;
    if (!holding_) pacer_->requestEnd();
  }

  void onKey(vpc::Machine& m, const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const SDL_Scancode sc = k.keysym.scancode;
    const live::Modifiers mods = modifiersOf(k.keysym.mod);
    // The window's own keys never reach the PC.
    switch (live::windowKey(sc, mods)) {
      case live::WindowKey::kFullscreen:
        if (down && !k.repeat) window_.toggleFullscreen();
        return;
      case live::WindowKey::kScreenshot:
        if (down && !k.repeat) screenshot();
        return;
      case live::WindowKey::kRecord:
        if (down && !k.repeat) recorder_.toggle(m, pacer_->frame());
        return;
      case live::WindowKey::kNone: break;
    }
    if (holding_) {
      // The program has ended; the next key press closes the end screen.
      if (down && !k.repeat && live::closesEndScreen(sc, mods)) leave_ = true;
      return;
    }
    pacer_->pressKey(live::translateKey(sc, down, mods), k.repeat != 0);
  }

  void screenshot() {
    if (shown_) screenshots_.take(shown_, shownSize_);
  }

  live::Presenter& window_;
  live::EventGate events_;
  live::AudioOutput* audio_;
  std::FILE* frameLog_;
  live::Recorder& recorder_;
  vpcrun::ShowPacer* pacer_ = nullptr;

  live::ShownFrame frame_;            // the graphics frame shown last
  std::vector<uint32_t> textPixels_;  // the text screen shown last
  bool waitingForFrame_ = false;      // a refresh is due but there was nothing new to show
  const uint32_t* shown_ = nullptr;   // what the window shows: one of the two
  live::Size shownSize_;
  uint32_t shownPass_ = 0;
  std::vector<uint8_t> text_;
  bool textEnabled_ = false;
  bool cursorShown_ = false;

  nanoseconds period_;
  Clock::time_point nextEvents_, nextPresent_;
  Clock::time_point presentFrom_;  // the earliest the next present may go
  Clock::time_point wallBase0_ = Clock::now();
  int endSignal_ = 0;
  bool holding_ = false;  // the program has ended; the end screen is on view
  Clock::time_point heldSince_;
  bool leave_ = false;  // the user has asked to go: the end screen does not wait
  Figures figures_;
  live::ScreenshotWriter screenshots_;
};

double processorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

void addLiveOptions(CLI::App& cli, LiveOptions& o) {
  const std::string group = kWindowGroup;
  cli.add_option("--scale", o.scale,
                 "Window size in whole steps of 320x240 (320x200 with --aspect off); default: the "
                 "largest that fits in 80% of the desktop")
      ->check(CLI::Range(1, 16))
      ->option_text("N")
      ->group(group);
  cli.add_flag("--fullscreen", o.fullscreen, "Start fullscreen (Alt+Enter or F11 toggles)")
      ->group(group);
  cli.add_option("--aspect", o.aspect,
                 "on shows the VGA's 4:3 picture, where each pixel is 20% taller than wide; off "
                 "square pixels (16:10)")
      ->check(CLI::IsMember({"on", "off"}))
      ->option_text("on|off")
      ->group(group);
  cli.add_flag("--no-audio", o.noAudio, "No sound; the show keeps to the wall clock")->group(group);
  cli.add_option("--frame-log", o.frameLog,
                 "One line per frame shown to FILE: pass number, milliseconds since the start, "
                 "virtual time, how far ahead of the sound")
      ->option_text("FILE")
      ->group(group);
  cli.add_flag("--stats", o.stats,
               "At the end, on standard error: renderer, frames, sound latency and underruns, "
               "processor use")
      ->group(group);
  cli.add_option("--record-format", o.recordFormat,
                 "F10's recordings: mp4 (H.264 and AAC, the default), mkv (lossless) or webm")
      ->check(CLI::IsMember({"mp4", "mkv", "webm"}))
      ->option_text("mp4|mkv|webm")
      ->group(group);
  cli.add_option("--record-size", o.recordSize,
                 "The size of F10's recordings, 4:3 (default 960x720), or 320x200 for the VGA's "
                 "own pixels")
      ->option_text("WxH")
      ->group(group);
  cli.add_flag("--exit-after-end", o.exitAfterEnd,
               "End with the sound's last notes (2 s at most) instead of keeping the end screen on "
               "view until a key, a click or the window's close; for scripts")
      ->group(group);
}

int runLive(const LiveOptions& options) {
  // Ctrl+C, kill and a closed terminal end the show in order, as Esc does.
  const hostio::StopSignals stop;
  // Our own handlers turn Ctrl+C and kill into the orderly end; SDL's would make a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(0) != 0) {
    return app::kIntroReport.fault(std::string("SDL cannot start: ") + SDL_GetError());
  }
  const Clock::time_point wallStart = Clock::now();
  const double cpuStart = processorSeconds();

  // The recordings are checked before the window opens, so that a bad path is not found
  // after the whole show.
  ShowMachine show(options.card);
  std::string error;
  if (!show.record(options.recording, &error)) {
    SDL_Quit();
    return app::kIntroReport.fault(error);
  }

  std::FILE* frameLog = nullptr;
  if (!options.frameLog.empty()) {
    frameLog = std::fopen(options.frameLog.c_str(), "w");
    if (!frameLog) {
      const std::string why = std::strerror(errno);
      SDL_Quit();
      return app::kIntroReport.fault("--frame-log: cannot create " + options.frameLog + ": " + why);
    }
  }

  live::PresenterOptions po;
  po.scale = options.scale;
  po.fullscreen = options.fullscreen;
  po.aspect43 = options.aspect != "off";
  po.title = "Snowfall";
  std::unique_ptr<live::Presenter> window = live::Presenter::open(po, &error);
  if (!window) {
    if (frameLog) std::fclose(frameLog);
    SDL_Quit();
    return app::kIntroReport.fault("no display to open a window on (" + error +
                                   "); `intro --headless --frames N` runs the show without one");
  }

  // The sound device is opened only when there is a card to hear.
  std::unique_ptr<live::AudioOutput> audioOut;
  std::unique_ptr<audio::ResamplingSink> resampler;
  if (options.noAudio) {
    app::kIntroReport.warn("no sound (--no-audio); the show keeps to the wall clock");
  } else if (show.card()) {
    audioOut = live::AudioOutput::open(&error);
    if (!audioOut) {
      app::kIntroReport.warn("no audio device (" + error +
                             "); the show runs silent on the wall clock");
    } else {
      resampler = std::make_unique<audio::ResamplingSink>(*audioOut, audioOut->rate(),
                                                          audio::kNativeRate, audio::Blocks::kLive);
      if (!resampler->ok()) {
        app::kIntroReport.warn(resampler->error() + "; the show runs silent on the wall clock");
        resampler.reset();
        audioOut.reset();
      } else {
        show.addAudioSink(resampler.get());
      }
    }
  }

  std::unique_ptr<DeviceClock> clock;
  if (audioOut) clock = std::make_unique<DeviceClock>(*audioOut, *resampler);
  // F10's recordings take the card's samples from the start, heard or not (--no-audio), so
  // that each has the card's exact sound.
  live::RecordOptions record;
  record.extension = options.recordFormat;
  record.width = options.recordWidth;
  record.height = options.recordHeight;
  live::Recorder recorder(record, show.card());
  if (live::Recorder::available()) show.addAudioSink(&recorder);
  WindowDisplay display(*window, audioOut.get(), frameLog, recorder);
  vpcrun::ShowPacer pacer(display, clock.get(), show.card(), window->refreshPeriodNs());
  display.attach(pacer);
  show.machine().addHooks(&pacer, vpcrun::ShowPacer::kCheckpointNs);
  show.machine().addHooks(&recorder, vpcrun::ShowPacer::kCheckpointNs);
  const uint8_t code = show.runIntro();

  // The program has ended (the player silenced the card): a recording under way ends with
  // the end screen, the sound's tail plays, then the end.
  if (recorder.recording()) {
    std::vector<uint8_t> rgb(kTextPictureWidth * kTextPictureHeight * 3);
    renderTextScreen(show.machine().vga(), rgb.data());
    std::vector<uint32_t> text(kTextPictureWidth * kTextPictureHeight);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    recorder.showEnded(show.machine(), text.data());
  } else {
    recorder.showEnded(show.machine(), nullptr);
  }
  const bool recorded = show.finish(&error);
  display.holdEndScreen(show.machine(), options.exitAfterEnd);
  live::LiveStats stats;
  stats.renderer = window->rendererName();
  stats.refreshHz = 1e9 / static_cast<double>(window->refreshPeriodNs());
  if (audioOut) {
    stats.audio = audioOut->stats();
    stats.deviceRate = audioOut->rate();
    stats.deviceBuffer = audioOut->deviceBuffer();
  }
  resampler.reset();
  audioOut.reset();
  window.reset();
  SDL_Quit();
  if (frameLog) std::fclose(frameLog);
  // The recordings are written whole before the program goes (their lines before the end
  // screen).
  recorder.flush();

  // The end screen in the terminal, as the program left the text screen; after a Ctrl+C in
  // the terminal the first row is printed over the echoed "^C".
  if (options.printEndScreen && show.machine().vga().mode() == 0x03) {
    if (display.endSignal() == SIGINT && isatty(STDOUT_FILENO)) std::cout << "\r";
    std::cout << textScreenForTerminal(show.machine().vga().textScreen(), 0, 17,
                                       options.colourEndScreen)
              << std::flush;
  }
  if (!recorded) app::kIntroReport.warn(error);
  if (options.stats) {
    const Figures& f = display.figures();
    stats.framesShown = f.framesShown;
    stats.presents = f.presents;
    stats.longestPresentMs = f.longestPresent.count() / 1e6;
    stats.latestWakeMs = f.latestWake.count() / 1e6;
    stats.pace = pacer.figures();
    stats.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    stats.processorSeconds = processorSeconds() - cpuStart;
    for (const std::string& line : live::statsReport(stats)) app::kIntroReport.warn(line);
    if (const live::RecorderFigures r = recorder.figures(); r.recordings)
      app::kIntroReport.warn(live::recorderReport(r));
  }
  if (!recorded) return hostio::kExitFault;  // said above
  // A signal ends the show in order all the same; the exit code tells the caller which.
  if (display.endSignal() != 0) return hostio::exitCodeForSignal(display.endSignal());
  return code;
}

}  // namespace app
