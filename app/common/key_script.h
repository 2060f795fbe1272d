// Key scripts for headless runs: one event a line, `<pass> <scan code> <character>`, numbers
// in decimal or 0x-hex; `#` starts a comment. The event reaches the keyboard just before the
// key test of that pass: the scan code at the port, the character (unless 0) in the queue.
#pragma once

#include <string>
#include <vector>

#include "platform/vpc/keyboard.h"

namespace app {

// Parses `text`; on a fault returns false with a message naming `name` and the line.
bool parseKeyScript(const std::string& text, const std::string& name,
                    std::vector<vpc::Keyboard::ScriptEvent>* events, std::string* error);

// Whether the events end the show by themselves: Esc's scan code (0x01) is the last one at its
// key test (a later one at the same test would take its place at the port).
bool keyScriptEndsShow(const std::vector<vpc::Keyboard::ScriptEvent>& events);

}  // namespace app
