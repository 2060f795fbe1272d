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

}  // namespace app
