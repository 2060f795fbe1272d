#include "app/intro/live/x11_image.h"

#if defined(LIVE_HAVE_XSHM) && defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>

namespace live {
namespace {

// Xlib reports a failed request to one handler for the whole process, after the fact; a
// server that cannot reach our memory (a display on another machine) refuses the attach that
// way. The handler is ours only around the attach and its round trip.
bool attachRefused = false;
int noteRefusal(Display*, XErrorEvent*) {
  attachRefused = true;
  return 0;
}

}  // namespace

struct X11Image::State {
  Display* display = nullptr;  // a connection of our own: only our completions arrive on it
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int completion = 0;  // the event type of "the server has read the image"
  XShmSegmentInfo shm{};
  XImage* image = nullptr;

  ~State() {
    if (gc) XFreeGC(display, gc);
    if (display) XCloseDisplay(display);
  }
};

std::unique_ptr<X11Image> X11Image::open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  auto s = std::make_unique<State>();
  s->display = XOpenDisplay(DisplayString(info.info.x11.display));
  if (!s->display || !XShmQueryExtension(s->display)) return nullptr;
  s->window = info.info.x11.window;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(s->display, s->window, &a) || !a.visual) return nullptr;
  // The scaler's pixels as they are: 0x00RRGGBB in 32 bits, in the processor's byte order
  // (the window's visual is SDL's choice; a virtual server's default is DirectColor, whose
  // pixels SDL's own surface sends just as they are too).
  if ((a.visual->c_class != TrueColor && a.visual->c_class != DirectColor) ||
      a.visual->red_mask != 0xFF0000u || a.visual->green_mask != 0x00FF00u ||
      a.visual->blue_mask != 0x0000FFu)
    return nullptr;
  s->visual = a.visual;
  s->depth = a.depth;
  s->gc = XCreateGC(s->display, s->window, 0, nullptr);
  s->completion = XShmGetEventBase(s->display) + ShmCompletion;
  std::unique_ptr<X11Image> image(new X11Image(std::move(s)));
  // One attach now tells whether the server can read our memory at all.
  if (!image->resize({std::max(1, a.width), std::max(1, a.height)})) return nullptr;
  return image;
}

X11Image::X11Image(std::unique_ptr<State> state) : s_(std::move(state)) {}

X11Image::~X11Image() {
  waitForServer();
  release();
}

void X11Image::release() {
  if (!s_->image) return;
  XShmDetach(s_->display, &s_->shm);
  s_->image->data = nullptr;  // not Xlib's to free
  XDestroyImage(s_->image);
  s_->image = nullptr;
  shmdt(s_->shm.shmaddr);
  XFlush(s_->display);
  size_ = {};
  pitch_ = 0;
}

bool X11Image::resize(Size size) {
  if (size == size_ && s_->image) return true;
  waitForServer();
  release();
  if (size.w <= 0 || size.h <= 0) return false;
  XImage* image = XShmCreateImage(s_->display, s_->visual, s_->depth, ZPixmap, nullptr, &s_->shm,
                                  size.w, size.h);
  if (!image) return false;
  const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if (image->bits_per_pixel != 32 || image->byte_order != native) {
    XDestroyImage(image);
    return false;
  }
  s_->shm.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * size.h, IPC_CREAT | 0600);
  if (s_->shm.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  void* memory = shmat(s_->shm.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(s_->shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return false;
  }
  s_->shm.shmaddr = image->data = static_cast<char*>(memory);
  s_->shm.readOnly = False;
  attachRefused = false;
  XErrorHandler before = XSetErrorHandler(noteRefusal);
  const bool attached = XShmAttach(s_->display, &s_->shm) && (XSync(s_->display, False), true);
  XSetErrorHandler(before);
  // Gone as soon as both sides let go of it, however the program ends.
  shmctl(s_->shm.shmid, IPC_RMID, nullptr);
  if (!attached || attachRefused) {
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(memory);
    return false;
  }
  s_->image = image;
  size_ = size;
  pitch_ = image->bytes_per_line / 4;
  return true;
}

void X11Image::waitForServer() {
  if (!inFlight_) return;
  // The completion of the last update has come in by now unless the server is slow: one read
  // of the socket finds it (XNextEvent would ask the socket first whether there is anything
  // to read, a second system call at every present). Only a slow server is waited for.
  XEvent e;
  if (XCheckTypedEvent(s_->display, s_->completion, &e)) {
    inFlight_ = false;
    return;
  }
  while (inFlight_) {
    XNextEvent(s_->display, &e);
    if (e.type == s_->completion) inFlight_ = false;
  }
}

uint32_t* X11Image::pixels() {
  if (!s_->image) return nullptr;
  waitForServer();
  return reinterpret_cast<uint32_t*>(s_->image->data);
}

void X11Image::send(const Rect* rects, int count) {
  if (!s_->image || count <= 0) return;
  waitForServer();
  for (int i = 0; i < count; ++i) {
    const Rect& r = rects[i];
    // Only the last says when it is done: the server handles them in order.
    XShmPutImage(s_->display, s_->window, s_->gc, s_->image, r.x, r.y, r.x, r.y, r.w, r.h,
                 i + 1 == count ? True : False);
  }
  XFlush(s_->display);
  inFlight_ = true;
}

}  // namespace live

#else

namespace live {

struct X11Image::State {};
std::unique_ptr<X11Image> X11Image::open(SDL_Window*) { return nullptr; }
X11Image::X11Image(std::unique_ptr<State> state) : s_(std::move(state)) {}
X11Image::~X11Image() = default;
void X11Image::release() {}
bool X11Image::resize(Size) { return false; }
void X11Image::waitForServer() {}
uint32_t* X11Image::pixels() { return nullptr; }
void X11Image::send(const Rect*, int) {}

}  // namespace live

#endif
