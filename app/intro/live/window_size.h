// The size a window really has on the display. SDL takes a window to be as large as the
// desktop as soon as it is asked for fullscreen, but on an X display with no window manager
// nothing makes it so: the window stays as it was, and a picture fitted to SDL's size shows
// only its middle. The X server knows.
#pragma once

#include <SDL.h>

#include "app/intro/live/geometry.h"

namespace live {

// In pixels; SDL's own idea where it cannot be asked of the display (no X, or not built for it).
Size realWindowSize(SDL_Window* window);

}  // namespace live
