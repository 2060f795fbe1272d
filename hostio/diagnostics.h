// How every front end reports what went wrong: one line "prog: message" on the error stream,
// and one exit code per kind of ending, so that scripts can tell them apart:
//   0 done, 1 a fault (a file refused, an output not written), 2 a usage error, 128 + n ended
//   by signal n.
//
// A message often quotes what the user gave (a file name, a token of a song file), and that
// may hold anything: every line is printed readable, its control characters shown as \xHH
// (an escape sequence would otherwise be obeyed by the terminal, a newline split the line)
// and a word longer than a person reads cut short with its size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace hostio {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
constexpr int exitCodeForSignal(int signal) { return 128 + signal; }

class Diagnostics {
 public:
  Diagnostics(const char* program, std::FILE* err) : program_(program), err_(err) {}

  // Prints "prog: message"; fault() returns kExitFault, usage() kExitUsage, stopped() the code
  // for the signal.
  int fault(std::string_view message) const;
  int usage(std::string_view message) const;
  int stopped(std::string_view message, int signal) const;
  void warn(std::string_view message) const;
  // "prog: message" over the last progress line, for a terminal: cut to the terminal's width,
  // since a line that wrapped would leave a line behind at each redraw. endProgress() clears it.
  void progress(std::string_view message) const;
  void endProgress() const;
  // A line that names its own place, as compilers print them ("song.song:3:7: error: ..."),
  // without the program's name, readable as the others.
  void located(std::string_view line) const;

 private:
  const char* program_;
  std::FILE* err_;
};

// The name the process was started by (its file name, as the user typed it), or `fallback`
// where the system does not say: a program installed under another name speaks as that name.
const char* invokedName(const char* fallback);

// Runs a front end's body; an exception that escapes it is reported as a fault in one line
// ("out of memory", "internal error: ...") instead of ending the process with an abort.
template <typename Body>
int runGuarded(const Diagnostics& report, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return report.fault("out of memory");
  } catch (const std::exception& e) {
    return report.fault(std::string("internal error: ") + e.what());
  }
}

// A command-line parser's message for a usage error in our words: "--loops: 1 required N
// missing" becomes "--loops needs a value", "Value 0 not in range 1 to 9" "0 is not a number
// from 1 to 9", "x not in {a,b}" "x is not one of a, b"; other messages are kept.
std::string usageInOurWords(const std::string& message);

// `text` with its control characters (C0, DEL, C1) and bytes that are not UTF-8 shown as \xHH,
// the rest (printable UTF-8) kept as it is. What this gives is left as it is when given again.
std::string escapeControls(std::string_view text);

// The most bytes of one word (a run without spaces) that a message shows.
constexpr size_t kLongestWord = 200;
// A message as a line to print: escapeControls, and each word past kLongestWord cut to its
// beginning followed by "... (N bytes)".
std::string readable(std::string_view message);

// printf into a string, for messages with figures.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "1 byte", "2 bytes", "1,048,576 bytes": a count with its noun, the thousands grouped.
std::string countOf(uint64_t n, std::string_view singular, std::string_view plural = {});

}  // namespace hostio
