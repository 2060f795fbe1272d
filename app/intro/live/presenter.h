// The window: one picture (320x200 graphics, or the 720x400 text screen) shown at its 4:3
// shape, sharp: the picture is blown up by whole pixels and then fitted smoothly to the
// letterboxed rectangle.
//
// With a graphics card the renderer does both steps (a texture of the picture, a target
// texture at whole-pixel scales, a linear fit), in step with the display's refresh. Without
// one the same two steps are done here (SharpScaler) straight into an image the X server
// shares with us (x11_image.h), or where there is none into SDL's window surface, and only
// the lines that changed are redrawn and sent to the display.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/intro/live/geometry.h"
#include "app/intro/live/x11_image.h"

namespace live {

struct PresenterOptions {
  int scale = 0;  // 0: the largest whole scale within 80% of the desktop
  bool fullscreen = false;
  bool aspect43 = true;
  std::string title = "intro";
};

class Presenter {
 public:
  // Opens the window; nullptr with the reason when there is no display. Without a GPU
  // renderer it says so in one line on standard error and draws in software.
  static std::unique_ptr<Presenter> open(const PresenterOptions& options, std::string* error);
  ~Presenter();

  // The picture to show from the next present on: w x h pixels packed 0xXXRRGGBB. When the
  // caller knows what changed since the last picture of that size, `changed` gives for each
  // row the runs of columns that did (nothing else is looked at), and the pixels may be read
  // where they are at the presents until the next setPicture: they stay as they are until
  // then (the caller's own frame, changed in place). Otherwise the picture is copied and
  // compared here.
  void setPicture(const uint32_t* xrgb, int w, int h, const RowChanges* changed = nullptr);
  // Draws the picture and shows it (waiting for the display's refresh where the renderer
  // does so).
  void present();
  // True when presents are held to the display's refresh by the renderer.
  bool vsync() const { return vsync_; }
  // The display's refresh period in nanoseconds (60 Hz when it cannot be told).
  int64_t refreshPeriodNs() const { return refreshNs_; }

  void toggleFullscreen();
  // The window changed size or was uncovered: the next present redraws everything, for the
  // size the window has then.
  void invalidate() {
    dirty_ = true;
    windowSizeKnown_ = false;
  }
  bool dirty() const { return dirty_; }
  const std::string& rendererName() const { return rendererName_; }
  SDL_Window* sdlWindow() const { return window_; }

 private:
  Presenter() = default;
  void presentWithRenderer();
  void presentInSoftware();
  bool ensurePrescaled(Size output);
  // The part of an output of SDL's size that the window shows (asked of the display once after
  // each change).
  Size visibleSize(Size output);

  SDL_Window* window_ = nullptr;
  bool aspect43_ = true;
  bool vsync_ = false;
  bool dirty_ = true;
  bool fullscreen_ = false;
  int64_t refreshNs_ = 16666667;
  std::string rendererName_;
  Size sourceSize_;
  Size windowSize_;
  bool windowSizeKnown_ = false;

  // With a renderer.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;     // the picture, pixel for pixel
  SDL_Texture* prescaled_ = nullptr;  // the picture at whole-pixel scales
  Size prescaledSize_;

  // Without: the picture, the source lines changed since the last present, the scaler, and
  // the image it draws into (nullptr: SDL's window surface).
  std::unique_ptr<X11Image> image_;
  const uint32_t* picture_ = nullptr;    // the caller's pixels, or copy_
  std::vector<uint32_t> copy_;           // a picture given without its changes
  std::vector<RowChanges> changedRows_;  // changed columns of each source row
  bool allChanged_ = true;
  SharpScaler scaler_;
  std::vector<uint32_t> converted_;  // for a surface that is not 32-bit XRGB
};

}  // namespace live
