/*
 * Restores the intro's load state, then runs the intro on the page's machine.
 */
#include "app/web/page_machine.h"

#include "intro/intro.h"
#include "intro/state.h"

namespace web {
namespace {
void program() { intro::runIntro(); }
}  // namespace

uint8_t PageMachine::runIntro() {
  intro::restoreLoadState();
  return machine_.run(&program);
}

}  // namespace web
