// dos_checksum FILE...: the checksum that the DOS test build takes of its screens (FNV-1a over
// the file's 32-bit little-endian words; the length must be a multiple of 4), in hex, one
// line per file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dos_checksum FILE...\n");
    return 2;
  }
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const bool opened = static_cast<bool>(in);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (!opened || b.size() % 4 != 0) {
      std::fprintf(stderr, "dos_checksum: %s: cannot read, or not whole 32-bit words\n", argv[a]);
      return 1;
    }
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < b.size(); i += 4)
      h = (h ^ (b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24)) *
          16777619u;
    std::printf("%08x\n", h);
  }
  return 0;
}
