/*
 * Checks a song module's bytes and words each breach as a message with its place. The size is
 * settled first and a wrong one ends the check, because the order list and the patterns are found
 * at fixed offsets. Then orderFaults follows the positions that walkOrder gives, and the note
 * bytes are scanned pattern by pattern, played or not. moduleFaults and firstFault both go through
 * faultsOf and differ in the cap they give it.
 */
#include "songmodule/check.h"

#include <cstdint>
#include <cstdio>

#include "songmodule/order_walk.h"

namespace songmodule {
namespace {

using player::kOrderEntries;
using player::kPatternBytes;
constexpr size_t kRows = player::kPatternRows;
constexpr size_t kChannels = player::kRowBytes / player::kEventBytes;

std::string hexByte(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

Fault atPosition(size_t position, std::string what) {
  Fault f;
  f.place.kind = Place::Kind::kOrderPosition;
  f.place.position = static_cast<int>(position);
  f.what = std::move(what);
  return f;
}

std::string patternsOf(size_t patterns) {
  // Returns before patterns - 1 below could wrap around.
  if (patterns == 0) return "patterns: it has none";
  return std::to_string(patterns) + " pattern" +
         (patterns == 1 ? " (pattern 0)" : "s (0 to " + std::to_string(patterns - 1) + ")");
}

}  // namespace

std::string moduleSizeRule() {
  return "a module has " + std::to_string(kHeadBytes) + " + " +
         std::to_string(player::kPatternBytes) + " * k bytes for k patterns, k at least 1";
}

bool isModuleSize(size_t bytes) {
  // The first test keeps the subtraction from wrapping, and it alone refuses 1587 bytes, whose
  // remainder is 0. 5043 passes: 5043 - 1587 = 3456 = 3 * 1152.
  return bytes >= kSmallestModule && (bytes - kHeadBytes) % kPatternBytes == 0;
}

size_t patternCount(size_t bytes) {
  return bytes < kHeadBytes ? 0 : (bytes - kHeadBytes) / kPatternBytes;
}

std::string Place::text() const {
  switch (kind) {
    case Kind::kOrderPosition: return "order position " + std::to_string(position);
    case Kind::kEvent:
      return "pattern " + std::to_string(pattern) + ", row " + std::to_string(row) + ", channel " +
             std::to_string(channel);
    // The module as a whole has no place to name; Fault::text sees the empty string and gives the
    // message alone.
    case Kind::kModule: break;
  }
  return {};
}

std::string Fault::text() const {
  const std::string where = place.text();
  return where.empty() ? what : where + ": " + what;
}

std::string sizeFault(const std::string& size) {
  return "the file has " + size + (size == "1" ? " byte" : " bytes") +
         ", which is not the size of a module: " + moduleSizeRule() + " (" +
         std::to_string(moduleSize(1)) + ", " + std::to_string(moduleSize(2)) + ", " +
         std::to_string(moduleSize(3)) + " and so on)";
}

std::vector<Fault> orderFaults(std::span<const uint8_t> order, size_t patterns) {
  std::vector<Fault> faults;
  if (player::isJump(order[0])) {
    faults.push_back(atPosition(0, "entry " + hexByte(order[0]) +
                                       " is a jump, but play starts here and takes it as a "
                                       "pattern number"));
    return faults;
  }
  // Play's own way through the list; the walk goes on past a fault, the faults stop at the
  // first that leaves the rules (past the end, a jump onto a jump).
  for (const uint8_t pos : walkOrder(order).positions) {
    if (order[pos] >= patterns)
      faults.push_back(atPosition(pos, "pattern " + std::to_string(order[pos]) +
                                           " is beyond the module's " + patternsOf(patterns)));
    // At position 50, 51 >= 51 stops here, before order[pos + 1u] below would be read past the
    // list.
    if (pos + 1u >= kOrderEntries) {
      faults.push_back(atPosition(pos,
                                  "play runs past the end of the order list; no jump "
                                  "comes before it"));
      break;
    }
    const uint8_t next = player::nextOrderPosition(order.data(), pos);
    const uint8_t entry = order[pos + 1u];
    // With 0, 1, 0x83, 0xFF in the list, position 1 is followed by 0x83, whose target 3 holds
    // 0xFF. The fault is placed at the jump, position 2, not at its target, and the break keeps
    // 0xFF from being tested as a pattern number.
    if (player::isJump(entry) && player::isJump(order[next])) {
      faults.push_back(atPosition(pos + 1u, "jump " + hexByte(entry) + " to position " +
                                                std::to_string(next) + " lands on another jump (" +
                                                hexByte(order[next]) +
                                                "), which play would take as a pattern number"));
      break;
    }
  }
  return faults;
}

namespace {

// The faults of `module`, up to `most` of them (random bytes can hold tens of thousands).
std::vector<Fault> faultsOf(std::span<const uint8_t> module, size_t most) {
  if (!isModuleSize(module.size())) return {Fault{{}, sizeFault(std::to_string(module.size()))}};
  const size_t patterns = patternCount(module.size());
  // The cap does not limit these: several order faults can come back even when most is 1, so
  // firstFault takes the front one.
  std::vector<Fault> faults = orderFaults(orderListOf(module), patterns);
  const uint8_t* data = module.data() + kHeadBytes;
  // Once the cap is reached the inner loop's test fails at once, so the remaining rows pass
  // without reading a byte.
  for (size_t p = 0; p < patterns; ++p)
    for (size_t r = 0; r < kRows; ++r)
      for (size_t c = 0; c < kChannels && faults.size() < most; ++c) {
        // Only an event's note byte is tested. Pattern 1, row 63, channel 8 lies 1152 + 63 * 18 +
        // 8 * 2 = 2302 bytes into the pattern data.
        const uint8_t note =
            data[p * kPatternBytes + r * player::kRowBytes + c * player::kEventBytes];
        if (player::isValidNote(note)) continue;
        Fault f;
        f.place = {Place::Kind::kEvent, 0, static_cast<int>(p), static_cast<int>(r),
                   static_cast<int>(c)};
        f.what = "note byte " + hexByte(note) + " is not valid";
        faults.push_back(std::move(f));
      }
  return faults;
}

}  // namespace

std::vector<Fault> moduleFaults(std::span<const uint8_t> module) {
  return faultsOf(module, SIZE_MAX);
}

std::optional<Fault> firstFault(std::span<const uint8_t> module) {
  std::vector<Fault> faults = faultsOf(module, 1);
  if (faults.empty()) return std::nullopt;
  return faults.front();
}

}  // namespace songmodule
