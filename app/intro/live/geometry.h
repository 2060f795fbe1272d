// Where the picture goes in the window: its shape (4:3, each of the 200 lines 20% taller than
// a pixel is wide, or square pixels), the window's first size, the letterboxed rectangle, and
// the integer pre-scale that keeps the pixels sharp before the smooth fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace live {

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The shown shape of the 320x200 picture in units of one scale step: 320x240 (4:3) or 320x200.
Size pictureUnit(bool aspect43);

// The largest integer scale whose window fits within 80% of the desktop in both directions;
// at least 1.
int initialScale(Size desktop, bool aspect43);

// The largest rectangle of the picture's shape inside the window, centred (letterboxed).
Rect fitPicture(Size window, bool aspect43);

// Integer factors that blow a source up to cover the output rectangle, so that the smooth fit
// after it only shrinks and blurs at most one line of pixels per source pixel edge.
Size prescaleFactors(Size source, Size output);

// The same two steps on the processor, for a renderer without a graphics card and for
// screenshots: each output pixel is the linear blend, at its centre, of the picture blown up
// by prescaleFactors, so at most two source pixels meet in it along each axis and every
// other output pixel is an exact copy. Pixels are packed 0xXXRRGGBB.
struct Span {
  int first = 0, end = 0;  // [first, end); empty when first == end
};

// The columns of one picture row that changed: a few runs, in order. Runs closer than a few
// pixels are joined, and when there would be too many the nearest two are.
struct RowChanges {
  static constexpr int kMaxRuns = 8;
  static constexpr int kJoinGap = 8;
  int count = 0;
  Span runs[kMaxRuns];
  bool empty() const { return count == 0; }
  void clear() { count = 0; }
  void add(Span run);
};

class SharpScaler {
 public:
  struct Area {
    int x, y, w, h;
  };

  void configure(Size source, Size output);
  Size source() const { return source_; }
  Size output() const { return output_; }
  // `pitch` in pixels between the output's rows.
  void scale(const uint32_t* picture, uint32_t* out, int pitch) {
    scaleChanged(picture, nullptr, out, pitch, nullptr);
  }
  // Only the output pixels that show a changed source pixel: `changed` holds, for each source
  // row, the runs of its columns that changed (nullptr: everything). The output areas
  // written are added to `written`.
  void scaleChanged(const uint32_t* picture, const RowChanges* changed, uint32_t* out, int pitch,
                    std::vector<Area>* written);

 private:
  struct Tap {
    int first;   // source index
    uint32_t w;  // weight of first + 1, 0..256
  };
  static std::vector<Tap> taps(int source, int output, int factor);
  // For each source index, the output indices that show it.
  static std::vector<Span> reach(const std::vector<Tap>& taps, int source);

  Size source_, output_;
  int wholeX_ = 0;  // the across factor when it is a whole number, else 0
  std::vector<Tap> xs_, ys_;
  std::vector<Span> reachX_;
  std::vector<size_t> open_, nextOpen_;
  std::vector<uint32_t> mixed_;  // one row of two source rows blended
};

}  // namespace live
