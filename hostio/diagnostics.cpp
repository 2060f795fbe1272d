#include "hostio/diagnostics.h"

namespace hostio {

int Diagnostics::fault(std::string_view message) const {
  warn(message);
  return kExitFault;
}

int Diagnostics::usage(std::string_view message) const {
  warn(message);
  return kExitUsage;
}

void Diagnostics::warn(std::string_view message) const {
  std::fprintf(err_, "%s: %.*s\n", program_, static_cast<int>(message.size()), message.data());
  std::fflush(err_);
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
