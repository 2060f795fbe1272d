// dos_vpc_clock ESC_PASS [PASS...]: runs the intro on our virtual PC with Esc at key test
// ESC_PASS and prints what the DOS test build writes about time, for the same passes: the
// virtual time of key test 1 and of each PASS and of the end (in PIT clocks, 1,193,182 a
// second, from power-on), the ticks delivered, the key tests and the return code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "intro/intro.h"
#include "intro/state.h"
#include "platform/vpc/machine.h"
#include "player/player.h"

namespace {

uint64_t pitClocks(vpc::Nanos t) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * vpc::kPitHz / 1000000000u);
}

class ClockHooks : public vpc::MachineHooks {
 public:
  explicit ClockHooks(std::vector<uint32_t> passes)
      : passes_(std::move(passes)), times_(passes_.size()) {}
  void beforeKeyTest(vpc::Machine& m, uint32_t keyTest) override {
    if (keyTest == 1) first_ = m.now();
    for (size_t i = 0; i < passes_.size(); ++i)
      if (passes_[i] == keyTest) times_[i] = m.now();
  }
  std::vector<uint32_t> passes_;
  std::vector<vpc::Nanos> times_;
  vpc::Nanos first_ = 0;
};

void program() { intro::runIntro(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dos_vpc_clock ESC_PASS [PASS...]\n");
    return 2;
  }
  const uint32_t escPass = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  std::vector<uint32_t> passes;
  for (int a = 2; a < argc; ++a)
    passes.push_back(static_cast<uint32_t>(std::strtoul(argv[a], nullptr, 10)));

  vpc::Machine machine;
  ClockHooks hooks(passes);
  machine.addHooks(&hooks);
  machine.keyboard().addScript({{escPass, 0x01, 0x1B}});
  intro::restoreLoadState();
  player::restoreLoadState();
  const uint8_t code = machine.run(&program);

  std::printf("ticks %llu\nreturn %u\nkeytests %u\nclock 1 %llu\n",
              static_cast<unsigned long long>(machine.ticksDelivered()), code,
              machine.keyboard().keyTests(),
              static_cast<unsigned long long>(pitClocks(hooks.first_)));
  for (size_t i = 0; i < passes.size(); ++i)
    std::printf("clock %u %llu\n", passes[i],
                static_cast<unsigned long long>(pitClocks(hooks.times_[i])));
  std::printf("clock end %llu\n", static_cast<unsigned long long>(pitClocks(machine.now())));
  return 0;
}
