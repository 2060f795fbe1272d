/*
 * Turns an 80x25 text screen into terminal text or into RGB pixels. Both read the same cells: two
 * bytes each, the character and then its attribute, with the foreground in the low four bits and
 * the background in the three above. A picture is made in two steps: renderTextScreen fills the
 * whole buffer, then drawTextCursor may paint the cursor over it.
 */
#include "app/common/text_output.h"

#include "intro/assets/text_font.h"

namespace app {
namespace {

// One row of the code page a line.
// clang-format off
const char* const kCp437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};
// clang-format on

// VGA colour order (blue, green, cyan, red, ...) to ANSI's (red, green, yellow, blue, ...).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Builds the escape sequence for one attribute. The leading 0 resets earlier colours, so a black
// background needs no code of its own. For 0x1E the foreground is 14, giving 90 + 3 = 93, and the
// background is 1, giving 40 + 4 = 44: the sequence is ESC[0;93;44m.
std::string sgr(uint8_t attribute) {
  const int fg = attribute & 15, bg = (attribute >> 4) & 7;
  std::string s = "\x1b[0;";
  s += std::to_string((fg & 8 ? 90 : 30) + kAnsiOf[fg & 7]);
  if (bg != 0) {
    s += ';';
    s += std::to_string(40 + kAnsiOf[bg]);
  }
  s += 'm';
  return s;
}

}  // namespace

const char* cp437ToUtf8(uint8_t code) { return kCp437[code]; }

std::string textScreenForTerminal(const uint8_t* text, int firstRow, int lastRow, bool colour) {
  std::string out;
  for (int row = firstRow; row <= lastRow; ++row) {
    // No attribute equals -1, so each coloured line starts with its own sequence, which it needs
    // after the reset that ended the line before.
    int lastAttribute = -1;
    std::string line;
    for (int col = 0; col < 80; ++col) {
      const uint8_t ch = text[2 * (row * 80 + col)];
      const uint8_t attr = text[2 * (row * 80 + col) + 1];
      if (colour && attr != lastAttribute) {
        line += sgr(attr);
        lastAttribute = attr;
      }
      line += kCp437[ch];
    }
    // Trailing spaces go only from plain text; in colour they may carry a visible background.
    if (!colour) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    } else {
      line += "\x1b[0m";
    }
    out += line + "\n";
  }
  return out;
}

void renderTextScreen(const vpc::Vga& vga, uint8_t* rgb) {
  const uint8_t* text = vga.textScreen();
  for (int cell = 0; cell < 2000; ++cell) {
    const uint8_t ch = text[2 * cell], attr = text[2 * cell + 1];
    const vpc::Rgb6 fg = vga.textColour(attr & 15), bg = vga.textColour((attr >> 4) & 7);
    const uint8_t* glyph = assets::textFont8x16(ch);
    const bool lineGraphics = ch >= 0xC0 && ch <= 0xDF;
    // Top left dot of the cell: cell 1441 is column 1 of row 18, so x0 is 9 and y0 is 288.
    const int x0 = (cell % 80) * 9, y0 = (cell / 80) * 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 9; ++x) {
        // In the ninth column (x = 8) line graphics repeat dot 7; other characters get -1, which
        // means background.
        const int dot = x < 8 ? x : lineGraphics ? 7 : -1;
        // With the display off each dot is black. `dot >= 0` must come before the shift, which is
        // undefined for a negative count.
        const vpc::Rgb6 c = !vga.displayEnabled()                  ? vpc::Rgb6{0, 0, 0}
                            : dot >= 0 && glyph[y] & (0x80 >> dot) ? fg
                                                                   : bg;
        uint8_t* p = rgb + 3 * ((y0 + y) * kTextPictureWidth + x0 + x);
        p[0] = vpc::dacTo8(c.r), p[1] = vpc::dacTo8(c.g), p[2] = vpc::dacTo8(c.b);
      }
  }
}

void drawTextCursor(const vpc::Vga& vga, vpc::Nanos time, uint8_t* rgb) {
  const int row = vga.cursorRow(), column = vga.cursorColumn();
  // The position is checked before the cell is read, since a row of 25 or more would index past
  // the 2000 cells.
  if (vga.mode() != 0x03 || !vga.displayEnabled() || row >= 25 || column >= 80 ||
      !vpc::Vga::cursorShownAt(time))
    return;
  const int cell = row * 80 + column;
  const uint8_t ch = vga.textScreen()[2 * cell], attr = vga.textScreen()[2 * cell + 1];
  const vpc::Rgb6 fg = vga.textColour(attr & 15);
  // The ninth column follows the glyph's eighth for the line-drawing characters only, as in
  // renderTextScreen.
  const int width = ch >= 0xC0 && ch <= 0xDF ? 9 : 8;
  // Both end lines belong to the cursor, hence `<=`. Only these dots change; the rest of the
  // picture stays as rendered.
  for (int y = vpc::Vga::kCursorFirstLine; y <= vpc::Vga::kCursorLastLine; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgb + 3 * ((row * 16 + y) * kTextPictureWidth + column * 9 + x);
      p[0] = vpc::dacTo8(fg.r), p[1] = vpc::dacTo8(fg.g), p[2] = vpc::dacTo8(fg.b);
    }
}

}  // namespace app
