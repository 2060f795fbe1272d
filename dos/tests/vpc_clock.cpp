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
#include "platform/vpc/timing.h"
#include "vpcrun/show_run.h"

namespace {

uint64_t pitClocks(vpc::Nanos t) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * vpc::kPitHz / 1000000000u);
}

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

  vpcrun::ShowRun run({&intro::restoreLoadState, &intro::runIntro}, {.present = false});
  vpc::Nanos first = 0;
  std::vector<vpc::Nanos> times(passes.size());
  run.onFrame([&](const vpcrun::ShowFrame& f) {
    if (f.pass == 1) first = f.timeNs;
    for (size_t i = 0; i < passes.size(); ++i)
      if (passes[i] == f.pass) times[i] = f.timeNs;
  });
  run.escAtPass(escPass);
  const uint8_t code = run.run();
  vpc::Machine& machine = run.machine();

  std::printf("ticks %llu\nreturn %u\nkeytests %u\nclock 1 %llu\n",
              static_cast<unsigned long long>(machine.ticksDelivered()), code,
              machine.keyboard().keyTests(), static_cast<unsigned long long>(pitClocks(first)));
  for (size_t i = 0; i < passes.size(); ++i)
    std::printf("clock %u %llu\n", passes[i], static_cast<unsigned long long>(pitClocks(times[i])));
  std::printf("clock end %llu\n", static_cast<unsigned long long>(pitClocks(machine.now())));
  return 0;
}
