// What a new frame of the 320x200 screen changes in the picture the window shows: only the
// pixels that differ from the frame shown before are converted to colours and handed on, so
// that a present of a frame where a few flakes moved costs a few rows, not the whole picture.
#pragma once

#include <cstdint>
#include <vector>

#include "app/intro/live/geometry.h"

namespace live {

// The 320x200 frame the window shows: its palette indices, its colours and its pixels.
class ShownFrame {
 public:
  static constexpr int kWidth = 320, kHeight = 200;

  // Takes the next frame (palette indices and their 0xFFRRGGBB colours). Returns true when
  // every pixel was converted (the first frame, after forget(), or when any colour changed);
  // otherwise changes() holds, for each row, the runs of columns that did.
  bool take(const uint8_t* indices, const uint32_t* colours);
  // Something else was shown in between: the next frame is converted whole.
  void forget() { valid_ = false; }

  const uint32_t* pixels() const { return pixels_.data(); }
  const RowChanges* changes() const { return changes_; }

 private:
  bool valid_ = false;
  std::vector<uint8_t> indices_ = std::vector<uint8_t>(kWidth * kHeight);
  uint32_t colours_[256] = {};
  std::vector<uint32_t> pixels_ = std::vector<uint32_t>(kWidth * kHeight);
  RowChanges changes_[kHeight];
};

// The runs of columns in which two rows of `width` indices differ.
RowChanges rowDiff(const uint8_t* was, const uint8_t* now, int width);

}  // namespace live
