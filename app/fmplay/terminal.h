// The terminal while fmplay plays: keys one at a time without echo, the cursor hidden, and
// both put back on every way out (normal end, Ctrl+C, a fatal signal, exit()). Stop
// requests from signals are noted for the play loop, which then stops the song in order.
#pragma once

#include <string>

namespace fmplay {

class Terminal {
 public:
  Terminal();   // takes over the terminal if stdin (keys) or stdout (display) is one
  ~Terminal();  // puts it back
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool display() const { return displayTty_; }  // stdout is a terminal: control codes allowed
  bool utf8() const { return utf8_; }

  enum Key { kNone, kFade, kPause, kStop };
  // The next key typed, without waiting longer than `timeoutMs`.
  Key readKey(int timeoutMs);
  // A stop was asked for by a signal (SIGINT, SIGTERM, SIGHUP).
  static bool stopRequested();
  // Whole-screen redraws are needed (after the process was suspended and resumed).
  static bool takeRedrawRequest();

  // The width of the terminal on stdout, or 0 if it is none.
  static int columns();

  // Writes `text` to stdout in one piece.
  static void write(const std::string& text);

 private:
  bool displayTty_ = false;
  bool keysTty_ = false;
  bool utf8_ = false;
  bool keysOpen_ = true;
};

}  // namespace fmplay
