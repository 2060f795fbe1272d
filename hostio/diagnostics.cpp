/*
 * Builds and prints the lines a front end reports on its error stream. The reporting methods pass
 * their text through readable(), which has escapeControls() do the escaping and then shortens long
 * words, so quoted input can neither drive the terminal nor break the line. usage() first rewrites
 * the message with usageInOurWords(). progress() ends its line without a newline, so endProgress()
 * has to clear it before ordinary output follows. Each printing method flushes at once.
 */
#include "hostio/diagnostics.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <regex>
#include <utility>

namespace hostio {

int Diagnostics::fault(std::string_view message) const {
  warn(message);
  return kExitFault;
}

int Diagnostics::usage(std::string_view message) const {
  // Reworded before warn() escapes and shortens it, because the patterns have to see the parser's
  // own text.
  warn(usageInOurWords(std::string(message)));
  return kExitUsage;
}

int Diagnostics::stopped(std::string_view message, int signal) const {
  warn(message);
  return exitCodeForSignal(signal);
}

void Diagnostics::warn(std::string_view message) const {
  const std::string line = readable(message);
  std::fprintf(err_, "%s: %s\n", program_, line.c_str());
  std::fflush(err_);
}

void Diagnostics::progress(std::string_view message) const {
  std::string line = std::string(program_) + ": " + readable(message);
  winsize ws{};
  // The ioctl fails when the stream is not a terminal, and the line is then printed uncut, as it
  // is for a reported width of 0 or 1.
  if (ioctl(fileno(err_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) {
    // One column short of the width: a line that fills it wraps on some terminals.
    size_t columns = 0, end = 0;
    // Counts one column per character, not per byte: the inner loop takes the continuation bytes
    // along, so the cut never splits a character. At a width of 80, at most 79 characters stay.
    while (end < line.size() && columns < static_cast<size_t>(ws.ws_col - 1)) {
      ++end;
      while (end < line.size() && (static_cast<uint8_t>(line[end]) & 0xC0) == 0x80) ++end;
      ++columns;
    }
    line.resize(end);
  }
  // The return goes back to the line's start, and the erase sequence removes what a longer
  // previous line left on the right.
  std::fprintf(err_, "\r%s\033[K", line.c_str());
  std::fflush(err_);
}

void Diagnostics::endProgress() const {
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
}

const char* invokedName(const char* fallback) {
#if defined(__GLIBC__)
  if (program_invocation_short_name && *program_invocation_short_name)
    return program_invocation_short_name;
#endif
  return fallback;
}

void Diagnostics::located(std::string_view line) const {
  std::fprintf(err_, "%s\n", readable(line).c_str());
  std::fflush(err_);
}

namespace {

// The length of the UTF-8 character at `i`, or 0 if the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = at(i);
  // The lead byte gives the length; a continuation byte standing alone (0x80 to 0xBF) gives 0.
  size_t n = c < 0x80             ? 1
             : (c & 0xE0) == 0xC0 ? 2
             : (c & 0xF0) == 0xE0 ? 3
             : (c & 0xF8) == 0xF0 ? 4
                                  : 0;
  // A character cut off by the end of the text counts as invalid, which also keeps the reads below
  // inside the view.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms and the surrogates are not UTF-8 either.
  if ((n == 2 && c < 0xC2) || (n == 3 && c == 0xE0 && at(i + 1) < 0xA0) ||
      (n == 3 && c == 0xED && at(i + 1) >= 0xA0) || (n == 4 && c == 0xF0 && at(i + 1) < 0x90) ||
      (n == 4 && (c > 0xF4 || (c == 0xF4 && at(i + 1) >= 0x90))))
    return 0;
  return n;
}

}  // namespace

// A backslash is kept as it is, which is why a second pass changes nothing.
std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8Length(text, i);
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // C1 controls take two bytes in UTF-8, C2 80 to C2 9F; text[i + 1] is read only once n == 2
    // has shown that it exists. U+0085 comes out as \xc2\x85.
    const bool control =
        c < 0x20 || c == 0x7F || (n == 2 && c == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0);
    if (n == 0 || control) {
      // An invalid byte is escaped alone, so decoding resumes at the very next byte.
      const size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<uint8_t>(text[i + k]));
        out += buf;
      }
      i += bytes;
      continue;
    }
    out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string readable(std::string_view message) {
  // Escaping comes first, so the limit applies to what is printed: 60 escape characters in a row
  // become 240 bytes and are cut. A newline becomes \x0a and joins the words around it.
  const std::string shown = escapeControls(message);
  std::string out;
  for (size_t i = 0; i < shown.size();) {
    if (shown[i] == ' ') {
      out += ' ';
      ++i;
      continue;
    }
    size_t end = shown.find(' ', i);
    if (end == std::string::npos) end = shown.size();
    if (end - i <= kLongestWord) {
      out.append(shown, i, end - i);
    } else {
      // Cut at a character's start, so that the cut leaves UTF-8 whole.
      size_t cut = i + kLongestWord;
      while (cut > i && (static_cast<uint8_t>(shown[cut]) & 0xC0) == 0x80) --cut;
      out.append(shown, i, cut - i);
      out += "... (" + countOf(end - i, "byte") + ")";
    }
    i = end;
  }
  return out;
}

std::string usageInOurWords(const std::string& message) {
  // The first match wins, so order matters: the rule for one value precedes the one for any
  // number, which would say "needs 1 values", and the empty value precedes the general list rule,
  // which would match it too.
  static const std::pair<std::regex, const char*> kRules[] = {
      {std::regex(R"(^(\S+): 1 required .* missing$)"), "$1 needs a value"},
      {std::regex(R"(^(\S+): (\d+) required .* missing$)"), "$1 needs $2 values"},
      {std::regex(R"(^(\S+): Value (.*) not in range (\S+) to (\S+)$)"),
       "$1: $2 is not a number from $3 to $4"},
      {std::regex(R"(^(\S+):  not in \{(.*)\}$)"), "$1: an empty value is not one of {$2}"},
      {std::regex(R"(^(\S+): (.*) not in \{(.*)\}$)"), "$1: $2 is not one of {$3}"},
      {std::regex(R"(^(\S+): At Most 1 required but received (\d+)$)"),
       "$1 is given $2 times; it takes one"},
      {std::regex(R"(^The following arguments? (was|were) not expected: (.*)$)"),
       "not an option or a file expected here: $2"},
      {std::regex(R"(^A subcommand is required$)"), "a command is needed first (see --help)"},
  };
  for (const auto& [pattern, words] : kRules) {
    std::smatch m;
    if (!std::regex_match(message, m, pattern)) continue;
    std::string out = m.format(words);
    // {a,b,c} as a list people read.
    if (const auto open = out.find('{'); open != std::string::npos && out.back() == '}') {
      // "--color: x is not one of {auto,ansi}" ends up as "--color: x is not one of auto ansi",
      // braces dropped.
      std::string list = out.substr(open + 1, out.size() - open - 2);
      for (char& c : list)
        if (c == ',') c = ' ';
      out.resize(open);
      out += list;
    }
    return out;
  }
  return message;
}

std::string printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

std::string countOf(uint64_t n, std::string_view singular, std::string_view plural) {
  std::string digits = std::to_string(n), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1048576 gets one at i = 1
    // (six left) and i = 4 (three left). Testing i keeps 123456 from starting with one.
    if (i && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  grouped += ' ';
  // Zero takes the plural, "0 bytes".
  if (n == 1) grouped += singular;
  else if (!plural.empty()) grouped += plural;
  else (grouped += singular) += 's';
  return grouped;
}

}  // namespace hostio
