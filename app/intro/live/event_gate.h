// Whether the window's events are worth SDL's look. SDL_PumpEvents costs several reads of the
// X server's socket even when nothing has come, tens of microseconds at each of the show's
// wakes; one look at the socket (and at what Xlib or SDL already hold) tells the same. SDL is
// still let look now and then for its own timed work (focus changes it holds back, the screen
// saver kept off), and always where the window is not on X.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace live {

class EventGate {
 public:
  explicit EventGate(SDL_Window* window);
  // True when the events are to be pumped at `nowNs` (a steady clock); the caller then does.
  bool due(int64_t nowNs);

 private:
  static constexpr int64_t kLongestNs = 100'000'000;
  void* display_ = nullptr;  // SDL's X connection (a Display*); null: always due
  int socket_ = -1;
  int64_t lastPump_ = 0;
};

}  // namespace live
