// One write of an OPL2 register as the exporters see it: the chip's timed write (virtual time
// from power-on in nanoseconds, register, value), which the register log's reader gives back.
#pragma once

#include "opl2/reglog.h"

namespace exporters {

using RegisterWrite = opl2::TimedWrite;

}  // namespace exporters
