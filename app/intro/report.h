// The intro's one way to report: every line it prints about a fault or its run, "intro: ..."
// (or under the name it is installed as, as its help says).
#pragma once

#include <cstdio>

#include "hostio/diagnostics.h"

namespace app {

inline const hostio::Diagnostics kIntroReport(hostio::invokedName("intro"), stderr);

}  // namespace app
