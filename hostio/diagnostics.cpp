#include "hostio/diagnostics.h"

#include <regex>
#include <utility>

namespace hostio {

int Diagnostics::fault(std::string_view message) const {
  warn(message);
  return kExitFault;
}

int Diagnostics::usage(std::string_view message) const {
  warn(usageInOurWords(std::string(message)));
  return kExitUsage;
}

void Diagnostics::warn(std::string_view message) const {
  std::fprintf(err_, "%s: %.*s\n", program_, static_cast<int>(message.size()), message.data());
  std::fflush(err_);
}

std::string usageInOurWords(const std::string& message) {
  static const std::pair<std::regex, const char*> kRules[] = {
      {std::regex(R"(^(\S+): 1 required .* missing$)"), "$1 needs a value"},
      {std::regex(R"(^(\S+): (\d+) required .* missing$)"), "$1 needs $2 values"},
      {std::regex(R"(^(\S+): Value (.*) not in range (\S+) to (\S+)$)"),
       "$1: $2 is not a number from $3 to $4"},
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
      std::string list = out.substr(open + 1, out.size() - open - 2);
      for (size_t at; (at = list.find(',')) != std::string::npos;) list.replace(at, 1, " ");
      out = out.substr(0, open) + list;
    }
    return out;
  }
  return message;
}

std::string countOf(uint64_t n, std::string_view singular, std::string_view plural) {
  std::string digits = std::to_string(n), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  grouped += ' ';
  if (n == 1) grouped += singular;
  else if (!plural.empty()) grouped += plural;
  else (grouped += singular) += 's';
  return grouped;
}

}  // namespace hostio
