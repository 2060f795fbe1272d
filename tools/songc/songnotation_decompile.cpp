// The decompiler: any module of a valid size back to notation text that compiles to it.
#include <algorithm>
#include <array>
#include <bitset>
#include <stdexcept>

#include "player/state.h"
#include "songmodule/check.h"
#include "songmodule/notation_words.h"
#include "songmodule/order_walk.h"
#include "tools/songc/songnotation.h"
#include "tools/songc/songnotation_tables.h"

namespace songnotation {

namespace {

// The last row that play reaches in a pattern: the first that holds a break (all of its
// channels still play), or row 63.
std::size_t lastPlayedRow(const std::uint8_t* pattern) {
  for (std::size_t r = 0; r < player::kPatternRows; ++r)
    for (std::size_t c = 0; c < player::kChannels; ++c) {
      const std::uint8_t* event = pattern + r * player::kRowBytes + c * player::kEventBytes;
      if (event[0] != player::kInstrumentChange && event[1] == player::kPatternBreak) return r;
    }
  return player::kPatternRows - 1;
}

}  // namespace

std::string decompile(std::span<const std::uint8_t> module) {
  if (!isHeadAndWholePatterns(module.size()))
    throw std::invalid_argument("a song module has " + std::to_string(songmodule::kHeadBytes) +
                                " + n * " + std::to_string(player::kPatternBytes) +
                                " bytes; this one has " + std::to_string(module.size()));
  const std::size_t patternCount = songmodule::patternCount(module.size());
  std::string out;
  out += "; song module: " + std::to_string(patternCount) + " pattern" +
         (patternCount == 1 ? "" : "s") + ", " + std::to_string(module.size()) + " bytes\n";

  const std::vector<songmodule::Fault> faults = songmodule::moduleFaults(module);
  if (!faults.empty()) {
    out += "\nallow invalid\n";
    for (const auto& f : faults) out += "; " + f.text() + "\n";
  }

  // Records to declare: every one that holds something, and every one an instrument change names.
  std::array<bool, player::kInstrumentRecords> declare{};
  for (std::size_t n = 0; n < player::kInstrumentRecords; ++n) {
    const std::uint8_t* r = module.data() + n * player::kInstrumentRecordBytes;
    declare[n] =
        std::any_of(r, r + player::kInstrumentRecordBytes, [](std::uint8_t b) { return b != 0; });
  }
  for (std::size_t i = player::kPatternDataOffset; i < module.size(); i += 2) {
    if (module[i] == player::kInstrumentChange && module[i + 1] < 0x80)
      declare[module[i + 1]] = true;
  }
  for (std::size_t n = 0; n < player::kInstrumentRecords; ++n) {
    if (!declare[n]) continue;
    const std::uint8_t* r = module.data() + n * player::kInstrumentRecordBytes;
    out += "\ninstrument " + songmodule::instrumentName(static_cast<std::uint8_t>(n)) + " " +
           std::to_string(n) + "\n";
    if (std::all_of(r, r + player::kInstrumentRecordBytes, [](std::uint8_t b) { return b == 0; }))
      continue;
    for (int op = 0; op < 2; ++op) {
      out += op == 0 ? "  carrier  " : "  modulator";
      for (const Field& f : kOperatorFields) {
        int v = fieldValue(r, f, op);
        if (f.name == std::string_view("spare") && v == 0) continue;
        out += std::string(" ") + f.name + " ";
        out += f.kind == Field::Flag ? (v ? "on" : "off") : std::to_string(v);
      }
      out += "\n";
    }
    out += "  channel  ";
    for (const Field& f : kChannelFields) {
      int v = fieldValue(r, f, 0);
      if ((f.name == std::string_view("spare") || f.name == std::string_view("tuneSpare")) &&
          v == 0)
        continue;
      out += std::string(" ") + f.name + " ";
      out += f.kind == Field::Connection ? (v ? "additive" : "fm") : std::to_string(v);
    }
    out += "\n";
  }

  // Order list: runs of three or more equal entries are written once with a count.
  auto entryText = [](std::uint8_t v) -> std::string {
    if (!player::isJump(v)) return std::to_string(v);
    if (v - player::kJumpBit < player::kFirstTargetMeaningStart)
      return "j" + std::to_string(v - player::kJumpBit);
    if (v == 0xFF) return "loop";
    return rawText(v);
  };
  out += "\norder";
  const std::span<const std::uint8_t> order = songmodule::orderListOf(module);
  int onLine = 16;
  for (std::size_t i = 0; i < player::kOrderEntries;) {
    std::size_t j = i;
    while (j < player::kOrderEntries && order[j] == order[i]) ++j;
    std::size_t run = j - i;
    if (onLine >= 16) {
      out += "\n ";
      onLine = 0;
    }
    if (run >= 3) {
      out += " " + entryText(order[i]) + "*" + std::to_string(run);
      i = j;
    } else {
      out += " " + entryText(order[i]);
      ++i;
    }
    ++onLine;
  }
  out += "\n";

  // Rows that play never and hold nothing are left out: compiling gives them back as empty.
  const std::bitset<128> reached = songmodule::reachablePatterns(module);
  for (std::size_t p = 0; p < patternCount; ++p) {
    const std::uint8_t* pat =
        module.data() + player::kPatternDataOffset + p * player::kPatternBytes;
    const bool played = p < reached.size() && reached.test(p);
    const std::size_t lastPlayed = played ? lastPlayedRow(pat) : 0;
    out += "\npattern " + std::to_string(p);
    if (p >= reached.size()) out += "  ; past the patterns an order list can name";
    else if (!played) out += "  ; play never reaches it";
    else if (lastPlayed + 1 < player::kPatternRows)
      out += "  ; a break on row " + std::to_string(lastPlayed) + ": the rows after it never play";
    out += "\n";
    out += ";    ";
    for (std::size_t c = 0; c < player::kChannels; ++c) {
      std::string h = "| ch" + std::to_string(c);
      h.resize(12, ' ');
      out += h;
    }
    out += "\n";
    for (std::size_t r = 0; r < player::kPatternRows; ++r) {
      const std::uint8_t* rowBytes = pat + r * player::kRowBytes;
      if ((!played || r > lastPlayed) && std::all_of(rowBytes, rowBytes + player::kRowBytes,
                                                     [](std::uint8_t b) { return b == 0; }))
        continue;
      std::string line = "  " + std::string(r < 10 ? "0" : "") + std::to_string(r) + " ";
      for (std::size_t c = 0; c < player::kChannels; ++c) {
        const uint8_t* event = rowBytes + c * player::kEventBytes;
        std::string text = songmodule::cellText(songmodule::cellWords(event[0], event[1]));
        if (c + 1 < player::kChannels)
          text.resize(std::max<std::size_t>(text.size(), songmodule::kCellColumns), ' ');
        line += "| " + text + (c + 1 < player::kChannels ? " " : "");
      }
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace songnotation
