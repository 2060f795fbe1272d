#include "app/export/vgm_loop.h"

namespace exporters {

void SongPasses::passBegins(uint64_t timeNs) {
  ++returns_;
  beforeLast_ = last_;
  last_ = timeNs;
}

VgmSpan SongPasses::span(uint64_t recordedToNs) const {
  if (!canLoop()) return cutSpan(recordedToNs);
  return {last_, beforeLast_};
}

}  // namespace exporters
