// Writes the fuzzer's seed modules to a folder: small modules that each use some of the
// format's features (every kind of note and effect, jumps of each form, several patterns),
// and copies of any module files named after the folder (such as the intro's song). Mutations of
// these mostly stay loadable, so the fuzzer spends its time in the player rather than in the size
// check.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/module.h"

namespace {

using player::kOrderListOffset;
constexpr size_t kHead = player::kPatternDataOffset, kPattern = player::kPatternBytes;

std::vector<uint8_t> blank(size_t patterns) {
  std::vector<uint8_t> m(kHead + patterns * kPattern, 0);
  for (size_t i = 1; i < player::kOrderEntries; ++i) m[kOrderListOffset + i] = 0xFF;
  // A few instruments: a plain FM voice, an additive one (connection bit set), a fine-tuned one.
  const uint8_t voices[3][12] = {
      {0x01, 0x01, 0x10, 0x08, 0xF2, 0xF4, 0x54, 0x66, 0x06, 0x00, 0x00, 0x77},
      {0x21, 0x22, 0x04, 0x0C, 0xA3, 0xB4, 0x24, 0x36, 0x0B, 0x01, 0x02, 0x00},
      {0x31, 0x11, 0x20, 0x00, 0xF1, 0xF1, 0x11, 0x11, 0x0E, 0x03, 0x00, 0xF0},
  };
  for (size_t r = 0; r < 128; ++r)
    for (size_t b = 0; b < 12; ++b) m[r * 12 + b] = voices[r % 3][b];
  return m;
}

void event(std::vector<uint8_t>& m, size_t p, size_t row, size_t ch, uint8_t note, uint8_t fx) {
  const size_t at = kHead + p * kPattern + row * player::kRowBytes + ch * player::kEventBytes;
  m[at] = note;
  m[at + 1] = fx;
}

bool save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& m) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(m.data(), 1, m.size(), f) == m.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds DIR [MODULE...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;

  // Every note form and every effect command, spread over the nine channels.
  auto all = blank(2);
  const uint8_t effects[] = {0x00, 0x12, 0x25, 0x3F, 0xA5, 0xB7,
                             0xC3, 0xDE, 0xF0, 0xFF, 0x1F, 0x2F};
  for (size_t row = 0; row < 64; ++row)
    for (size_t ch = 0; ch < 9; ++ch) {
      const size_t k = row * 9 + ch;
      const uint8_t notes[] = {0, 1, static_cast<uint8_t>(2 + k % 96), 127, 128, 97};
      const uint8_t note = notes[k % 6];
      event(all, k % 2, row, ch, note, note == 128 ? static_cast<uint8_t>(k) : effects[k % 12]);
    }
  event(all, 1, 40, 4, 30, 0x01);  // a pattern break
  all[kOrderListOffset + 1] = 1;
  all[kOrderListOffset + 2] = 0x81;  // jump back to position 1
  ok &= save(dir, "all-events.mod", all);

  // Jumps of each form: to 48 (0xB0), beyond 48 (to 0), a pattern break on row 0.
  auto jumps = blank(3);
  jumps[kOrderListOffset + 1] = 0xB0;
  jumps[kOrderListOffset + 48] = 1;
  jumps[kOrderListOffset + 49] = 2;
  jumps[kOrderListOffset + 50] = 0xC5;
  event(jumps, 1, 0, 0, 50, 0x01);
  event(jumps, 2, 10, 8, 60, 0xF0);
  event(jumps, 2, 11, 8, 0x80, 0x85);
  ok &= save(dir, "jumps.mod", jumps);

  // One pattern, one note.
  auto one = blank(1);
  event(one, 0, 0, 0, 40, 0x00);
  ok &= save(dir, "one-note.mod", one);

  // As files are found: an end-of-file byte, a comment block of one line and a SAUCE record.
  auto found = one;
  found.push_back(0x1A);
  const char comment[] = "COMNT a seed for the fuzzer";
  found.insert(found.end(), comment, comment + sizeof comment - 1);
  found.resize(found.size() + 64 - (sizeof comment - 1 - 5), ' ');
  std::vector<uint8_t> record(128, ' ');
  std::memcpy(record.data(), "SAUCE00Seed", 11);
  record[104] = 1;  // comment lines
  found.insert(found.end(), record.begin(), record.end());
  ok &= save(dir, "with-sauce.mod", found);

  // A module whose own last bytes look like a record ("SAUCE00" is note and effect bytes),
  // and the same padded to a 128-byte block.
  auto lookalike = one;
  std::memcpy(lookalike.data() + lookalike.size() - 128, "SAUCE00LOOKALIKE", 16);
  lookalike[lookalike.size() - 128 + 104] = 2;  // comment lines it does not have
  ok &= save(dir, "looks-like-sauce.mod", lookalike);
  lookalike.resize((lookalike.size() + 127) / 128 * 128, 0);
  ok &= save(dir, "looks-like-sauce-padded.mod", lookalike);

  for (int i = 2; i < argc; ++i) {
    std::FILE* f = std::fopen(argv[i], "rb");
    if (!f) {
      std::fprintf(stderr, "make_seeds: cannot read %s\n", argv[i]);
      ok = false;
      continue;
    }
    std::vector<uint8_t> m(1 << 20);
    m.resize(std::fread(m.data(), 1, m.size(), f));
    std::fclose(f);
    ok &= save(dir, "given-" + std::to_string(i - 1) + ".mod", m);
  }
  if (!ok) std::fprintf(stderr, "make_seeds: cannot write to %s\n", dir.c_str());
  return ok ? 0 : 1;
}
