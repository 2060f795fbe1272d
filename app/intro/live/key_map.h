// SDL key events as the PC's keyboard would report them: set-1 scan codes at the controller's
// data port (make on press, make | 0x80 on release, 0xE0 before the keys of the extended
// block) and the character that the BIOS keyboard handler would queue, from the US layout by
// key position, with Shift, Ctrl, Caps Lock and Num Lock as it applies them.
#pragma once

#include <cstdint>

#include "vpcrun/show_pacer.h"

namespace live {

using vpcrun::PcKey;

// Modifier state, independent of SDL's bit layout.
struct Modifiers {
  bool shift = false, ctrl = false, alt = false, capsLock = false, numLock = false;
};

// `sdlScancode` is an SDL_Scancode (USB HID usage). Key repeats are presses, as the
// keyboard's typematic repeat sends the make code again.
PcKey translateKey(int sdlScancode, bool pressed, const Modifiers& modifiers);

// The window's own keys, which never reach the PC: Alt+Enter and F11 toggle fullscreen, F12
// takes a screenshot, F10 starts and ends a recording.
enum class WindowKey { kNone, kFullscreen, kScreenshot, kRecord };
WindowKey windowKey(int sdlScancode, const Modifiers& modifiers);

// Whether a press closes the end screen ("any key"): not a modifier or lock key alone (Shift,
// Ctrl, Alt, AltGr, the logo keys, Caps, Num and Scroll Lock: the first half of a shortcut
// such as Alt+Enter), nor one of the window's own keys.
bool closesEndScreen(int sdlScancode, const Modifiers& modifiers);

}  // namespace live
