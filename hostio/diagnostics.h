// How every front end reports what went wrong: one line "prog: message" on the error stream,
// and one exit code per kind of ending, so that scripts can tell them apart:
//   0 done, 1 a fault (a file refused, an output not written), 2 a usage error, 128 + n ended
//   by signal n.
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

  // Prints "prog: message"; fault() returns kExitFault, usage() kExitUsage.
  int fault(std::string_view message) const;
  int usage(std::string_view message) const;
  void warn(std::string_view message) const;

 private:
  const char* program_;
  std::FILE* err_;
};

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

// "1 byte", "2 bytes", "1,048,576 bytes": a count with its noun, the thousands grouped.
std::string countOf(uint64_t n, std::string_view singular, std::string_view plural = {});

}  // namespace hostio
