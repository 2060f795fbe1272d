// The text screen for people: printed to a terminal (code page 437 as UTF-8, attributes as
// ANSI colours) and rendered as a picture in our 8x16 font, in the VGA's 9-dot cells.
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

// The text screen as the VGA shows it: 80 cells of 9 dots by 25 of 16 lines.
constexpr int kTextPictureWidth = 720, kTextPictureHeight = 400;

// The RGB picture of the text screen through the VGA's palette registers and DAC. Each glyph
// is 8 dots wide; the ninth column of a cell is its background, but for the line-drawing
// characters 0xC0-0xDF, which carry their eighth column on so that lines join.
void renderTextScreen(const vpc::Vga& vga, uint8_t* rgb720x400);

// The cursor over such a picture, as the VGA shows it at virtual time `time`: nothing while
// it is blinked off, off the screen, or outside text mode. The dumps of the text screen leave
// it out; the screen as seen (the window, its screenshots) has it.
void drawTextCursor(const vpc::Vga& vga, vpc::Nanos time, uint8_t* rgb720x400);

}  // namespace app
