// A show program on our virtual PC, as every front end runs it (headless, in the window, in a
// page, in the benches): the machine with the emulated card at its port (or none), the program
// loaded afresh, a hook on each of its frames, Esc at a given pass or when the front end asks,
// and the card brought up to the end once the program has ended.
//
// The program is given, not known: the run core sits below the show's own layer (the show's
// assets are made by the tools, which use the run core), so a front end names the show's
// entry and its load state (see Program).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/keyboard.h"
#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"
#include "platform/vpc/vga.h"
#include "vpcrun/card_placement.h"
#include "vpcrun/pass_tracker.h"

namespace vpcrun {

// What a run starts: the program's state put back as at load (a process may run it more than
// once), then its entry, which ends by the DOS exit.
struct Program {
  void (*reload)();
  void (*entry)();
};

// One frame of the show: the screen when the drawing of pass `pass` has ended (the program
// then tests the keyboard), at virtual time `timeNs`. `vga` has the palette indices
// (frameBuffer(), mode 0x13) and the DAC's colours.
struct ShowFrame {
  uint32_t pass;
  vpc::Nanos timeNs;
  const vpc::Vga& vga;
};

class ShowRun {
 public:
  ShowRun(const Program& program, const CardPlacement& card);
  ~ShowRun();
  ShowRun(const ShowRun&) = delete;
  ShowRun& operator=(const ShowRun&) = delete;

  vpc::Machine& machine() { return machine_; }
  // The card, or nullptr when the run has none.
  vpc::Opl2Card* card() { return card_.get(); }

  // Called at every pass's key test, in the order given, before the keys of that pass reach
  // the keyboard.
  void onFrame(std::function<void(const ShowFrame&)> hook);
  // Keys the program finds at its key tests, as (pass, scan code, character).
  void addKeys(const std::vector<vpc::Keyboard::ScriptEvent>& keys);
  // Esc at the key test of pass `pass` (0: none).
  void escAtPass(uint32_t pass);
  // Esc at the first key test at which `asked` says so (a stop signal, say): the show ends in
  // its own order. Looked at after the frame hooks.
  void escWhen(std::function<bool()> asked);

  // The song's passes as the show has played them.
  const PassTracker& passes() const { return passes_; }

  // Runs the program from load to its end and brings the card up to the machine's time;
  // returns the program's return code.
  uint8_t run();

 private:
  class Hooks;

  Program program_;
  vpc::Machine machine_;
  std::unique_ptr<vpc::Opl2Card> card_;
  std::unique_ptr<Hooks> hooks_;
  std::vector<std::function<void(const ShowFrame&)>> frameHooks_;
  std::function<bool()> escAsked_;
  bool escGiven_ = false;
  PassTracker passes_;
};

}  // namespace vpcrun
