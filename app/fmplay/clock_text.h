// Times as the player shows them, in the terminal and in its video.
#pragma once

#include <cstdint>
#include <string>

namespace fmplay {

// "m:ss" of a song's time.
std::string formatClock(uint64_t ns);

// "m:ss.t" of virtual time.
std::string formatTime(uint64_t ns);

}  // namespace fmplay
