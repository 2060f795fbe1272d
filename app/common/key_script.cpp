/*
 * Turns key script text into keyboard events, and tells whether a list of events would end the
 * show. Parsing goes line by line and stops at the first line that does not fit, with the message
 * in `error`. Events are appended in file order; keyScriptEndsShow sorts a copy by pass, so a
 * script need not be in time order.
 */
#include "app/common/key_script.h"

#include "hostio/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/pc.h"

namespace app {
namespace {

// Decimal, or hex after 0x; a leading zero is not octal (0700 is pass 700).
bool parseNumber(const std::string& word, unsigned long max, unsigned long* out) {
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const std::string digits = hex ? word.substr(2) : word;
  // strtoul would take a sign and stop quietly at a stray letter, so "-5" and "1e1" are refused
  // here. A bare "0x" is too short to count as hex and fails on its x.
  if (digits.empty() ||
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  // strtoul reports overflow only through errno and leaves it alone on success, so an old value
  // must be cleared first.
  errno = 0;
  const unsigned long v = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

bool parseKeyScript(const std::string& text, const std::string& name,
                    std::vector<vpc::Keyboard::ScriptEvent>* events, std::string* error) {
  std::istringstream in(std::string(hostio::withoutByteOrderMark(text)));
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    unsigned long pass = 0, scan = 0, ch = 0;
    if (w.size() != 3 || !parseNumber(w[0], 0xFFFFFFFFul, &pass) || pass == 0 ||
        !parseNumber(w[1], 255, &scan) || !parseNumber(w[2], 255, &ch)) {
      *error = name + ":" + std::to_string(lineNo) +
               ": expected `<pass from 1> <scan code 0-255> <character 0-255>`";
      return false;
    }
    events->push_back(
        {static_cast<uint32_t>(pass), static_cast<uint8_t>(scan), static_cast<uint8_t>(ch)});
  }
  return true;
}

bool keyScriptEndsShow(const std::vector<vpc::Keyboard::ScriptEvent>& events) {
  std::vector<vpc::Keyboard::ScriptEvent> order = events;
  // The sort must be stable: events of one pass keep their script order, so the last of them is
  // the one written last.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.keyTest < b.keyTest; });
  for (size_t i = 0; i < order.size(); ++i) {
    const bool lastAtItsTest = i + 1 == order.size() || order[i + 1].keyTest != order[i].keyTest;
    if (order[i].scanCode == pc::kEscScanCode && lastAtItsTest) return true;
  }
  return false;
}

}  // namespace app
