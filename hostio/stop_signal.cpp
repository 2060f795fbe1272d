#include "hostio/stop_signal.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace hostio {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gStopSignal = 0;
void (*volatile gCleanup)() = nullptr;

// The temporary files a second signal removes. The handler may only read memory that is
// there already, so the names are copied into slots of their own.
enum : int { kFree, kFilling, kHeld };
struct Removal {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Removal gRemovals[32];

extern "C" void onStopSignal(int signal) {
  if (gStopSignal == 0) {
    gStopSignal = signal;
    return;
  }
  // The second: the run did not answer the first. It ends as the signal ends a process,
  // leaving no half-written file.
  for (Removal& r : gRemovals)
    if (r.state.load() == kHeld) unlink(r.path);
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

bool removeOnAbruptStop(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  for (Removal& r : gRemovals) {
    int free = kFree;
    if (!r.state.compare_exchange_strong(free, kFilling)) continue;
    std::memcpy(r.path, path.c_str(), path.size() + 1);
    r.state.store(kHeld);
    return true;
  }
  return false;
}

void forgetOnAbruptStop(const std::string& path) {
  for (Removal& r : gRemovals) {
    int held = kHeld;
    if (r.state.load() == kHeld && path == r.path && r.state.compare_exchange_strong(held, kFree))
      return;
  }
}

}  // namespace hostio
