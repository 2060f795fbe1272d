/*
 * Parses a VGM byte vector into a VgmFile, giving up with an error text at the first check that
 * fails. readVgm takes the header fields, walks the command stream while adding the waits into a
 * running sample count, then decodes the GD3 tag. registersAfter replays the collected writes, and
 * loopSeam calls it twice to compare the registers at the loop point with those at the end.
 */
#include "app/export/tests/vgm_reader.h"

#include <cstdio>

namespace exporters {
namespace {

// Little-endian. There is no bounds check, so the caller must know that at + 4 bytes are there.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void appendUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<VgmFile> readVgm(const std::vector<uint8_t>& b, std::string& error) {
  // 0x40 bytes cover every header field read below except the clock at 0x50, which has its own
  // size test.
  if (b.size() < 0x40 || b[0] != 'V' || b[1] != 'g' || b[2] != 'm' || b[3] != ' ') {
    error = "not a VGM file";
    return std::nullopt;
  }
  VgmFile f;
  f.eofOffset = get32(b, 0x04);
  f.version = get32(b, 0x08);
  f.gd3Offset = get32(b, 0x14);
  f.totalSamples = get32(b, 0x18);
  f.loopOffset = get32(b, 0x1C);
  f.loopSamples = get32(b, 0x20);
  f.dataOffset = get32(b, 0x34);
  f.ym3812Clock = b.size() >= 0x54 ? get32(b, 0x50) : 0;
  // Widened to 64 bits so that adding 4 to a huge stored offset cannot wrap round to a match.
  if (static_cast<uint64_t>(f.eofOffset) + 4 != b.size()) {
    error = "end-of-file offset does not match the size";
    return std::nullopt;
  }
  // Offsets count from their own field: a stored 0x4C means data at 0x34 + 0x4C = 0x80.
  const size_t dataAt = f.version >= 0x150 && f.dataOffset ? 0x34 + size_t{f.dataOffset} : 0x40;
  const size_t loopAt = f.loopOffset ? 0x1C + size_t{f.loopOffset} : 0;
  size_t p = dataAt;
  uint64_t sample = 0;
  bool ended = false;
  while (!ended) {
    if (p >= b.size()) {
      error = "the data run past the end without an end command";
      return std::nullopt;
    }
    // Tested before the command is decoded, so the index is that of the next write and the sample
    // excludes this command's own wait.
    if (loopAt && p == loopAt) {
      f.loopWrite = f.writes.size();
      f.loopSample = sample;
    }
    const uint8_t cmd = b[p];
    size_t len = 1;
    if (cmd == 0x5A) {
      // Leaves with `ended` still false, which the check after the loop reports as a truncated
      // command.
      if (p + 3 > b.size()) break;
      f.writes.push_back({sample, b[p + 1], b[p + 2]});
      len = 3;
    } else if (cmd == 0x61) {
      if (p + 3 > b.size()) break;
      sample += b[p + 1] | b[p + 2] << 8;
      len = 3;
    } else if (cmd == 0x62) {
      sample += 735;
    } else if (cmd == 0x63) {
      sample += 882;
    } else if (cmd >= 0x70 && cmd <= 0x7F) {
      sample += cmd - 0x70 + 1;
    } else if (cmd == 0x66) {
      ended = true;
    } else {
      error = "unexpected command " + std::to_string(cmd) + " at offset " + std::to_string(p);
      return std::nullopt;
    }
    p += len;
  }
  if (!ended) {
    error = "a command runs past the end of the file";
    return std::nullopt;
  }
  f.endSample = sample;
  // Tests whether a sample was stored, not its value, so a loop at sample 0 passes.
  if (loopAt && !f.loopSample) {
    error = "the loop offset does not point at a command";
    return std::nullopt;
  }
  if (f.gd3Offset) {
    size_t g = 0x14 + size_t{f.gd3Offset};
    if (g + 12 > b.size() || b[g] != 'G' || b[g + 1] != 'd' || b[g + 2] != '3' || b[g + 3] != ' ') {
      error = "no GD3 tag at the GD3 offset";
      return std::nullopt;
    }
    const size_t len = get32(b, g + 8);
    size_t q = g + 12;
    const size_t end = q + len;
    if (end > b.size()) {
      error = "the GD3 tag runs past the end of the file";
      return std::nullopt;
    }
    std::string cur;
    while (q + 2 <= end) {
      uint32_t u = b[q] | b[q + 1] << 8;
      q += 2;
      if (u == 0) {
        // Empty strings are kept too, since a text is known only by its position.
        f.gd3.push_back(cur);
        cur.clear();
        continue;
      }
      if (u >= 0xD800 && u < 0xDC00 && q + 2 <= end) {
        const uint32_t lo = b[q] | b[q + 1] << 8;
        q += 2;
        // A surrogate pair, e.g. D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      }
      appendUtf8(cur, u);
    }
  }
  return f;
}

std::array<uint8_t, 256> registersAfter(const VgmFile& f, size_t writes) {
  std::array<uint8_t, 256> r{};
  for (size_t i = 0; i < writes && i < f.writes.size(); ++i) r[f.writes[i].reg] = f.writes[i].value;
  return r;
}

std::string loopSeam(const VgmFile& f) {
  if (!f.loopWrite) return "no loop";
  const auto atLoop = registersAfter(f, *f.loopWrite);
  const auto atEnd = registersAfter(f, f.writes.size());
  std::string seam;
  for (size_t r = 0; r < atLoop.size(); ++r) {
    if (atLoop[r] == atEnd[r]) continue;
    char item[16];
    // For example "B0:20/00" when register B0 holds 20 at the loop and 00 at the end.
    std::snprintf(item, sizeof item, "%s%02zX:%02X/%02X", seam.empty() ? "" : " ", r, atLoop[r],
                  atEnd[r]);
    seam += item;
  }
  return seam;
}

}  // namespace exporters
