/*
 * Plays the intro to its end on a fresh virtual machine; a hook copies the chosen passes as they
 * happen, and the final state is read afterwards.
 */
#include "intro/tests/show_run.h"

#include "intro/intro.h"

namespace intro::testing {
namespace {

class Keeper : public vpc::MachineHooks {
 public:
  Keeper(ShowRun& run, std::set<uint32_t> keep) : run_(run), keep_(std::move(keep)) {}
  void beforeKeyTest(vpc::Machine& m, uint32_t pass) override {
    // A requested pass the show never reaches leaves no entry in the map.
    if (!keep_.count(pass)) return;
    const uint8_t* fb = m.vga().frameBuffer();
    run_.passes[pass] = {std::vector<uint8_t>(fb, fb + 64000), logoOffset, logoDirection, pagerInk,
                         pagerLine};
  }

 private:
  ShowRun& run_;
  std::set<uint32_t> keep_;
};

void program() { runIntro(); }

}  // namespace

ShowRun runShow(std::vector<vpc::Keyboard::ScriptEvent> keys, std::set<uint32_t> keep) {
  ShowRun run;
  Keeper keeper(run, std::move(keep));
  vpc::Machine m;
  m.addHooks(&keeper);
  // The frame loop breaks only on scan code 1, so the script has to deliver it.
  m.keyboard().addScript(keys);
  // The effects keep their state in globals, which would otherwise carry over from an earlier run.
  restoreLoadState();
  run.returnCode = m.run(&program);
  run.keyTests = m.keyboard().keyTests();
  run.textScreen.assign(m.vga().textScreen(), m.vga().textScreen() + 4000);
  run.mode = m.vga().mode();
  run.cursorRow = m.vga().cursorRow();
  run.cursorColumn = m.vga().cursorColumn();
  run.queueAfter.assign(m.keyboard().queue().begin(), m.keyboard().queue().end());
  return run;
}

}  // namespace intro::testing
