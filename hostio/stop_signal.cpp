#include "hostio/stop_signal.h"

namespace hostio {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gStopSignal = 0;
void (*volatile gCleanup)() = nullptr;

extern "C" void onStopSignal(int signal) {
  if (gStopSignal == 0) {
    gStopSignal = signal;
    return;
  }
  // The second: the run did not answer the first. It ends as the signal ends a process.
  if (gCleanup) gCleanup();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered once this handler returns, the signal being blocked in it
}

}  // namespace

StopSignals::StopSignals(void (*cleanup)()) {
  gStopSignal = 0;
  gCleanup = cleanup;
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  // While one is handled the others wait, so that two at once are still a first and a second.
  for (const int s : kSignals) sigaddset(&action.sa_mask, s);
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
  gCleanup = nullptr;
}

int StopSignals::pending() { return gStopSignal; }

const volatile sig_atomic_t* StopSignals::flag() { return &gStopSignal; }

}  // namespace hostio
