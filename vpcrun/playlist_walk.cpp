#include "vpcrun/playlist_walk.h"

namespace vpcrun {

void PlaylistWalk::played(TrackEnd end) {
  refusedInARow_ = 0;
  switch (end) {
    case TrackEnd::kQuit: at_ = files_; break;
    case TrackEnd::kPrevious:  // the first file starts again
      backwards_ = at_ > 0;
      at_ = at_ > 0 ? at_ - 1 : 0;
      break;
    case TrackEnd::kDone:
    case TrackEnd::kNext:
      backwards_ = false;
      ++at_;
      break;
  }
}

void PlaylistWalk::refused() {
  if (++refusedInARow_ >= files_) {  // none of them can be played
    at_ = files_;
    return;
  }
  if (backwards_ && at_ == 0) backwards_ = false;
  at_ = backwards_ ? at_ - 1 : at_ + 1;
}

}  // namespace vpcrun
