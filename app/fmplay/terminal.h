// The terminal while fmplay plays: keys one at a time without echo, the cursor hidden, and
// both put back on every way out (normal end, a fatal signal, exit(), and, through
// restoreFromSignal() given to hostio::StopSignals, a second Ctrl+C). The stop signals
// themselves are hostio::StopSignals'; this class handles only suspend and resume (SIGTSTP,
// SIGCONT) and the fatal signals.
//
// A job in the background may neither change the terminal's modes nor read from it (the
// shell would stop it): there the terminal is left alone and the display gives way to plain
// lines, and it is taken over when the job comes to the foreground.
#pragma once

#include <string>

#include "vpcrun/live_keys.h"

namespace fmplay {

class Terminal {
 public:
  // Keys come from standard input, or from the controlling terminal when standard input
  // holds something else (a module piped in). The display is standard output.
  explicit Terminal(bool keysFromControllingTerminal = false);
  ~Terminal();  // puts the terminal back
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Standard output is a terminal of which this process is in the foreground: control codes
  // allowed. Takes the terminal over when the job has just come to the foreground.
  bool display();
  bool utf8() const { return utf8_; }

  using Key = vpcrun::LiveKeys::Key;
  // The next key typed (vpcrun::LiveKeys: a stop first, a repeat in a burst once), without
  // waiting longer than `timeoutMs`.
  Key readKey(int timeoutMs);
  int keyChannel() const { return keys_.channel(); }
  // Puts the terminal back as it was; async-signal-safe, for a signal that ends the process.
  static void restoreFromSignal();
  // Whole-screen redraws are needed (after the process was suspended and resumed).
  static bool takeRedrawRequest();

  // The width of the terminal on stdout, or 0 if it is none.
  static int columns();
  // Its height, or 0 if it is none.
  static int rows();

  // Writes `text` to stdout in one piece.
  static void write(const std::string& text);

 private:
  bool displayTty_ = false;
  bool keysTty_ = false;
  bool utf8_ = false;
  bool keysOpen_ = true;
  int keysFd_ = 0;
  vpcrun::LiveKeys keys_;  // read but not yet taken
  bool ownKeysFd_ = false;
};

}  // namespace fmplay
