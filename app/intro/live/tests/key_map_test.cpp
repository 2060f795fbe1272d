/*
 * Checks how SDL scan codes become the bytes and characters of a PC keyboard, and how keys are
 * sorted into window shortcuts and keys that close the end screen. Small helpers build the
 * modifier states that the table rows hand to translateKey, windowKey and closesEndScreen. Each
 * row passes its whole modifier state along with the key instead of pressing Shift or Ctrl first,
 * so a row can be read without the ones before it.
 */
#include "app/intro/live/key_map.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace live {
namespace {

// One key event and what it must give. A release has the press's code with bit 7 set (0x01 becomes
// 0x81), a key with the 0xE0 prefix gives two bytes, and an empty list means nothing is sent. A
// character of 0 means none is queued.
struct Case {
  const char* name;
  int scancode;
  bool pressed;
  Modifiers mods;
  std::vector<uint8_t> bytes;
  uint8_t character;
};

Modifiers shift() {
  Modifiers m;
  m.shift = true;
  return m;
}
Modifiers ctrl() {
  Modifiers m;
  m.ctrl = true;
  return m;
}
Modifiers alt() {
  Modifiers m;
  m.alt = true;
  return m;
}
Modifiers caps() {
  Modifiers m;
  m.capsLock = true;
  return m;
}
// Shift undoes Caps Lock for letters, so the A key must give a small 'a' here.
Modifiers capsShift() {
  Modifiers m = caps();
  m.shift = true;
  return m;
}
Modifiers numLock() {
  Modifiers m;
  m.numLock = true;
  return m;
}

// The Ctrl rows for C and [ expect the low five bits of the character: 0x43 gives 0x03, 0x5B gives
// 0x1B. Num Lock changes a keypad key's character but not its scan code: keypad 8 sends 0x48
// either way.
TEST(KeyMap, ScanCodesAndCharactersAsTheBiosGivesThem) {
  const Case cases[] = {
      {"Esc press", SDL_SCANCODE_ESCAPE, true, {}, {0x01}, 0x1B},
      {"Esc release", SDL_SCANCODE_ESCAPE, false, {}, {0x81}, 0},
      {"a", SDL_SCANCODE_A, true, {}, {0x1E}, 'a'},
      {"Shift+a", SDL_SCANCODE_A, true, shift(), {0x1E}, 'A'},
      {"Caps a", SDL_SCANCODE_A, true, caps(), {0x1E}, 'A'},
      {"Caps+Shift a", SDL_SCANCODE_A, true, capsShift(), {0x1E}, 'a'},
      {"Caps 1 is not shifted", SDL_SCANCODE_1, true, caps(), {0x02}, '1'},
      {"Shift+1", SDL_SCANCODE_1, true, shift(), {0x02}, '!'},
      {"Ctrl+C", SDL_SCANCODE_C, true, ctrl(), {0x2E}, 0x03},
      {"Ctrl+[", SDL_SCANCODE_LEFTBRACKET, true, ctrl(), {0x1A}, 0x1B},
      {"Alt+x queues no character", SDL_SCANCODE_X, true, alt(), {0x2D}, 0},
      {"Enter", SDL_SCANCODE_RETURN, true, {}, {0x1C}, 0x0D},
      {"Ctrl+Enter", SDL_SCANCODE_RETURN, true, ctrl(), {0x1C}, 0x0A},
      {"Backspace", SDL_SCANCODE_BACKSPACE, true, {}, {0x0E}, 0x08},
      {"Shift+Tab", SDL_SCANCODE_TAB, true, shift(), {0x0F}, 0},
      {"Space release", SDL_SCANCODE_SPACE, false, {}, {0xB9}, 0},
      {"F1", SDL_SCANCODE_F1, true, {}, {0x3B}, 0},
      {"Left Shift", SDL_SCANCODE_LSHIFT, true, {}, {0x2A}, 0},
      {"Right Ctrl", SDL_SCANCODE_RCTRL, true, {}, {0xE0, 0x1D}, 0},
      {"Up", SDL_SCANCODE_UP, true, {}, {0xE0, 0x48}, 0},
      {"Up release", SDL_SCANCODE_UP, false, {}, {0xE0, 0xC8}, 0},
      {"Keypad 8 without Num Lock", SDL_SCANCODE_KP_8, true, {}, {0x48}, 0},
      {"Keypad 8 with Num Lock", SDL_SCANCODE_KP_8, true, numLock(), {0x48}, '8'},
      {"Keypad Enter", SDL_SCANCODE_KP_ENTER, true, {}, {0xE0, 0x1C}, 0x0D},
      {"Keypad /", SDL_SCANCODE_KP_DIVIDE, true, {}, {0xE0, 0x35}, '/'},
      {"a key the PC lacks", SDL_SCANCODE_F13, true, {}, {}, 0},
  };
  for (const Case& c : cases) {
    const PcKey k = translateKey(c.scancode, c.pressed, c.mods);
    // Only the first count bytes belong to the key, so the vector is cut there; comparing it whole
    // also catches a missing or extra byte.
    EXPECT_EQ(std::vector<uint8_t>(k.bytes, k.bytes + k.count), c.bytes) << c.name;
    EXPECT_EQ(k.character, c.character) << c.name;
    // Holds for Ctrl+C too: it is the plain character 0x03, not a break.
    EXPECT_FALSE(k.breakRequest) << c.name;
  }
}

TEST(KeyMap, CtrlPauseIsABreakRequestAndPauseAloneNothing) {
  const PcKey brk = translateKey(SDL_SCANCODE_PAUSE, true, ctrl());
  EXPECT_TRUE(brk.breakRequest);
  EXPECT_EQ(brk.character, 0);
  const PcKey pause = translateKey(SDL_SCANCODE_PAUSE, true, {});
  EXPECT_FALSE(pause.breakRequest);
  EXPECT_EQ(pause.count, 0);
}

// Alt+Enter on the end screen: Alt goes down first, and neither it nor the Enter that makes
// the shortcut is "a key" that closes the screen.
TEST(KeyMap, WindowKeysAndModifiersAloneDoNotCloseTheEndScreen) {
  // The two answers are tested apart because neither follows from the other: Alt alone is no
  // window key, yet it must not close the screen.
  const struct {
    const char* name;
    int scancode;
    Modifiers mods;
    WindowKey window;
    bool closes;
  } cases[] = {
      {"Alt", SDL_SCANCODE_LALT, alt(), WindowKey::kNone, false},
      {"AltGr", SDL_SCANCODE_RALT, alt(), WindowKey::kNone, false},
      {"Alt+Enter", SDL_SCANCODE_RETURN, alt(), WindowKey::kFullscreen, false},
      {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, alt(), WindowKey::kFullscreen, false},
      {"F11", SDL_SCANCODE_F11, {}, WindowKey::kFullscreen, false},
      {"F12", SDL_SCANCODE_F12, {}, WindowKey::kScreenshot, false},
      {"F10", SDL_SCANCODE_F10, {}, WindowKey::kRecord, false},
      {"Shift", SDL_SCANCODE_RSHIFT, shift(), WindowKey::kNone, false},
      {"Ctrl", SDL_SCANCODE_LCTRL, ctrl(), WindowKey::kNone, false},
      {"logo key", SDL_SCANCODE_LGUI, {}, WindowKey::kNone, false},
      {"Caps Lock", SDL_SCANCODE_CAPSLOCK, caps(), WindowKey::kNone, false},
      {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, numLock(), WindowKey::kNone, false},
      {"Enter", SDL_SCANCODE_RETURN, {}, WindowKey::kNone, true},
      {"space", SDL_SCANCODE_SPACE, {}, WindowKey::kNone, true},
      {"Shift+A", SDL_SCANCODE_A, shift(), WindowKey::kNone, true},
      {"Esc", SDL_SCANCODE_ESCAPE, {}, WindowKey::kNone, true},
      {"Ctrl+C", SDL_SCANCODE_C, ctrl(), WindowKey::kNone, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowKey(c.scancode, c.mods), c.window) << c.name;
    EXPECT_EQ(closesEndScreen(c.scancode, c.mods), c.closes) << c.name;
  }
}

}  // namespace
}  // namespace live
