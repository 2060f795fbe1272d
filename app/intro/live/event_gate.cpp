/*
 * Takes the window's X connection once at construction, then at each query runs its tests in turn
 * until one calls for a pump.
 */
#include "app/intro/live/event_gate.h"

#if defined(LIVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#include <poll.h>
#endif

namespace live {

EventGate::EventGate(SDL_Window* window) {
#if defined(LIVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo checks this version and fails if it is unset.
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    display_ = info.info.x11.display;
    socket_ = ConnectionNumber(info.info.x11.display);
  }
#else
  (void)window;
#endif
}

bool EventGate::due(int64_t nowNs) {
  bool due =
      !display_ || nowNs - lastPump_ >= kLongestNs || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
#if defined(LIVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
  if (!due) {
    // Events Xlib has read already (with a reply SDL waited for), or bytes on the socket.
    pollfd p{socket_, POLLIN, 0};
    // The zero timeout keeps poll from waiting; its error result, -1, counts as due too.
    due = XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0 || poll(&p, 1, 0) != 0;
  }
#endif
  // Only a yes restarts the 100 ms, so repeated refusals cannot postpone the forced pump.
  if (due) lastPump_ = nowNs;
  return due;
}

}  // namespace live
