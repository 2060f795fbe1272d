/*
 * Picks a container from the text after a path's last dot, and tells from a compile-time macro
 * whether videos can be written.
 */
#include "app/video/container.h"

#include <algorithm>
#include <cctype>

namespace video {

std::optional<Container> containerFor(const std::string& path) {
  // In dir.mp4/film the last match is the slash, so a directory's dot does not count.
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (ext == "mkv") return Container::kMatroska;
  if (ext == "mp4") return Container::kMp4;
  if (ext == "webm") return Container::kWebm;
  return std::nullopt;
}

bool available() {
#ifdef SNOW_VIDEO
  return true;
#else
  return false;
#endif
}

}  // namespace video
