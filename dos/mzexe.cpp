// Host tool of the DOS build: turns the linked program (ELF32, code and data each from offset
// 0 of its own segment, see link.ld) into a small-model MZ .EXE with a 32-byte header and no
// relocations. The code comes first, padded to a paragraph, then the data segment's contents;
// the zeroed data and the stack are left to the header's minimum allocation. SS is the data
// segment and SP its top; the start-up copies SS to DS and ES.
//
// Usage: mzexe PROGRAM.elf OUTPUT.EXE   (prints the sizes)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Section {
  uint32_t addr = 0, offset = 0, size = 0, type = 0;
  bool found = false;
};

uint16_t get16(const std::vector<uint8_t>& f, size_t at) {
  if (at + 2 > f.size()) throw std::runtime_error("truncated ELF file");
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}
uint32_t get32(const std::vector<uint8_t>& f, size_t at) {
  return get16(f, at) | static_cast<uint32_t>(get16(f, at + 2)) << 16;
}
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  if (v > 0xFFFF) throw std::runtime_error("value does not fit the MZ header");
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

Section findSection(const std::vector<uint8_t>& f, const char* name) {
  const uint32_t shoff = get32(f, 0x20);
  const uint16_t shentsize = get16(f, 0x2E), shnum = get16(f, 0x30), shstrndx = get16(f, 0x32);
  const uint32_t strOffset = get32(f, shoff + shstrndx * shentsize + 0x10);
  Section s;
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t h = shoff + static_cast<size_t>(i) * shentsize;
    const uint32_t nameAt = strOffset + get32(f, h);
    if (nameAt >= f.size()) throw std::runtime_error("bad section name");
    if (std::strncmp(reinterpret_cast<const char*>(&f[nameAt]), name, f.size() - nameAt) != 0)
      continue;
    s.type = get32(f, h + 0x04);
    s.addr = get32(f, h + 0x0C);
    s.offset = get32(f, h + 0x10);
    s.size = get32(f, h + 0x14);
    s.found = true;
  }
  return s;
}

uint32_t paragraphs(uint32_t bytes) { return (bytes + 15) / 16; }

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::cerr << "usage: mzexe PROGRAM.elf OUTPUT.EXE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (f.size() < 0x34 ||
      std::memcmp(f.data(),
                  "\x7f"
                  "ELF\x01\x01",
                  6) != 0 ||
      get16(f, 0x12) != 3)
    throw std::runtime_error("not a little-endian ELF32 i386 file");

  const Section text = findSection(f, ".text"), data = findSection(f, ".data"),
                bss = findSection(f, ".bss");
  if (!text.found || text.addr != 0) throw std::runtime_error(".text missing or not at offset 0");
  if (data.found && data.addr != 0)
    throw std::runtime_error(".data not at offset 0 of its segment");
  if (!bss.found) throw std::runtime_error(".bss (with the stack) missing");
  const uint32_t dataSize = data.found ? data.size : 0;
  const uint32_t stackTop = bss.addr + bss.size;
  if (text.size > 0x10000 || stackTop > 0xFFF0 || bss.addr < dataSize)
    throw std::runtime_error("segments do not fit the small model");
  const uint32_t entry = get32(f, 0x18);
  if (text.offset + text.size > f.size() || (data.found && data.offset + dataSize > f.size()))
    throw std::runtime_error("truncated ELF file");

  const uint32_t codeParagraphs = paragraphs(text.size);
  const uint32_t imageSize = codeParagraphs * 16 + dataSize;
  const uint32_t fileSize = 32 + imageSize;
  // Memory beyond the image: the rest of the data segment up to the stack's top.
  const uint32_t extraParagraphs =
      paragraphs(codeParagraphs * 16 + stackTop) - paragraphs(imageSize);

  std::vector<uint8_t> out(32, 0);
  out[0] = 'M';
  out[1] = 'Z';
  put16(out, 0x02, fileSize % 512);
  put16(out, 0x04, (fileSize + 511) / 512);
  put16(out, 0x06, 0);  // relocations
  put16(out, 0x08, 2);  // header paragraphs
  put16(out, 0x0A, extraParagraphs);
  put16(out, 0x0C, 0xFFFF);
  put16(out, 0x0E, codeParagraphs);  // SS, relative to the load segment
  put16(out, 0x10, stackTop);        // SP
  put16(out, 0x12, 0);               // checksum, unused
  put16(out, 0x14, entry);           // IP
  put16(out, 0x16, 0);               // CS
  put16(out, 0x18, 0x1C);            // relocation table offset (empty)
  put16(out, 0x1A, 0);               // overlay
  out.insert(out.end(), f.begin() + text.offset, f.begin() + text.offset + text.size);
  out.resize(32 + codeParagraphs * 16, 0);
  if (data.found && data.type != 8 /* SHT_NOBITS */)
    out.insert(out.end(), f.begin() + data.offset, f.begin() + data.offset + dataSize);

  std::ofstream o(argv[2], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!o) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  std::printf(
      "%s: %zu bytes; code %u bytes; data segment %u bytes (%u initialised, %u zeroed with the "
      "stack)\n",
      argv[2], out.size(), text.size, stackTop, dataSize, stackTop - dataSize);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "mzexe: " << e.what() << "\n";
  return 1;
}
