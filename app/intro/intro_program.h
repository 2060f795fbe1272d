// The show as the run core starts it (vpcrun/show_run.h): its load state put back, then its
// entry.
#pragma once

#include "intro/intro.h"
#include "intro/state.h"
#include "vpcrun/show_run.h"

namespace app {

inline constexpr vpcrun::Program kIntroProgram{&intro::restoreLoadState, &intro::runIntro};

}  // namespace app
