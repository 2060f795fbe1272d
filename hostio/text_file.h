// Text files people write: what an editor may put before the text that is no part of it.
// Header-only, for code that the web pages compile too.
#pragma once

#include <string_view>

namespace hostio {

// Editors save UTF-8 with a byte order mark at times; it is no part of the text.
constexpr std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

}  // namespace hostio
