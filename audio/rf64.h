// WAV files past 4 GiB: the 16-bit mono WAVs written here (audio/sound_file_writer.h) become
// RF64 when a RIFF header cannot count their samples.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

// The most data a RIFF header can count: its 32-bit size covers the 36 bytes before the data
// too. About 12 hours of mono 16-bit sound at the chip's rate.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 36;

// Turns the 16-bit mono WAV at `path` (as written here: a 44-byte header, then `frames`
// samples) into RF64, the same layout with 64-bit sizes in a "ds64" chunk, which players read
// past 4 GiB. The samples move 36 bytes on, in place. False with the reason.
bool convertWavToRf64(const std::string& path, uint64_t frames, std::string& error);

// What closing a WAV needs beyond libsndfile: a file with more samples than a RIFF header can
// count becomes RF64 (a pipe or device is left alone). False with the reason.
bool finishLargeWav(const std::string& path, uint64_t frames, std::string& error);

}  // namespace audio
