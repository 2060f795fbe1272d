/*
 * Runs a program on the virtual PC and passes the machine's callbacks on. Before a key test the
 * frame hooks see the screen, then Esc may be queued; after a tick the pass tracker reads the
 * player's state. run() blocks until the program ends, so hooks are set before it.
 */
#include "vpcrun/show_run.h"

#include <utility>

#include "platform/vpc/timing.h"
#include "player/player.h"

namespace vpcrun {

class ShowRun::Hooks final : public vpc::MachineHooks {
 public:
  explicit Hooks(ShowRun& run) : run_(run) {}

  void beforeKeyTest(vpc::Machine& m, uint32_t pass) override {
    const ShowFrame frame{pass, m.now(), m.vga()};
    for (const auto& hook : run_.frameHooks_) hook(frame);
    // Once `escAsked_` has said yes it is not called again, so Esc is queued once.
    if (run_.escAsked_ && !run_.escGiven_ && run_.escAsked_()) {
      run_.escGiven_ = true;
      m.keyboard().addScript({{pass, pc::kEscScanCode, pc::kEscCharacter}});
    }
  }

  void afterTick(vpc::Machine& m, vpc::Nanos) override {
    // Passes are timed by the tick's due time, not by m.now().
    run_.passes_.afterTick(player::playerState(), vpc::tickDueNs(m.ticksDelivered()));
  }

 private:
  ShowRun& run_;
};

// `machine_` is declared before `card_` and `hooks_`, so it exists when they are built.
ShowRun::ShowRun(const Program& program, const CardPlacement& card)
    : program_(program), card_(placeCard(machine_, card)), hooks_(std::make_unique<Hooks>(*this)) {
  machine_.addHooks(hooks_.get());
}

// Defined here, where Hooks is complete, as unique_ptr needs to delete it.
ShowRun::~ShowRun() = default;

void ShowRun::onFrame(std::function<void(const ShowFrame&)> hook) {
  frameHooks_.push_back(std::move(hook));
}

void ShowRun::addKeys(const std::vector<vpc::Keyboard::ScriptEvent>& keys) {
  machine_.keyboard().addScript(keys);
}

void ShowRun::escAtPass(uint32_t pass) {
  if (pass > 0) machine_.keyboard().addScript({{pass, pc::kEscScanCode, pc::kEscCharacter}});
}

void ShowRun::escWhen(std::function<bool()> asked) { escAsked_ = std::move(asked); }

uint8_t ShowRun::run() {
  program_.reload();
  const uint8_t code = machine_.run(program_.entry);
  if (card_) card_->advanceTo(machine_.now());
  return code;
}

}  // namespace vpcrun
