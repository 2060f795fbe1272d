// The golden chip cases kept under opl2/tests/golden: each case's register log and the
// SHA-256 of its expected output as a canonical WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace opl2test {

struct GoldenCase {
  std::string name;    // the log is <name>.log in goldenDir()
  std::string sha256;  // of <name>.wav, lowercase hex
};

// The folder of the cases, in the source tree.
std::string goldenDir();

// Every case of the manifest (sha256sums), in its order; empty with `error` set if the
// manifest cannot be read or a line is not "<64 hex digits>  <name>.wav".
std::vector<GoldenCase> goldenCases(std::string& error);

// The bytes of a canonical WAV file of the samples: 44-byte header (PCM, mono, 16-bit,
// 49716 Hz), then the samples little-endian.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples);

// SHA-256 of the bytes, lowercase hex.
std::string sha256Hex(const std::vector<uint8_t>& bytes);

}  // namespace opl2test
