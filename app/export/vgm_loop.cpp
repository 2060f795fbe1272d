/*
 * Turns the pass tracker's counts and times into a recording's end and loop start.
 */
#include "app/export/vgm_loop.h"

namespace exporters {

VgmSpan loopSpan(const vpcrun::PassTracker& passes, uint64_t recordedToNs) {
  if (passes.passes() < kPassesToLoop) return cutSpan(recordedToNs);
  return {passes.passBeganNs(), passes.previousPassBeganNs()};
}

VgmSpan loopSpanBeforePass(const vpcrun::PassTracker& passes, uint64_t nextNs) {
  if (passes.passes() + 1 < kPassesToLoop) return cutSpan(nextNs);
  // The pass still playing completes at nextNs, so it loops.
  return {nextNs, passes.passBeganNs()};
}

}  // namespace exporters
