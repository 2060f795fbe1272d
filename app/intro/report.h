// The intro's one way to report: every line it prints about a fault or its run, "intro: ...".
#pragma once

#include <cstdio>

#include "hostio/diagnostics.h"

namespace app {

inline const hostio::Diagnostics kIntroReport("intro", stderr);

}  // namespace app
