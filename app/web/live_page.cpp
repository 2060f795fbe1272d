// The show live in the page: the pacing core that the window uses (ShowPacer), under the
// page's display and sound. It runs in a worker of the page (live-worker.js), which it hands
// back to the browser wherever the pacer sleeps; the worker wakes it at each display refresh,
// puts the newest complete frame on the canvas and posts the samples rendered since to the
// audio worklet.
#include <emscripten.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/common/text_output.h"
#include "app/intro/intro_program.h"
#include "app/intro/live/key_map.h"
#include "app/web/page_sound.h"
#include "app/web/page_yield.h"
#include "platform/pc.h"
#include "vpcrun/show_pacer.h"

EM_JS(void, snowSoundLost, (const char* why), { Module.snowSoundLost(UTF8ToString(why)); });

namespace {

constexpr double kMsPerNs = 1e-6;
using web::PageSound;

// The page's display: refreshes come from the browser's animation frames.
class PageDisplay final : public vpcrun::PacedDisplay {
 public:
  vpcrun::ShowPacer* pacer = nullptr;
  bool refreshDue = false;       // the page woke the run for an animation frame
  bool presentWanted = false;    // the run has topped up for it: draw once it sleeps
  bool waitingForFrame = false;  // the last refresh had nothing new to draw

  vpcrun::WallNs wallNow() const override {
    return static_cast<vpcrun::WallNs>(web::nowMs() * 1e6);
  }
  void service(vpc::Machine&, vpcrun::WallNs, bool mayPresent) override {
    if (mayPresent && refreshDue) {
      refreshDue = false;
      presentWanted = true;
    }
  }
  bool presentDue(vpcrun::WallNs) const override {
    return refreshDue && !(waitingForFrame && !pacer->newFrame());
  }
  // The page wakes the run for every refresh and every key; nothing else is due.
  vpcrun::WallNs nextService() const override { return wallNow() + 1000000000; }
  void sleepUntil(vpcrun::WallNs t) override { web::sleepUntil(static_cast<double>(t) * kMsPerNs); }
  void soundLost(const char* why) override { snowSoundLost(why); }
};

// Holds the run at pass 1's key test until the page lets the show begin (browsers start sound
// only after a click or a key): the page shows that first picture meanwhile.
class StartGate final : public vpc::MachineHooks {
 public:
  bool open = false;
  void beforeKeyTest(vpc::Machine&, uint32_t pass) override {
    while (pass == 1 && !open) web::sleepUntil(web::nowMs() + 1e9);
  }
};

struct LiveShow {
  explicit LiveShow(bool withSound)
      : pacer(display, withSound ? &sound : nullptr, run.card(), 16666667) {}
  // The run hands the thread back to the browser at any checkpoint (see page_yield.h).
  vpcrun::ShowRun run{app::kIntroProgram, {}};
  PageSound sound;
  PageDisplay display;
  vpcrun::ShowPacer pacer;
  StartGate gate;
  std::vector<uint8_t> rgba;  // the picture drawn last: 320x200 or 720x400, RGBA
  std::vector<uint8_t> text;  // the text screen drawn last
  bool textEnabled = false;
  bool cursorShown = false;
  // Once the program has ended, the VGA's clock goes on with the page's: the cursor blinks.
  bool ended = false;
  double endedAtMs = 0;
  uint32_t shownPass = 0;
};
LiveShow* gShow = nullptr;

}  // namespace

extern "C" {

// Runs the show to its end; returns the program's return code. Call once per instance.
// Without sound the show keeps to the wall clock.
EMSCRIPTEN_KEEPALIVE int snow_live_run(int withSound) {
  gShow = new LiveShow(withSound != 0);
  LiveShow& s = *gShow;
  s.display.pacer = &s.pacer;
  if (withSound) s.run.card()->setSink(&s.sound);
  vpc::Machine& m = s.run.machine();
  m.addHooks(&s.pacer, vpcrun::ShowPacer::kCheckpointNs);
  m.addHooks(&s.gate);
  // To the program's end (the player silenced the card), and the sound's tail.
  const int code = s.run.run();
  s.ended = true;
  s.endedAtMs = web::nowMs();
  return code;
}

// The show may begin (the page has its sound, after the visitor's gesture).
EMSCRIPTEN_KEEPALIVE void snow_live_begin() {
  gShow->gate.open = true;
  gShow->sound.allowed = true;
}

// The page has no sound after all: the show keeps to the wall clock.
EMSCRIPTEN_KEEPALIVE void snow_live_silent() {
  gShow->pacer.loseSound(gShow->run.machine(), "no sound in this browser");
}

// The page is about to wake the run for an animation frame.
EMSCRIPTEN_KEEPALIVE void snow_live_refresh() { gShow->display.refreshDue = true; }

// A key event, as a USB HID usage (the page maps KeyboardEvent.code to it); `modifiers` has
// bits 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock.
EMSCRIPTEN_KEEPALIVE void snow_live_key(int usage, int pressed, int modifiers) {
  live::Modifiers mods;
  mods.shift = modifiers & 1;
  mods.ctrl = modifiers & 2;
  mods.alt = modifiers & 4;
  mods.capsLock = modifiers & 8;
  mods.numLock = modifiers & 16;
  gShow->pacer.pressKey(live::translateKey(usage, pressed != 0, mods));
}

// Esc, as if typed, from the page's own ways to end the show (a button, a long press).
EMSCRIPTEN_KEEPALIVE void snow_live_end() { gShow->pacer.requestEnd(); }

// What to draw now: the width of the new picture at snow_live_picture_data() (320: graphics,
// 720: the text screen with its cursor, which goes on blinking after the program's end), or
// 0 when there is nothing new. `force` redraws the text screen.
EMSCRIPTEN_KEEPALIVE int snow_live_picture(int force) {
  LiveShow& s = *gShow;
  PageDisplay& d = s.display;
  const bool wanted = d.presentWanted || force;
  d.presentWanted = false;
  vpc::Vga& vga = s.run.machine().vga();
  if (vga.mode() == 0x13) {
    if (!s.pacer.newFrame() || !wanted) {
      d.waitingForFrame = wanted;
      return 0;
    }
    const vpcrun::Frame& f = s.pacer.frame();
    s.rgba.resize(pc::kFrameBufferBytes * 4);
    uint8_t* out = s.rgba.data();
    for (size_t i = 0; i < f.indices.size(); ++i, out += 4) {
      const uint32_t c = f.colours[f.indices[i]];
      out[0] = c >> 16 & 0xFF, out[1] = c >> 8 & 0xFF, out[2] = c & 0xFF, out[3] = 0xFF;
    }
    s.shownPass = f.pass;
    s.pacer.frameTaken();
    d.waitingForFrame = false;
    return pc::kScreenWidth;
  }
  const uint8_t* text = vga.textScreen();
  const vpc::Nanos now = s.run.machine().now();
  const vpc::Nanos time =
      s.ended ? now + static_cast<vpc::Nanos>((web::nowMs() - s.endedAtMs) * 1e6) : now;
  const bool cursor = vpc::Vga::cursorShownAt(time);
  if (!force && s.text.size() == pc::kTextScreenBytes &&
      std::memcmp(s.text.data(), text, pc::kTextScreenBytes) == 0 &&
      s.textEnabled == vga.displayEnabled() && s.cursorShown == cursor) {
    d.waitingForFrame = wanted;
    return 0;
  }
  s.text.assign(text, text + pc::kTextScreenBytes);
  s.textEnabled = vga.displayEnabled();
  s.cursorShown = cursor;
  constexpr size_t kDots = size_t{app::kTextPictureWidth} * app::kTextPictureHeight;
  std::vector<uint8_t> rgb(kDots * 3);
  app::renderTextScreen(vga, rgb.data());
  app::drawTextCursor(vga, time, rgb.data());
  s.rgba.resize(kDots * 4);
  for (size_t i = 0; i < kDots; ++i) {
    s.rgba[4 * i] = rgb[3 * i], s.rgba[4 * i + 1] = rgb[3 * i + 1];
    s.rgba[4 * i + 2] = rgb[3 * i + 2], s.rgba[4 * i + 3] = 0xFF;
  }
  s.shownPass = 0;
  d.waitingForFrame = false;
  return app::kTextPictureWidth;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* snow_live_picture_data() { return gShow->rgba.data(); }
// The pass of the graphics picture drawn last (0: the text screen).
EMSCRIPTEN_KEEPALIVE uint32_t snow_live_shown_pass() { return gShow->shownPass; }
// Passes drawn by the program so far.
EMSCRIPTEN_KEEPALIVE uint32_t snow_live_pass() {
  return gShow->run.machine().keyboard().keyTests();
}

// Samples rendered since the page last took them (at snow_live_samples()).
EMSCRIPTEN_KEEPALIVE int snow_live_sample_count() {
  return static_cast<int>(gShow->sound.pending().size());
}
EMSCRIPTEN_KEEPALIVE const int16_t* snow_live_samples() { return gShow->sound.pending().data(); }
EMSCRIPTEN_KEEPALIVE void snow_live_samples_taken() { gShow->sound.pending().clear(); }

// How far the show is ahead of what is heard, in ms: from the moment a sample is rendered to
// the moment the worklet hands it to the browser.
EMSCRIPTEN_KEEPALIVE double snow_live_ahead_ms() {
  return static_cast<double>(gShow->pacer.ahead(gShow->run.machine())) / 1e6;
}

}  // extern "C"
