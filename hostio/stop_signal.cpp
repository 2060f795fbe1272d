#include "hostio/stop_signal.h"

namespace hostio {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int signal) { gStopSignal = signal; }

}  // namespace

StopSignals::StopSignals() {
  gStopSignal = 0;
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  action.sa_flags = SA_RESETHAND;  // the second one is not caught
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &old_[i]);
  // A reader that goes away (`| head`) makes the write fail, and the run ends as on any
  // failed write: its temporary files removed.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &oldPipe_);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old_[i], nullptr);
  sigaction(SIGPIPE, &oldPipe_, nullptr);
}

int StopSignals::pending() { return gStopSignal; }

const volatile sig_atomic_t* StopSignals::flag() { return &gStopSignal; }

}  // namespace hostio
