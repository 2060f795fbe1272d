// The live show's pacer, for every front end that shows it live (the desktop window, the
// browser page). The show runs on the program's thread inside machine.run(); the machine
// calls us every checkpoint of virtual time. We keep it just ahead of what is heard (the pace
// of vpcrun/pace.h: the sound device is the clock; with no sound, the wall clock), keep the
// newest complete frame for the front end to show at its display's refresh, and hand the
// front end's keys to the PC one key test apart.
//
// The show runs ahead in bursts of one display refresh and sleeps in between, so it wakes
// about once a refresh: it tops up the sound (drawing the frames of that time), the newest
// frame is shown, and it sleeps until the next refresh. How it sleeps is the front end's
// business: the window's thread sleeps, the page hands its thread back to the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"
#include "vpcrun/key_queue.h"
#include "vpcrun/pace.h"

namespace vpcrun {

// The sound device as the show's clock, with what the show needs to start it and to see it
// stall. Samples are counted at the device's rate.
class SoundDevice : public SoundClock {
 public:
  // Samples the device takes at a time: what it holds beyond the queue.
  virtual int deviceBuffer() const = 0;
  // Samples waiting for the device.
  virtual size_t queued() const = 0;
  virtual bool started() const = 0;
  // Starts playing (once enough is queued).
  virtual void start() = 0;
  // Samples the device has taken so far.
  virtual uint64_t played() const = 0;
  // Samples held on the way to the queue (a resampler's delay), for the latency figures.
  virtual double held() const { return 0; }
};

// What the pacer asks of its front end.
class PacedDisplay {
 public:
  virtual ~PacedDisplay() = default;
  virtual WallNs wallNow() const = 0;
  // Looks at the front end's events when they are due; shows the newest frame when the
  // display's refresh is due and `mayPresent`.
  virtual void service(vpc::Machine& m, WallNs now, bool mayPresent) = 0;
  // A refresh is due and there is something to show at it.
  virtual bool presentDue(WallNs now) const = 0;
  // Until when the show may sleep without missing an event or a refresh.
  virtual WallNs nextService() const = 0;
  // Sleeps until `t` (or until the front end has something for the show sooner).
  virtual void sleepUntil(WallNs t) = 0;
  // The pacer found the sound device stopped; the show goes on silent.
  virtual void soundLost(const char* why) = 0;
};

// The newest complete frame: the pass's 64,000 palette indices when its drawing ended, and
// the colours they had then (0xFFRRGGBB; black while the display is off).
struct Frame {
  std::vector<uint8_t> indices = std::vector<uint8_t>(pc::kFrameBufferBytes, 0);
  uint32_t colours[256] = {};
  uint32_t pass = 0;
};

struct PaceFigures {
  uint64_t passesDrawn = 0, passesNeverShown = 0;
  double latencyMax = 0, latencySum = 0, heldSum = 0;  // seconds
  uint64_t latencyCount = 0;
};

class ShowPacer final : public vpc::MachineHooks {
 public:
  static constexpr vpc::Nanos kCheckpointNs = 2000000;  // 2 ms of virtual time

  // `sound` (may be null: silent, on the wall clock) renders from `card`.
  ShowPacer(PacedDisplay& display, SoundDevice* sound, vpc::Opl2Card* card, WallNs refreshPeriod);

  void atCheckpoint(vpc::Machine& m) override;
  void beforeKeyTest(vpc::Machine& m, uint32_t pass) override;
  bool waitForInput(vpc::Machine& m) override;

  // A key from the front end, to reach the PC at a coming key test (see KeyQueue: Esc at the
  // next, a repeat only when nothing waits, a burst bounded).
  void pressKey(const PcKey& key, bool repeat = false);
  // Esc, as if typed: the program's own shutdown runs (the music is stopped in order). Keys
  // after it are dropped, so that Esc stays the latest scan code.
  void requestEnd();
  bool endRequested() const { return endInjected_; }

  // The sound went away: the show goes on silent, on the wall clock, from here (the display
  // is told why).
  void loseSound(vpc::Machine& m, const char* why);

  const Frame& frame() const { return frame_; }
  // True while the newest frame has not been taken by the front end.
  bool newFrame() const { return newFrame_; }
  void frameTaken() { newFrame_ = false; }

  // How far the show is ahead of what is heard: the sound still to be played, or (silent)
  // virtual time against the wall clock.
  WallNs ahead(const vpc::Machine& m) const;
  const PaceFigures& figures() const { return figures_; }

 private:
  void pace(vpc::Machine& m);
  void setLowMark(WallNs low);
  void noteLatency();
  void deliverKey(vpc::Machine& m);

  PacedDisplay& display_;
  SoundDevice* sound_;
  vpc::Opl2Card* card_;

  Frame frame_;
  bool newFrame_ = false;

  size_t target_ = 0;  // samples in the queue before the device starts
  // Down to the low mark the show sleeps; at each wake it runs one burst past it (a checkpoint
  // short of that: the top-up stops at the first check past its mark).
  Pace pace_{0, 0};
  WallNs burstTime_ = 0;
  bool presentPending_ = false;  // a refresh is due once the sound is topped up

  KeyQueue pendingKeys_;
  vpc::Nanos lastKeyTest_ = 0;
  bool endInjected_ = false;
  PaceFigures figures_;
};

}  // namespace vpcrun
