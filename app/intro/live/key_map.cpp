/*
 * Turns one SDL key event into what a PC would receive: scan code bytes for the keyboard port and,
 * for a press, the character for the BIOS queue. A table keyed by physical position gives the code
 * and the US characters, and translateKey adds the release bit and prefix and then lets the
 * modifiers pick the character. Two further tests decide which keys belong to the window and which
 * may close the end screen. Nothing is remembered between calls, so the caller passes the modifier
 * state each time and must ask windowKey before it translates.
 */
#include "app/intro/live/key_map.h"

#include <SDL_scancode.h>

#include "platform/pc.h"

namespace live {
namespace {

// A scan of 0 marks a key without an entry, which translateKey tests for. Entries that leave out
// the later fields, as {0x3B} for F1 does, get characters of 0: such keys send bytes but queue no
// character.
struct KeyInfo {
  uint8_t scan = 0;
  bool extended = false;
  char plain = 0, shifted = 0;  // US layout characters; 0: none
};

// Keys by SDL scancode: the PC's scan code and the characters a BIOS gives for them.
constexpr KeyInfo infoFor(int sc) {
  // One code can stand for two keys, told apart only by `extended`: keypad 7 and Home are both
  // 0x47, but Home goes out as 0xE0 0x47.
  switch (sc) {
    case SDL_SCANCODE_ESCAPE:
      return {pc::kEscScanCode, false, pc::kEscCharacter, pc::kEscCharacter};
    case SDL_SCANCODE_1: return {0x02, false, '1', '!'};
    case SDL_SCANCODE_2: return {0x03, false, '2', '@'};
    case SDL_SCANCODE_3: return {0x04, false, '3', '#'};
    case SDL_SCANCODE_4: return {0x05, false, '4', '$'};
    case SDL_SCANCODE_5: return {0x06, false, '5', '%'};
    case SDL_SCANCODE_6: return {0x07, false, '6', '^'};
    case SDL_SCANCODE_7: return {0x08, false, '7', '&'};
    case SDL_SCANCODE_8: return {0x09, false, '8', '*'};
    case SDL_SCANCODE_9: return {0x0A, false, '9', '('};
    case SDL_SCANCODE_0: return {0x0B, false, '0', ')'};
    case SDL_SCANCODE_MINUS: return {0x0C, false, '-', '_'};
    case SDL_SCANCODE_EQUALS: return {0x0D, false, '=', '+'};
    case SDL_SCANCODE_BACKSPACE: return {0x0E, false, 0x08, 0x08};
    // Shift+Tab has no character, so it queues 0 while its scan code still goes out.
    case SDL_SCANCODE_TAB: return {0x0F, false, 0x09, 0};
    case SDL_SCANCODE_Q: return {0x10, false, 'q', 'Q'};
    case SDL_SCANCODE_W: return {0x11, false, 'w', 'W'};
    case SDL_SCANCODE_E: return {0x12, false, 'e', 'E'};
    case SDL_SCANCODE_R: return {0x13, false, 'r', 'R'};
    case SDL_SCANCODE_T: return {0x14, false, 't', 'T'};
    case SDL_SCANCODE_Y: return {0x15, false, 'y', 'Y'};
    case SDL_SCANCODE_U: return {0x16, false, 'u', 'U'};
    case SDL_SCANCODE_I: return {0x17, false, 'i', 'I'};
    case SDL_SCANCODE_O: return {0x18, false, 'o', 'O'};
    case SDL_SCANCODE_P: return {0x19, false, 'p', 'P'};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A, false, '[', '{'};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B, false, ']', '}'};
    case SDL_SCANCODE_RETURN: return {0x1C, false, 0x0D, 0x0D};
    case SDL_SCANCODE_LCTRL: return {0x1D, false, 0, 0};
    case SDL_SCANCODE_A: return {0x1E, false, 'a', 'A'};
    case SDL_SCANCODE_S: return {0x1F, false, 's', 'S'};
    case SDL_SCANCODE_D: return {0x20, false, 'd', 'D'};
    case SDL_SCANCODE_F: return {0x21, false, 'f', 'F'};
    case SDL_SCANCODE_G: return {0x22, false, 'g', 'G'};
    case SDL_SCANCODE_H: return {0x23, false, 'h', 'H'};
    case SDL_SCANCODE_J: return {0x24, false, 'j', 'J'};
    case SDL_SCANCODE_K: return {0x25, false, 'k', 'K'};
    case SDL_SCANCODE_L: return {0x26, false, 'l', 'L'};
    case SDL_SCANCODE_SEMICOLON: return {0x27, false, ';', ':'};
    case SDL_SCANCODE_APOSTROPHE: return {0x28, false, '\'', '"'};
    case SDL_SCANCODE_GRAVE: return {0x29, false, '`', '~'};
    case SDL_SCANCODE_LSHIFT: return {0x2A, false, 0, 0};
    case SDL_SCANCODE_BACKSLASH: return {0x2B, false, '\\', '|'};
    case SDL_SCANCODE_Z: return {0x2C, false, 'z', 'Z'};
    case SDL_SCANCODE_X: return {0x2D, false, 'x', 'X'};
    case SDL_SCANCODE_C: return {0x2E, false, 'c', 'C'};
    case SDL_SCANCODE_V: return {0x2F, false, 'v', 'V'};
    case SDL_SCANCODE_B: return {0x30, false, 'b', 'B'};
    case SDL_SCANCODE_N: return {0x31, false, 'n', 'N'};
    case SDL_SCANCODE_M: return {0x32, false, 'm', 'M'};
    case SDL_SCANCODE_COMMA: return {0x33, false, ',', '<'};
    case SDL_SCANCODE_PERIOD: return {0x34, false, '.', '>'};
    case SDL_SCANCODE_SLASH: return {0x35, false, '/', '?'};
    case SDL_SCANCODE_RSHIFT: return {0x36, false, 0, 0};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37, false, '*', '*'};
    case SDL_SCANCODE_LALT: return {0x38, false, 0, 0};
    case SDL_SCANCODE_SPACE: return {0x39, false, ' ', ' '};
    case SDL_SCANCODE_CAPSLOCK: return {0x3A, false, 0, 0};
    case SDL_SCANCODE_F1: return {0x3B};
    case SDL_SCANCODE_F2: return {0x3C};
    case SDL_SCANCODE_F3: return {0x3D};
    case SDL_SCANCODE_F4: return {0x3E};
    case SDL_SCANCODE_F5: return {0x3F};
    case SDL_SCANCODE_F6: return {0x40};
    case SDL_SCANCODE_F7: return {0x41};
    case SDL_SCANCODE_F8: return {0x42};
    case SDL_SCANCODE_F9: return {0x43};
    case SDL_SCANCODE_F10: return {0x44};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45};
    case SDL_SCANCODE_SCROLLLOCK: return {0x46};
    // The 0 for shifted is never read on the keypad's digit and period keys: characterFor settles
    // them by Num Lock before it comes to the shifted column.
    case SDL_SCANCODE_KP_7: return {0x47, false, '7', 0};
    case SDL_SCANCODE_KP_8: return {0x48, false, '8', 0};
    case SDL_SCANCODE_KP_9: return {0x49, false, '9', 0};
    case SDL_SCANCODE_KP_MINUS: return {0x4A, false, '-', '-'};
    case SDL_SCANCODE_KP_4: return {0x4B, false, '4', 0};
    case SDL_SCANCODE_KP_5: return {0x4C, false, '5', 0};
    case SDL_SCANCODE_KP_6: return {0x4D, false, '6', 0};
    case SDL_SCANCODE_KP_PLUS: return {0x4E, false, '+', '+'};
    case SDL_SCANCODE_KP_1: return {0x4F, false, '1', 0};
    case SDL_SCANCODE_KP_2: return {0x50, false, '2', 0};
    case SDL_SCANCODE_KP_3: return {0x51, false, '3', 0};
    case SDL_SCANCODE_KP_0: return {0x52, false, '0', 0};
    case SDL_SCANCODE_KP_PERIOD: return {0x53, false, '.', 0};
    case SDL_SCANCODE_NONUSBACKSLASH: return {0x56, false, '\\', '|'};
    case SDL_SCANCODE_F11: return {0x57};
    case SDL_SCANCODE_F12: return {0x58};
    // The extended block: the same codes as keypad or modifier keys, after 0xE0.
    case SDL_SCANCODE_KP_ENTER: return {0x1C, true, 0x0D, 0x0D};
    case SDL_SCANCODE_RCTRL: return {0x1D, true};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true, '/', '/'};
    case SDL_SCANCODE_PRINTSCREEN: return {0x37, true};
    case SDL_SCANCODE_RALT: return {0x38, true};
    case SDL_SCANCODE_PAUSE: return {0x46, true};  // as Ctrl+Pause (Break) sends it
    case SDL_SCANCODE_HOME: return {0x47, true};
    case SDL_SCANCODE_UP: return {0x48, true};
    case SDL_SCANCODE_PAGEUP: return {0x49, true};
    case SDL_SCANCODE_LEFT: return {0x4B, true};
    case SDL_SCANCODE_RIGHT: return {0x4D, true};
    case SDL_SCANCODE_END: return {0x4F, true};
    case SDL_SCANCODE_DOWN: return {0x50, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
    case SDL_SCANCODE_INSERT: return {0x52, true};
    case SDL_SCANCODE_DELETE: return {0x53, true};
    case SDL_SCANCODE_LGUI: return {0x5B, true};
    case SDL_SCANCODE_RGUI: return {0x5C, true};
    case SDL_SCANCODE_APPLICATION: return {0x5D, true};
    default: return {};
  }
}

// The range runs from keypad 7 to the keypad period. Minus (0x4A) and plus (0x4E) lie inside it
// but are left out, so that they give their characters whatever Num Lock says. The cursor block
// shares these codes, so the caller has to check `extended` as well.
bool isKeypadDigitKey(uint8_t scan) {
  return scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E;
}

// What the BIOS queues for a key press; 0 for keys that give only an extended code.
uint8_t characterFor(const KeyInfo& k, const Modifiers& m) {
  if (m.alt) return 0;  // Alt combinations queue a scan code with character 0
  if (k.plain == 0) return 0;
  const char c = k.plain;
  // Ctrl is settled before Shift, Caps Lock and Num Lock are looked at, so Ctrl+Shift+A gives the
  // same 1 as Ctrl+A.
  if (m.ctrl) {
    // The plain column holds letters in lower case, so the range test catches them all: 'a'
    // becomes 1 and 'z' becomes 26.
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
    switch (c) {
      case '[': return 0x1B;
      case '\\': return 0x1C;
      case ']': return 0x1D;
      case '-': return 0x1F;
      case 0x0D: return 0x0A;
      case 0x08: return 0x7F;
      case 0x1B: return 0x1B;
      default: return 0;
    }
  }
  if (!k.extended && isKeypadDigitKey(k.scan)) {
    // Num Lock gives digits; Shift inverts it; otherwise these are cursor keys.
    return (m.numLock != m.shift) ? static_cast<uint8_t>(c) : 0;
  }
  // Caps Lock turns Shift round for letters only: with it on, A gives 'A' and Shift+A gives 'a',
  // but the 1 key still gives '1'.
  bool upper = m.shift;
  if (c >= 'a' && c <= 'z' && m.capsLock) upper = !upper;
  return static_cast<uint8_t>(upper ? k.shifted : c);
}

}  // namespace

// The bytes are made for presses and releases alike; the break request and the character only for
// presses.
PcKey translateKey(int sdlScancode, bool pressed, const Modifiers& modifiers) {
  const KeyInfo k = infoFor(sdlScancode);
  PcKey out;
  // A key without an entry returns the untouched PcKey.
  if (k.scan == 0) return out;
  // The release bit is free because the codes written out in the table go no higher than 0x5D. A,
  // 0x1E when pressed, is 0x9E when released.
  const uint8_t code = pressed ? k.scan : static_cast<uint8_t>(k.scan | 0x80);
  // The prefix goes before the release code too: letting go of right Ctrl sends 0xE0 0x9D.
  if (k.extended) {
    out.bytes[0] = 0xE0;
    out.bytes[1] = code;
    out.count = 2;
  } else {
    out.bytes[0] = code;
    out.count = 1;
  }
  if (!pressed) return out;
  if (sdlScancode == SDL_SCANCODE_PAUSE) {
    // With Ctrl held the bytes 0xE0 0x46 stay in place beside the request. The return below skips
    // characterFor, so no character is worked out for this key.
    out.breakRequest = modifiers.ctrl;
    if (!modifiers.ctrl) out.count = 0;  // Pause alone holds the PC; the intro never sees it
    return out;
  }
  out.character = characterFor(k, modifiers);
  return out;
}

// The table has codes for these keys too, and translateKey does not hold them back: F11 would
// reach the PC as 0x57 if it were not caught here first.
WindowKey windowKey(int sc, const Modifiers& m) {
  if (sc == SDL_SCANCODE_F11) return WindowKey::kFullscreen;
  // Enter is the window's only together with Alt; alone it goes to the PC. The function keys here
  // count whatever modifiers are held.
  if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && m.alt)
    return WindowKey::kFullscreen;
  if (sc == SDL_SCANCODE_F12) return WindowKey::kScreenshot;
  if (sc == SDL_SCANCODE_F10) return WindowKey::kRecord;
  return WindowKey::kNone;
}

// Takes no notice of press or release, so the caller must pass on presses only.
bool closesEndScreen(int sc, const Modifiers& m) {
  switch (sc) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    // This key has no entry in the scan code table, so it is named here only to keep it from
    // closing the screen.
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK: return false;
    // Keys that the table does not know still close the screen, since only windowKey is asked:
    // plain Enter closes it, Alt+Enter does not.
    default: return windowKey(sc, m) == WindowKey::kNone;
  }
}

}  // namespace live
