// The virtual PC as the page runs it: the machine with the emulated card at 0x388, and the
// intro loaded afresh for each run. The page's two modes (the live show, the headless run for
// scripts) each build one; a headless run gets its own instance of the module, so the live
// show's program state is never touched.
#pragma once

#include <cstdint>

#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"

namespace web {

class PageMachine {
 public:
  PageMachine() { machine_.bus().attach(card_.basePort(), card_.basePort() + 1, &card_); }

  vpc::Machine& machine() { return machine_; }
  vpc::Opl2Card& card() { return card_; }

  // Runs the intro from program load to its end; returns its return code. The run may hand
  // the thread back to the browser at any checkpoint (see page_yield.h).
  uint8_t runIntro();

 private:
  vpc::Machine machine_;
  vpc::Opl2Card card_;
};

}  // namespace web
