#include "app/common/key_script.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace app {
namespace {

bool parseNumber(const std::string& word, unsigned long max, unsigned long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(word.c_str(), &end, 0);
  if (*end != '\0' || v > max || word[0] == '-') return false;
  *out = v;
  return true;
}

}  // namespace

bool parseKeyScript(const std::string& text, const std::string& name,
                    std::vector<vpc::Keyboard::ScriptEvent>* events, std::string* error) {
  std::istringstream in(text);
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
    events->push_back({static_cast<uint32_t>(pass), static_cast<uint8_t>(scan),
                       static_cast<uint8_t>(ch)});
  }
  return true;
}

bool keyScriptEndsShow(const std::vector<vpc::Keyboard::ScriptEvent>& events) {
  std::vector<vpc::Keyboard::ScriptEvent> order = events;
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.keyTest < b.keyTest; });
  for (size_t i = 0; i < order.size(); ++i) {
    const bool lastAtItsTest = i + 1 == order.size() || order[i + 1].keyTest != order[i].keyTest;
    if (order[i].scanCode == 0x01 && lastAtItsTest) return true;
  }
  return false;
}

}  // namespace app
