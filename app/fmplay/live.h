// Live play: the module through the audio device, with the song's state in the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace fmplay {

struct LiveOptions {
  std::string fileName;  // shown
  std::optional<uint32_t> loops;
  std::optional<double> seconds;
};

// Returns the exit code. Messages go to `err`.
int playLive(std::span<const uint8_t> module, const LiveOptions& options, std::FILE* err);

}  // namespace fmplay
