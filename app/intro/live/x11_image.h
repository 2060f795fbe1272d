// The software path's picture in memory the X server shares with us, sent without a round
// trip. SDL's own window surface waits for the server to finish each update (a full round
// trip, and a sleep and a wake of the show's thread, at every refresh) so that it may draw
// into the same memory again at once. Here the server says when it has read an update, in an
// event on a connection of our own, and the wait for it comes only at the next present, by
// which time it has long arrived.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "app/intro/live/geometry.h"

namespace live {

class X11Image {
 public:
  // The image for `window`, nullptr where it cannot be had: no X display, a server that
  // cannot share memory with us (another machine), a visual other than 32-bit XRGB, or a
  // build without X.
  static std::unique_ptr<X11Image> open(SDL_Window* window);
  ~X11Image();
  X11Image(const X11Image&) = delete;
  X11Image& operator=(const X11Image&) = delete;

  // Makes the image `size` (its content is then undefined); false when the memory cannot be
  // had, and then there is no image until a resize that works.
  bool resize(Size size);
  Size size() const { return size_; }

  // The pixels to draw into (0x00RRGGBB, `pitch` pixels a row), once the server has read the
  // last update.
  uint32_t* pixels();
  int pitch() const { return pitch_; }
  // Shows these parts of the image in the window; the call does not wait for the server.
  void send(const Rect* rects, int count);

 private:
  struct State;
  explicit X11Image(std::unique_ptr<State> state);
  void release();
  void waitForServer();

  std::unique_ptr<State> s_;
  Size size_;
  int pitch_ = 0;
  bool inFlight_ = false;
};

}  // namespace live
