// Reads back the VGM files that VgmWriter makes (header, OPL2 writes, waits, GD3 tag), as a
// VGM player would, to check them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace exporters {

struct VgmFile {
  uint32_t version = 0;
  uint32_t eofOffset = 0;     // as stored at 0x04 (relative to 0x04)
  uint32_t totalSamples = 0;  // 0x18
  uint32_t loopOffset = 0;    // 0x1C, relative to 0x1C; 0 when there is no loop
  uint32_t loopSamples = 0;   // 0x20
  uint32_t dataOffset = 0;    // 0x34, relative to 0x34
  uint32_t ym3812Clock = 0;   // 0x50
  uint32_t gd3Offset = 0;     // 0x14, relative to 0x14
  struct Write {
    uint64_t sample;  // VGM sample at which the write falls
    uint8_t reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;
  uint64_t endSample = 0;              // sample count when the end command came
  std::optional<size_t> loopWrite;     // index of the first write at or after the loop point
  std::optional<uint64_t> loopSample;  // sample at the loop point
  std::vector<std::string> gd3;        // the eleven GD3 strings, in UTF-8
};

// Returns nothing, with a reason in `error`, if the bytes are not such a file.
std::optional<VgmFile> readVgm(const std::vector<uint8_t>& bytes, std::string& error);

// The chip's registers once a player has played the file's first `writes` writes, from a
// chip reset to zeros.
std::array<uint8_t, 256> registersAfter(const VgmFile& f, size_t writes);

// The registers that differ between the loop offset and the end of the stream, as
// "RR:loop/end" items; empty when a player can take the loop without a seam.
std::string loopSeam(const VgmFile& f);

}  // namespace exporters
