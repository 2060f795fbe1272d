#include "app/intro/live/presenter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/intro/live/window_size.h"
#include "app/intro/report.h"
#include "hostio/quiet_stderr.h"

namespace live {
namespace {

// The name of the OpenGL implementation behind a renderer, to see Mesa's processor-only
// drivers, which SDL counts as accelerated.
std::string glRendererName() {
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return {};
  const unsigned char* s = getString(0x1F01);  // GL_RENDERER
  return s ? reinterpret_cast<const char*>(s) : "";
}

bool isSoftwareGl(const std::string& name) {
  for (const char* word : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

// A GPU renderer, or nullptr with the reason.
SDL_Renderer* gpuRenderer(SDL_Window* window, std::string* why) {
  SDL_Renderer* r =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!r) {
    *why = SDL_GetError();
    return nullptr;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(r, &info);
  const std::string name = info.name ? info.name : "";
  if (name.rfind("opengl", 0) == 0) {
    const std::string gl = glRendererName();
    if (isSoftwareGl(gl)) *why = "OpenGL here is " + gl + ", which runs on the processor";
  }
  if (!(info.flags & SDL_RENDERER_TARGETTEXTURE)) *why = name + " cannot draw into textures";
  if ((info.flags & SDL_RENDERER_SOFTWARE) || name == "software")
    *why = "only SDL's software renderer";
  if (!why->empty()) {
    SDL_DestroyRenderer(r);
    return nullptr;
  }
  return r;
}

}  // namespace

std::unique_ptr<Presenter> Presenter::open(const PresenterOptions& options, std::string* error) {
  bool started = false;
  {
    // The video drivers SDL tries say why they cannot start on standard error (Wayland's
    // "XDG_RUNTIME_DIR is invalid or not set"); the user gets our line instead.
    const hostio::QuietStderr quiet;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!started) {
    *error = SDL_GetError();
    return nullptr;
  }
  // With no display SDL may settle for a driver that shows nothing; that is no window.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver ? driver : "";
  if (!SDL_getenv("SDL_VIDEODRIVER") &&
      (name == "offscreen" || name == "dummy" || name == "evdev")) {
    *error = "SDL found no display, only its \"" + name + "\" video driver";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<Presenter> p(new Presenter());
  p->aspect43_ = options.aspect43;

  SDL_DisplayMode desktop{};
  Size desk{1024, 768};
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
    desk = {desktop.w, desktop.h};
  if (desktop.refresh_rate > 0) p->refreshNs_ = 1000000000LL / desktop.refresh_rate;
  const int scale = options.scale > 0 ? options.scale : initialScale(desk, options.aspect43);
  const Size unit = pictureUnit(options.aspect43);
  if (options.scale > 0 && !options.fullscreen &&
      (unit.w * scale > desk.w || unit.h * scale > desk.h))
    app::kIntroReport.warn(
        hostio::printed("--scale %d makes a %dx%d window, larger than the %dx%d desktop; the "
                        "window manager may cut it or shrink it",
                        scale, unit.w * scale, unit.h * scale, desk.w, desk.h));

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  p->fullscreen_ = options.fullscreen;
  p->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, unit.w * scale, unit.h * scale, flags);
  if (!p->window_) {
    *error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(p->window_, unit.w / 2, unit.h / 2);

  std::string why;
#ifdef __linux__
  // Without a graphics device OpenGL could only be Mesa on the processor; not loading it at
  // all saves a good part of a second of start-up. SDL_RENDER_DRIVER still has the last word.
  std::error_code ec;
  if (!SDL_getenv("SDL_RENDER_DRIVER") && !std::filesystem::exists("/dev/dri", ec) &&
      !std::filesystem::exists("/dev/nvidiactl", ec))
    why = "no graphics device under /dev/dri";
  else
#endif
    p->renderer_ = gpuRenderer(p->window_, &why);
  if (p->renderer_) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(p->renderer_, &info);
    p->rendererName_ = info.name ? info.name : "?";
    p->vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  } else {
    app::kIntroReport.warn("no GPU renderer (" + why + "); drawing in software");
    p->image_ = X11Image::open(p->window_);
    if (p->image_) {
      p->rendererName_ = "software (X shared memory)";
    } else {
      // The window's own surface, straight to the display (not through OpenGL again).
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (!SDL_GetWindowSurface(p->window_)) {
        *error = std::string("cannot draw in the window: ") + SDL_GetError();
        return nullptr;
      }
      p->rendererName_ = "software";
    }
  }
  // The first picture, until the show draws: black.
  std::vector<uint32_t> black(320 * 200, 0xFF000000u);
  p->setPicture(black.data(), 320, 200);
  return p;
}

Presenter::~Presenter() {
  image_.reset();  // before the window it shows in
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Presenter::setPicture(const uint32_t* xrgb, int w, int h, const RowChanges* changed) {
  const bool resized = sourceSize_ != Size{w, h};
  sourceSize_ = {w, h};
  if (!renderer_) {
    const size_t n = static_cast<size_t>(w) * h;
    if (changed && !resized && picture_) {
      // The caller's own pixels, changed in place: read where they are, not copied (a copy
      // is one more set of lines to fetch from memory at each frame).
      picture_ = xrgb;
      for (int y = 0; y < h; ++y)
        for (int r = 0; r < changed[y].count; ++r) changedRows_[y].add(changed[y].runs[r]);
      return;
    }
    // The copy is what was shown only while the picture was read from it.
    if (resized || copy_.size() != n || picture_ != copy_.data()) {
      copy_.assign(xrgb, xrgb + n);
      picture_ = copy_.data();
      changedRows_.assign(h, RowChanges{});
      allChanged_ = true;
      return;
    }
    for (int y = 0; y < h; ++y) {
      uint32_t* row = &copy_[static_cast<size_t>(y) * w];
      const uint32_t* in = xrgb + static_cast<size_t>(y) * w;
      if (changed) {
        for (int r = 0; r < changed[y].count; ++r) {
          const Span s = changed[y].runs[r];
          std::memcpy(row + s.first, in + s.first, static_cast<size_t>(s.end - s.first) * 4);
          changedRows_[y].add(s);
        }
        continue;
      }
      if (std::memcmp(row, in, static_cast<size_t>(w) * 4) == 0) continue;
      int first = 0, end = w;
      while (row[first] == in[first]) ++first;
      while (row[end - 1] == in[end - 1]) --end;
      std::memcpy(row + first, in + first, static_cast<size_t>(end - first) * 4);
      changedRows_[y].add({first, end});
    }
    return;
  }
  if (resized && source_) {
    SDL_DestroyTexture(source_);
    source_ = nullptr;
    prescaledSize_ = {};
  }
  const bool fresh = !source_;
  if (fresh) {
    source_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!source_) return;
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
  }
  // Only the band of rows that changed goes to the graphics card.
  int first = 0, end = h;
  if (changed && !fresh) {
    while (first < h && changed[first].empty()) ++first;
    while (end > first && changed[end - 1].empty()) --end;
    if (first == end) return;
  }
  const SDL_Rect band{0, first, w, end - first};
  SDL_UpdateTexture(source_, &band, xrgb + static_cast<size_t>(first) * w, w * 4);
}

bool Presenter::ensurePrescaled(Size output) {
  const Size k = prescaleFactors(sourceSize_, output);
  const Size want{sourceSize_.w * k.w, sourceSize_.h * k.h};
  if (want == output) {  // a whole-number fit needs no second step
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = nullptr;
    prescaledSize_ = want;
    return true;
  }
  if (prescaled_ && prescaledSize_ == want) return true;
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_TARGET,
                                 want.w, want.h);
  prescaledSize_ = want;
  if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
  return prescaled_ != nullptr;
}

void Presenter::presentWithRenderer() {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  // Drawn for the size the window has: SDL's output may be larger (see window_size.h), and
  // OpenGL's origin is the bottom left of the window as it is, so the part that shows is the
  // bottom of SDL's larger output.
  const Size shown = visibleSize({ow, oh});
  Rect r = fitPicture(shown, aspect43_);
  if (rendererName_.rfind("opengl", 0) == 0) r.y += oh - shown.h;
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (r.w > 0 && source_) {
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    if (ensurePrescaled({r.w, r.h}) && prescaled_) {
      SDL_SetRenderTarget(renderer_, prescaled_);
      SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, prescaled_, nullptr, &dst);
    } else {
      SDL_RenderCopy(renderer_, source_, nullptr, &dst);
    }
  }
  SDL_RenderPresent(renderer_);
}

void Presenter::presentInSoftware() {
  // Where the scaler draws: the shared image, as large as the window, or SDL's surface, of
  // SDL's size, of which the window shows the top left.
  SDL_Surface* s = nullptr;
  uint32_t* pixels = nullptr;
  int pitch = 0;  // pixels
  Size shown;
  bool fresh = false;  // the image is new: none of it has been drawn
  if (image_) {
    shown = visibleSize({1 << 30, 1 << 30});
    fresh = image_->size() != shown;
    if (!image_->resize(shown)) return;
    pixels = image_->pixels();
    pitch = image_->pitch();
  } else {
    s = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (!s) return;
    shown = visibleSize({s->w, s->h});
  }
  const Rect r = fitPicture(shown, aspect43_);
  if (r.w <= 0) return;
  const bool full = fresh || dirty_ || allChanged_ || scaler_.output() != Size{r.w, r.h} ||
                    scaler_.source() != sourceSize_;
  scaler_.configure(sourceSize_, {r.w, r.h});
  const bool direct = image_ || (s->format->BytesPerPixel == 4 && s->format->Rmask == 0xFF0000u &&
                                 s->format->Gmask == 0x00FF00u && s->format->Bmask == 0x0000FFu);
  std::vector<SharpScaler::Area> areas;
  if (s) {
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    if (full) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    pixels = static_cast<uint32_t*>(s->pixels);
    pitch = s->pitch / 4;
  } else if (full) {
    for (int y = 0; y < shown.h; ++y)
      std::fill_n(pixels + static_cast<size_t>(y) * pitch, shown.w, 0xFF000000u);
  }
  if (direct) {
    uint32_t* origin = pixels + static_cast<size_t>(r.y) * pitch + r.x;
    scaler_.scaleChanged(picture_, full ? nullptr : changedRows_.data(), origin, pitch, &areas);
  } else {
    converted_.resize(static_cast<size_t>(r.w) * r.h);
    scaler_.scaleChanged(picture_, full ? nullptr : changedRows_.data(), converted_.data(), r.w,
                         &areas);
    for (const SharpScaler::Area& a : areas)
      SDL_ConvertPixels(
          a.w, a.h, SDL_PIXELFORMAT_XRGB8888, &converted_[static_cast<size_t>(a.y) * r.w + a.x],
          r.w * 4, s->format->format,
          static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(r.y + a.y) * s->pitch +
              (r.x + a.x) * s->format->BytesPerPixel,
          s->pitch);
  }
  if (s && SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  for (RowChanges& c : changedRows_) c.clear();
  allChanged_ = false;
  std::vector<Rect> rects;
  if (full) rects.push_back({0, 0, shown.w, shown.h});
  else
    for (const SharpScaler::Area& a : areas) rects.push_back({r.x + a.x, r.y + a.y, a.w, a.h});
  if (image_) {
    image_->send(rects.data(), static_cast<int>(rects.size()));
  } else if (full) {
    SDL_UpdateWindowSurface(window_);
  } else if (!rects.empty()) {
    std::vector<SDL_Rect> sdlRects;
    for (const Rect& a : rects) sdlRects.push_back({a.x, a.y, a.w, a.h});
    SDL_UpdateWindowSurfaceRects(window_, sdlRects.data(), static_cast<int>(sdlRects.size()));
  }
}

void Presenter::present() {
  if (renderer_) presentWithRenderer();
  else presentInSoftware();
  dirty_ = false;
}

void Presenter::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  invalidate();
}

Size Presenter::visibleSize(Size output) {
  if (!windowSizeKnown_) {
    windowSize_ = realWindowSize(window_);
    windowSizeKnown_ = true;
  }
  return {std::min(output.w, windowSize_.w), std::min(output.h, windowSize_.h)};
}

}  // namespace live
