// Times as the player shows them, in the terminal and in its video.
#pragma once

#include <cstdint>
#include <string>

namespace fmplay {

// "m:ss" of a song's time.
std::string formatClock(uint64_t ns);

// "m:ss.t" of virtual time.
std::string formatTime(uint64_t ns);

// "m:ss" and `decimals` places (1 to 9) of a length, rounded to the nearest: a length just
// short of a minute is "1:00.0", never "0:60.0".
std::string formatLength(uint64_t ns, int decimals);

}  // namespace fmplay
