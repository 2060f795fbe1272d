// PNG files of RGB pictures, for frame dumps and screenshots.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Writes an 8-bit RGB picture; returns false (with errno-style message in `error`) on failure.
bool writePngRgb(const std::string& path, int width, int height, const uint8_t* rgb,
                 std::string* error = nullptr);

}  // namespace app
