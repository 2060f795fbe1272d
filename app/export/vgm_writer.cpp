/*
 * Collects timed register writes and lays them out as a VGM file in memory. build() first decides
 * whether the loop can be kept, then emits waits and writes in time order, appends the GD3 tag and
 * finally fills in the header offsets, which are known only once everything before them has its
 * size. The layout relies on add() keeping the writes sorted by time.
 */
#include "app/export/vgm_writer.h"

#include "hostio/output_set.h"

#include <algorithm>
#include <array>

namespace exporters {
namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Waits of `n` samples, in as few bytes as the wait commands allow.
void appendWait(std::vector<uint8_t>& b, uint64_t n) {
  // A long wait is split: 65,551 samples become 0x61 with 65,535, then 0x7F for the remaining 16.
  // Zero emits nothing.
  while (n > 0) {
    if (n == 735) {  // one frame at 60 Hz
      b.push_back(0x62);
      return;
    }
    if (n == 882) {  // one frame at 50 Hz
      b.push_back(0x63);
      return;
    }
    if (n <= 16) {
      b.push_back(static_cast<uint8_t>(0x70 + n - 1));
      return;
    }
    const uint64_t step = n > 0xFFFF ? 0xFFFF : n;
    b.push_back(0x61);
    b.push_back(static_cast<uint8_t>(step));
    b.push_back(static_cast<uint8_t>(step >> 8));
    n -= step;
  }
}

void appendUtf16(std::vector<uint8_t>& b, uint32_t unit) {
  b.push_back(static_cast<uint8_t>(unit));
  b.push_back(static_cast<uint8_t>(unit >> 8));
}

// A GD3 string: UTF-16LE with a terminating zero. Bytes that are not UTF-8 (file names may
// hold any bytes) become U+FFFD.
void appendGd3String(std::vector<uint8_t>& b, const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      size_t need = 0;
      // The smallest code point that needs this length. It refuses overlong forms such as C0 80,
      // which would otherwise decode to zero and end the string early.
      uint32_t min = 0;
      if ((c & 0xE0) == 0xC0) need = 1, cp = c & 0x1F, min = 0x80;
      else if ((c & 0xF0) == 0xE0) need = 2, cp = c & 0x0F, min = 0x800;
      else if ((c & 0xF8) == 0xF0) need = 3, cp = c & 0x07, min = 0x10000;
      bool ok = need > 0 && i + need < s.size();
      for (size_t k = 1; ok && k <= need; ++k) {
        const uint8_t cont = static_cast<uint8_t>(s[i + k]);
        if ((cont & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (cont & 0x3F);
      }
      // On failure `len` stays 1, so only the lead byte is replaced and the next byte is tried as
      // a new start.
      if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) len = need + 1;
      else cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // For example, 0x1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      appendUtf16(b, 0xD800 + (cp >> 10));
      appendUtf16(b, 0xDC00 + (cp & 0x3FF));
    } else {
      appendUtf16(b, cp);
    }
    i += len;
  }
  appendUtf16(b, 0);
}

using Registers = std::array<uint8_t, 256>;

// The chip's registers as a VGM player has them when the stream reaches `timeNs`: every write
// before it played, from a chip reset to zeros.
Registers registersAt(const std::vector<RegisterWrite>& writes, uint64_t timeNs) {
  Registers r{};
  for (const RegisterWrite& w : writes) {
    // Stopping at the first late write is right only because the writes are sorted. A write
    // exactly at `timeNs` does not count.
    if (w.timeNs >= timeNs) break;
    r[w.reg] = w.value;
  }
  return r;
}

}  // namespace

uint64_t vgmSampleAt(uint64_t timeNs) {
  // The product would overflow 64 bits after about 4.8 days of virtual time, hence the 128-bit
  // step.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(timeNs) * kVgmSampleRate /
                               1000000000u);
}

void VgmWriter::add(uint64_t timeNs, uint8_t reg, uint8_t value) {
  // Keeps the times from falling, which build() needs: its waits are unsigned differences, and its
  // loops stop at the first write past a limit.
  if (!writes_.empty() && timeNs < writes_.back().timeNs) timeNs = writes_.back().timeNs;
  writes_.push_back({timeNs, reg, value});
}

std::vector<uint8_t> VgmWriter::build(uint64_t endNs, std::optional<uint64_t> loopStartNs,
                                      const Gd3Info& tag) const {
  std::vector<uint8_t> b(kVgmHeaderBytes, 0);
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  put32(b, 0x08, kVgmVersion);
  put32(b, 0x34, kVgmHeaderBytes - 0x34);
  put32(b, 0x50, kYm3812Clock);

  const uint64_t endSample = vgmSampleAt(endNs);
  std::optional<uint64_t> loopSample;
  // The loop must last at least one sample after rounding, and the registers must match at both
  // ends; otherwise `loopSample` stays empty and the header's loop fields stay zero.
  if (loopStartNs && vgmSampleAt(*loopStartNs) < endSample &&
      registersAt(writes_, *loopStartNs) == registersAt(writes_, endNs))
    loopSample = vgmSampleAt(*loopStartNs);
  size_t loopOffset = 0;
  bool loopPlaced = false;

  uint64_t at = 0;  // samples waited so far
  for (const RegisterWrite& w : writes_) {
    if (w.timeNs >= endNs) break;
    const uint64_t s = vgmSampleAt(w.timeNs);
    if (loopSample && !loopPlaced && w.timeNs >= *loopStartNs) {
      // The wait is split at the loop point. As a single wait it would straddle that point, and
      // the loop offset could not lie at the right sample.
      appendWait(b, *loopSample - at);
      at = *loopSample;
      loopOffset = b.size();
      loopPlaced = true;
    }
    appendWait(b, s - at);
    at = s;
    b.push_back(0x5A);
    b.push_back(w.reg);
    b.push_back(w.value);
  }
  // No write falls between the loop start and the end, so the loop point goes in front of the
  // closing wait.
  if (loopSample && !loopPlaced) {
    appendWait(b, *loopSample - at);
    at = *loopSample;
    loopOffset = b.size();
  }
  appendWait(b, endSample - at);
  b.push_back(0x66);

  const size_t gd3At = b.size();
  b.insert(b.end(), {'G', 'd', '3', ' '});
  append32(b, 0x100);
  append32(b, 0);  // length, set below
  const size_t gd3Data = b.size();
  // The order of the eleven strings is fixed, and the empty ones hold the places of the fields
  // left out.
  appendGd3String(b, tag.trackName);
  appendGd3String(b, "");
  appendGd3String(b, tag.gameName);
  appendGd3String(b, "");
  appendGd3String(b, kGd3SystemName);
  appendGd3String(b, "");
  appendGd3String(b, tag.author);
  appendGd3String(b, "");
  appendGd3String(b, tag.releaseDate);
  appendGd3String(b, tag.converter);
  appendGd3String(b, tag.notes);
  // The length counts the strings only, not the 12 bytes of tag header before them.
  put32(b, gd3Data - 4, static_cast<uint32_t>(b.size() - gd3Data));

  // Each offset is stored relative to the position of its own field.
  put32(b, 0x04, static_cast<uint32_t>(b.size() - 0x04));
  put32(b, 0x14, static_cast<uint32_t>(gd3At - 0x14));
  put32(b, 0x18, static_cast<uint32_t>(endSample));
  if (loopSample) {
    put32(b, 0x1C, static_cast<uint32_t>(loopOffset - 0x1C));
    put32(b, 0x20, static_cast<uint32_t>(endSample - *loopSample));
  }
  return b;
}

bool VgmWriter::save(const std::string& path, uint64_t endNs, std::optional<uint64_t> loopStartNs,
                     const Gd3Info& tag, std::string& error) const {
  const std::vector<uint8_t> bytes = build(endNs, loopStartNs, tag);
  return hostio::writeFile(path, bytes.data(), bytes.size(), error);
}

}  // namespace exporters
