// The reason a sound file could not be opened or written, in our words: the system's reason
// when the library's failure came from one (a full disk, a missing permission), else ours.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace audio {

// `savedErrno`: errno taken right after the failed call, having been cleared before it.
inline std::string soundFileFault(int savedErrno) {
  return savedErrno ? std::strerror(savedErrno) : "the sound file library could not write it";
}

}  // namespace audio
