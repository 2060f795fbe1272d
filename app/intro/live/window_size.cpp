/*
 * Takes SDL's pixel size first, then prefers the X server's answer when the window is on X11 and
 * both sides are positive.
 */
#include "app/intro/live/window_size.h"

#include <SDL_syswm.h>

namespace live {

Size realWindowSize(SDL_Window* window) {
  Size sdl;
  SDL_GetWindowSizeInPixels(window, &sdl.w, &sdl.h);
#if defined(LIVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL checks this version before filling the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) && a.width > 0 &&
        a.height > 0)
      return {a.width, a.height};
  }
#endif
  return sdl;
}

}  // namespace live
