// The video containers and the file names that ask for them, apart from the encoders, so that
// a program built without the ffmpeg libraries reads its command line the same way and says
// why it cannot write the file.
#pragma once

#include <optional>
#include <string>

namespace video {

enum class Container { kMatroska, kMp4, kWebm };

// The container a file name asks for, by its extension (any case); nullopt for any other.
std::optional<Container> containerFor(const std::string& path);

// Whether this build writes videos (the ffmpeg libraries were there when it was configured).
bool available();

}  // namespace video
