/*
 * Reads the manifest of expected hashes and turns rendered samples into the bytes those hashes are
 * taken of. A test takes its cases from goldenCases, then passes each render through wavFile and
 * sha256Hex and compares the text with the case's hash. A single differing header byte would
 * therefore fail every case.
 */
#include "opl2/tests/golden.h"

#include <nettle/sha2.h>

#include <fstream>

#include "opl2/opl2.h"

namespace opl2test {
namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Uppercase is refused because sha256Hex writes lowercase and the hashes are compared as text. An
// empty string passes, so the caller checks the length.
bool isHex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string goldenDir() { return OPL2_GOLDEN_DIR; }

std::vector<GoldenCase> goldenCases(std::string& error) {
  std::vector<GoldenCase> cases;
  const std::string path = goldenDir() + "/sha256sums";
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return {};
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string hash = line.substr(0, 64);
    const std::string file = line.size() > 66 ? line.substr(66) : "";
    // The order matters: the length test comes first because compare throws when the line is
    // shorter than 64, and the size test keeps file.size() - 4 from wrapping below zero.
    if (hash.size() != 64 || !isHex(hash) || line.compare(64, 2, "  ") != 0 || file.size() <= 4 ||
        file.compare(file.size() - 4, 4, ".wav") != 0) {
      error = path + ": line " + std::to_string(n) + " is not \"<sha256>  <name>.wav\"";
      return {};
    }
    cases.push_back({file.substr(0, file.size() - 4), hash});
  }
  return cases;
}

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> b;
  b.reserve(44 + dataBytes);
  for (char c : std::string("RIFF")) b.push_back(static_cast<uint8_t>(c));
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, so two samples give 40.
  put32(b, 36 + dataBytes);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 1);  // mono
  put32(b, opl2::kSampleRate);
  put32(b, opl2::kSampleRate * 2);
  put16(b, 2);
  put16(b, 16);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  put32(b, dataBytes);
  // The cast keeps the two's complement bits: -2 becomes 0xfffe, stored as fe ff.
  for (int16_t s : samples) put16(b, static_cast<uint16_t>(s));
  return b;
}

std::string sha256Hex(const std::vector<uint8_t>& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t d : digest) {
    hex += kHex[d >> 4];
    hex += kHex[d & 15];
  }
  return hex;
}

}  // namespace opl2test
