#include "tools/songc/songanalysis.h"

#include <cstdio>

#include "player/instruments.h"
#include "tools/songc/songnotation.h"

namespace songnotation {
namespace {

// The player's own note table, so that the walk hears the notes the player plays.
std::uint16_t noteFrequency(std::uint8_t note) {
  return note >= 1 && note <= kLastNote ? player::noteTable.word[note - 1] : 0;
}

struct Channel {
  ChannelSnapshot s;
  std::uint16_t frequency = 0;
};

}  // namespace

PassReport analysePass(std::span<const std::uint8_t> module) {
  PassReport rep;
  if (!isModuleSize(module.size()) || !moduleFaults(module).empty()) return rep;
  const std::uint8_t* order = module.data() + kOrderOffset;
  const std::uint8_t* patterns = module.data() + kPatternOffset;
  std::size_t patternCount = (module.size() - kPatternOffset) / kPatternSize;
  auto record = [&](int n) { return module.data() + n * kInstrumentSize; };

  std::array<Channel, 9> ch{};
  auto program = [&](Channel& c, int n) {
    c.s.instrument = static_cast<std::uint8_t>(n);
    c.s.carrierLevel = record(n)[2];
    c.s.modulatorLevel = record(n)[3];
    c.s.fineTune = record(n)[11] >> 4;
  };
  for (int k = 0; k < 9; ++k) {
    program(ch[k], k);
    rep.startState[k] = ch[k].s;
  }

  int position = 0, row = 0, speed = 2;
  rep.positions.push_back(0);
  rep.patterns.push_back(order[0]);
  for (;;) {
    int pattern = order[position];
    if (pattern >= static_cast<int>(patternCount)) break;
    const std::uint8_t* events = patterns + pattern * kPatternSize + row * 18;
    int countdown = speed;
    int playedRow = row;
    for (int c = 0; c < 9; ++c) {
      Channel& chan = ch[c];
      std::uint8_t note = events[c * 2], effect = events[c * 2 + 1];
      SongSpot spot{position, pattern, playedRow, c, {}};
      std::uint16_t before = chan.frequency;
      std::uint8_t tuneBefore = chan.s.fineTune;
      ++rep.noteBytes[note];
      if (note == kInstrumentChange) {
        int n = effect & 0x7F;
        ++rep.instrumentChanges[n];
        if (chan.s.instrument != n) {
          std::uint8_t newTune = record(n)[11] >> 4;
          if (newTune != 0 && (chan.frequency & 0x2000)) {
            spot.what = "instrument " + std::to_string(n) + " sounds the held note again";
            rep.resounds.push_back(spot);
          }
          program(chan, n);
        }
      } else {
        if (note == kKeyOff) {
          chan.frequency &= static_cast<std::uint16_t>(~0x2000);
        } else if (note != kNoNote) {
          chan.frequency = noteFrequency(note);
          if (note >= 2) ++rep.notesPerChannel[c];
        }
        ++rep.effectBytes[effect];
        int x = effect & 15, command = effect >> 4;
        if (effect == 0x01) {
          row = 63;
        } else if (effect != 0 && (command == 1 || command == 2)) {
          int low = chan.frequency & 0xFF;
          int moved = command == 1 ? low + x + 1 : low - (x + 1);
          if (moved < 0 || moved > 255) {
            spot.what = "slide from low byte " + std::to_string(low);
            rep.slideWraps.push_back(spot);
          }
          chan.frequency = static_cast<std::uint16_t>((chan.frequency & 0xFF00) | (moved & 0xFF));
        } else if (command == 0xA) {
          chan.s.carrierLevel = static_cast<std::uint8_t>(x * 4);
        } else if (command == 0xB) {
          chan.s.modulatorLevel = static_cast<std::uint8_t>(x * 4);
        } else if (command == 0xC) {
          chan.s.carrierLevel = static_cast<std::uint8_t>(x * 4);
          if (record(chan.s.instrument)[8] & 1) chan.s.modulatorLevel = static_cast<std::uint8_t>(x * 4);
        } else if (command == 0xF) {
          speed = x + 1;
          countdown = x + 1;
          spot.what = std::to_string(x + 1);
          rep.speedChanges.push_back(spot);
        }
      }
      if ((chan.frequency != before || chan.s.fineTune != tuneBefore) && (chan.frequency & 0x2000) &&
          (chan.frequency & 0xFF) + chan.s.fineTune > 255) {
        spot.what = "fine tune carries out of low byte " + std::to_string(chan.frequency & 0xFF);
        rep.tuneCarries.push_back(spot);
      }
    }
    ++rep.rows;
    rep.ticks += static_cast<std::uint32_t>(countdown);

    if (++row < 64) continue;
    row = 0;
    ++position;
    if (order[position] & 0x80) {
      int target = order[position] - 0x80;
      position = target >= 49 ? 0 : target;
    }
    if (position == 0) {
      rep.loopsToStart = true;
      break;
    }
    if (rep.positions.size() >= 256) break;
    rep.positions.push_back(position);
    rep.patterns.push_back(order[position]);
  }
  for (int k = 0; k < 9; ++k) rep.endState[k] = ch[k].s;
  rep.endSpeed = static_cast<std::uint8_t>(speed);
  rep.seconds = rep.ticks / kTicksPerSecond;
  return rep;
}

std::string describe(const PassReport& r) {
  std::string s;
  char buf[256];
  std::snprintf(buf, sizeof buf, "one pass: %u rows, %u ticks, %.2f s%s\n", r.rows, r.ticks, r.seconds,
                r.loopsToStart ? ", then back to order position 0" : ", does not come back to position 0");
  s += buf;
  s += "order positions played:";
  for (std::size_t i = 0; i < r.positions.size(); ++i)
    s += " " + std::to_string(r.positions[i]) + ":" + std::to_string(r.patterns[i]);
  s += "\n";
  std::uint32_t notes = 0;
  for (int n = 2; n <= kLastNote; ++n) notes += r.noteBytes[n];
  int lo = 0, hi = 0;
  for (int n = 2; n <= kLastNote; ++n)
    if (r.noteBytes[n]) { if (!lo) lo = n; hi = n; }
  std::snprintf(buf, sizeof buf, "notes: %u (%s to %s), silent notes %u, key offs %u, instrument changes %u\n",
                notes, lo ? noteName(static_cast<std::uint8_t>(lo)).c_str() : "-",
                hi ? noteName(static_cast<std::uint8_t>(hi)).c_str() : "-", r.noteBytes[kSilentNote],
                r.noteBytes[kKeyOff], r.noteBytes[kInstrumentChange]);
  s += buf;
  s += "notes per channel:";
  for (int c = 0; c < 9; ++c) s += " " + std::to_string(r.notesPerChannel[c]);
  s += "\ninstrument changes to:";
  for (int n = 0; n < 128; ++n)
    if (r.instrumentChanges[n]) s += " " + std::to_string(n) + "x" + std::to_string(r.instrumentChanges[n]);
  s += "\neffect bytes:";
  for (int e = 1; e < 256; ++e) {
    if (!r.effectBytes[e]) continue;
    std::snprintf(buf, sizeof buf, " %02X x%u", e, r.effectBytes[e]);
    s += buf;
  }
  s += "\n";
  auto spots = [&](const char* title, const std::vector<SongSpot>& v) {
    std::snprintf(buf, sizeof buf, "%s: %zu\n", title, v.size());
    s += buf;
    for (std::size_t i = 0; i < v.size() && i < 20; ++i) {
      std::snprintf(buf, sizeof buf, "  position %d pattern %d row %d channel %d: %s\n", v[i].position,
                    v[i].pattern, v[i].row, v[i].channel, v[i].what.c_str());
      s += buf;
    }
  };
  spots("speed changes", r.speedChanges);
  spots("slides that wrap the low byte", r.slideWraps);
  spots("fine tune carries", r.tuneCarries);
  spots("instrument changes that sound a held note again", r.resounds);
  bool same = r.startState == r.endState && r.endSpeed == 2;
  s += same ? "the next pass starts with the same instruments, levels and speed\n"
            : "the next pass starts differently:\n";
  if (!same) {
    for (int k = 0; k < 9; ++k) {
      if (r.startState[k] == r.endState[k]) continue;
      std::snprintf(buf, sizeof buf, "  channel %d: instrument %d->%d carrier %02X->%02X modulator %02X->%02X\n", k,
                    r.startState[k].instrument, r.endState[k].instrument, r.startState[k].carrierLevel,
                    r.endState[k].carrierLevel, r.startState[k].modulatorLevel, r.endState[k].modulatorLevel);
      s += buf;
    }
    if (r.endSpeed != 2) s += "  speed " + std::to_string(r.endSpeed) + "\n";
  }
  return s;
}

}  // namespace songnotation
