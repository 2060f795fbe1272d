// Ctrl+C, kill and a closed terminal (SIGINT, SIGTERM, SIGHUP) as a request to stop in order:
// the handler only notes the signal, and the run looks at it where it can end cleanly (the
// player stopped, the end screen shown, finished outputs kept and partial ones removed), then
// exits with 128 + the signal's number. A second signal of these ends the process at once, as
// it would without the handler, for a run that no longer answers; a cleanup given to the
// constructor runs first (a terminal put back in its modes). SIGPIPE is ignored while
// installed: a write to a reader that has gone fails like any other write.
//
// The files a run writes under temporary names (hostio::OutputSet's) are removed by the
// second signal before the process goes, so that even a run ended at once leaves nothing
// half-written behind.
//
// This is the one owner of these signals in every program: code that needs to know of a stop
// asks pending() or flag(), and installs no handler of its own for them.
#pragma once

#include <csignal>
#include <string>

namespace hostio {

class StopSignals {
 public:
  // `cleanup`, when given, must be async-signal-safe: it runs in the signal handler.
  explicit StopSignals(void (*cleanup)() = nullptr);  // installs the handlers
  ~StopSignals();                                     // puts the earlier ones back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that asked for the stop, or 0.
  static int pending();
  // The same, for code that polls a flag (non-zero once a stop is asked for).
  static const volatile sig_atomic_t* flag();

 private:
  struct sigaction old_[3], oldPipe_;
};

// A file that a second stop signal removes (a temporary file being written); false when
// there is no room for more (then it is only removed in the orderly way).
bool removeOnAbruptStop(const std::string& path);
// The file is no longer to be removed so (moved into place, or removed already).
void forgetOnAbruptStop(const std::string& path);

}  // namespace hostio
