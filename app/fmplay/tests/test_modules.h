// Small song modules for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/module.h"

namespace fmplay::testing {

constexpr size_t kHead = player::kPatternDataOffset, kPatternSize = player::kPatternBytes;
constexpr size_t kOrder = player::kOrderListOffset;

// `patterns` empty patterns; the order list plays pattern 0 and jumps back to it.
inline std::vector<uint8_t> emptyModule(size_t patterns = 2) {
  std::vector<uint8_t> m(kHead + patterns * kPatternSize, 0);
  for (size_t i = 1; i < 51; ++i) m[kOrder + i] = 0xFF;
  return m;
}

inline void setEvent(std::vector<uint8_t>& m, size_t pattern, size_t row, size_t channel,
                     uint8_t note, uint8_t effect = 0) {
  const size_t at = kHead + pattern * kPatternSize + row * 18 + channel * 2;
  m[at] = note;
  m[at + 1] = effect;
}

// A tune that sounds: an instrument in every record, notes on every fourth row of three
// channels, slides and a level command. Order: pattern 0, pattern 1, then back to position 1.
inline std::vector<uint8_t> tuneModule() {
  auto m = emptyModule(2);
  const uint8_t voice[12] = {0x01, 0x01, 0x10, 0x08, 0xF2, 0xF4,
                             0x54, 0x66, 0x06, 0x00, 0x00, 0x77};
  for (size_t r = 0; r < 128; ++r)
    for (size_t b = 0; b < 12; ++b) m[r * 12 + b] = voice[b];
  for (size_t p = 0; p < 2; ++p)
    for (size_t row = 0; row < 64; row += 4) {
      setEvent(m, p, row, 0, static_cast<uint8_t>(26 + row / 4 + p * 12));
      setEvent(m, p, row, 3, static_cast<uint8_t>(38 + row % 12), row % 8 ? 0x12 : 0xC8);
      setEvent(m, p, row + 2, 3, 127);
      setEvent(m, p, row + 1, 6, static_cast<uint8_t>(50 + row / 8), 0x23);
    }
  m[kOrder + 1] = 1;
  m[kOrder + 2] = 0x81;
  return m;
}

// `m` as files from the scene often are: an end-of-file byte, a comment block of one line and
// a SAUCE record with a title, an author, a group and a date (eight digits) after the module.
inline std::vector<uint8_t> withSauce(std::vector<uint8_t> m, const std::string& title,
                                      const std::string& author, const std::string& group,
                                      const std::string& date, const std::string& comment) {
  m.push_back(0x1A);
  const std::string block = "COMNT" + comment + std::string(64 - comment.size(), ' ');
  m.insert(m.end(), block.begin(), block.end());
  std::string record = "SAUCE00" + std::string(121, ' ');
  record.replace(7, title.size(), title);
  record.replace(42, author.size(), author);
  record.replace(62, group.size(), group);
  record.replace(82, date.size(), date);
  record[104] = 1;  // comment lines
  m.insert(m.end(), record.begin(), record.end());
  return m;
}

inline std::string writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fmplay::testing
