// The text screen for people: printed to a terminal (code page 437 as UTF-8, attributes as
// ANSI colours) and rendered as a picture in our 8x16 font.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vpc/vga.h"

namespace app {

// UTF-8 for a code page 437 character.
const char* cp437ToUtf8(uint8_t code);

// Rows first..last of an 80x25 text screen, each line ending in "\n"; with `colour` the
// attributes become ANSI colours (foreground, and background where it is not black), reset at
// each line's end.
std::string textScreenForTerminal(const uint8_t* text, int firstRow, int lastRow, bool colour);

// 640x400 RGB picture of the text screen through the VGA's palette registers and DAC.
void renderTextScreen(const vpc::Vga& vga, uint8_t* rgb640x400);

}  // namespace app
