#include "tools/songc/songanalysis.h"

#include <algorithm>
#include <cstdio>

#include "player/player.h"
#include "songmodule/check.h"
#include "tools/songc/songnotation.h"
#include "vpcrun/play_run.h"

namespace songnotation {
namespace {

constexpr uint16_t kKeyOnBit = 0x2000;
// More than any pass can last: 51 positions of 64 rows of 16 ticks.
constexpr uint32_t kMostTicks = player::kOrderEntries * player::kPatternRows * 16 + 1;

ChannelSnapshot snapshot(const player::ChannelState& c) {
  return {c.instrument, c.carrierLevel, c.modulatorLevel, c.fineTune};
}

// One pass of the player itself on our virtual PC, as fmplay runs it but with no card on the
// bus: every tick's callback reads the player's state and notes what the row it played did.
class PassRun : public vpcrun::PlayHost {
 public:
  explicit PassRun(std::span<const std::uint8_t> module)
      : module_(module), run_(module, {.card = false}) {}

  PassReport run() {
    run_.run(*this);
    rep_.seconds = rep_.ticks / kTicksPerSecond;
    return rep_;
  }

 private:
  void onStarted() override {
    const player::PlayerState& s = player::playerState();
    for (int k = 0; k < player::kChannels; ++k) rep_.startState[k] = snapshot(s.channels[k]);
    std::copy(std::begin(s.channels), std::end(s.channels), before_);
  }

  Command idle(vpcrun::PlayRun& run) override {
    if (done_) return Command::kStop;  // the pass is over
    run.advanceToNextTick();
    return Command::kWait;
  }

  void onTick(const vpcrun::TickReport& r) override {
    const player::PlayerState& s = player::playerState();
    ++rep_.ticks;
    if (r.rowPlayed) takeRow(s, r);
    std::copy(std::begin(s.channels), std::end(s.channels), before_);
    // The pass ends before the tick that would begin the next.
    const bool passEnds = run_.nextTickBeginsPass();
    if (passEnds || rep_.ticks >= kMostTicks) {
      done_ = true;
      rep_.loopsToStart = passEnds && s.orderPosition == 0;
      rep_.loopTarget = s.orderPosition;
      for (int k = 0; k < player::kChannels; ++k) rep_.endState[k] = snapshot(s.channels[k]);
      rep_.endSpeed = s.speed;
    }
  }

  void takeRow(const player::PlayerState& s, const vpcrun::TickReport& r) {
    const int position = r.orderPosition, row = r.row, pattern = s.currentPattern;
    ++rep_.rows;
    if (r.enteredPosition) {
      rep_.positions.push_back(position);
      rep_.patterns.push_back(pattern);
    }
    const std::uint8_t* events = player::rowEvents(module_.data() + player::kPatternDataOffset,
                                                   s.currentPattern, static_cast<uint8_t>(row));
    for (int c = 0; c < player::kChannels; ++c) {
      const player::PatternEvent e = player::eventAt(events, static_cast<uint8_t>(c));
      const player::ChannelState& was = before_[c];
      const player::ChannelState& now = s.channels[c];
      SongSpot spot{position, pattern, row, c, now.instrument, {}};
      ++rep_.noteBytes[e.note];
      if (e.note == player::kInstrumentChange) {
        const int n = e.effect & 0x7F;
        ++rep_.instrumentChanges[n];
        // Programming the instrument keys the channel off; a fine tune then makes the refresh
        // write the held frequency again, with the key bit.
        if (was.instrument != n && (was.frequency & kKeyOnBit) && now.fineTune != 0) {
          spot.what = "instrument " + std::to_string(n) + " sounds the held note again";
          rep_.resounds.push_back(spot);
        }
      } else {
        if (e.note >= 2 && e.note <= player::kHighestNote) {
          ++rep_.notesPerChannel[c];
          const std::uint8_t* record =
              module_.data() + (now.instrument & 0x7F) * player::kInstrumentRecordBytes;
          if (std::all_of(record, record + player::kInstrumentRecordBytes,
                          [](std::uint8_t b) { return b == 0; })) {
            SongSpot silent = spot;
            silent.what = noteName(e.note) + " on record " + std::to_string(now.instrument);
            rep_.emptyRecordNotes.push_back(silent);
          }
        }
        ++rep_.effectBytes[e.effect];
        const int command = e.effect >> 4, step = (e.effect & 15) + 1;
        const int low = now.frequency & 0xFF;
        if (command == 1 && low < step) {
          spot.what = "slide from low byte " + std::to_string((low - step) & 0xFF);
          rep_.slideWraps.push_back(spot);
        } else if (command == 2 && low > 255 - step) {
          spot.what = "slide from low byte " + std::to_string((low + step) & 0xFF);
          rep_.slideWraps.push_back(spot);
        } else if (command == 0xF) {
          spot.what = std::to_string(step);
          rep_.speedChanges.push_back(spot);
        }
      }
      if ((now.frequency != was.frequency || now.fineTune != was.fineTune) &&
          (now.frequency & kKeyOnBit) && (now.frequency & 0xFF) + now.fineTune > 255) {
        spot.what = "fine tune carries out of low byte " + std::to_string(now.frequency & 0xFF);
        rep_.tuneCarries.push_back(spot);
      }
    }
  }

  std::span<const std::uint8_t> module_;
  vpcrun::PlayRun run_;
  PassReport rep_;
  player::ChannelState before_[player::kChannels];
  bool done_ = false;
};

}  // namespace

PassReport analysePass(std::span<const std::uint8_t> module) {
  if (songmodule::firstFault(module)) return {};
  return PassRun(module).run();
}

std::string describe(const PassReport& r) {
  std::string s;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "one pass: %u rows, %u ticks, %.2f s, then back to order position %d\n", r.rows,
                r.ticks, r.seconds, r.loopTarget);
  s += buf;
  s += "order positions played:";
  for (std::size_t i = 0; i < r.positions.size(); ++i)
    s += " " + std::to_string(r.positions[i]) + ":" + std::to_string(r.patterns[i]);
  s += "\n";
  std::uint32_t notes = 0;
  for (int n = 2; n <= player::kHighestNote; ++n) notes += r.noteBytes[n];
  int lo = 0, hi = 0;
  for (int n = 2; n <= player::kHighestNote; ++n)
    if (r.noteBytes[n]) {
      if (!lo) lo = n;
      hi = n;
    }
  std::snprintf(buf, sizeof buf,
                "notes: %u (%s to %s), silent notes %u, key offs %u, instrument changes %u\n",
                notes, lo ? noteName(static_cast<std::uint8_t>(lo)).c_str() : "-",
                hi ? noteName(static_cast<std::uint8_t>(hi)).c_str() : "-",
                r.noteBytes[player::kSilentNote], r.noteBytes[player::kKeyOff],
                r.noteBytes[player::kInstrumentChange]);
  s += buf;
  s += "notes per channel:";
  for (int c = 0; c < player::kChannels; ++c) s += " " + std::to_string(r.notesPerChannel[c]);
  s += "\ninstrument changes to:";
  for (int n = 0; n < 128; ++n)
    if (r.instrumentChanges[n])
      s += " " + std::to_string(n) + "x" + std::to_string(r.instrumentChanges[n]);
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
      std::snprintf(buf, sizeof buf, "  position %d pattern %d row %d channel %d: %s\n",
                    v[i].position, v[i].pattern, v[i].row, v[i].channel, v[i].what.c_str());
      s += buf;
    }
  };
  spots("speed changes", r.speedChanges);
  spots("slides that wrap the low byte", r.slideWraps);
  spots("fine tune carries", r.tuneCarries);
  spots("instrument changes that sound a held note again", r.resounds);
  spots("notes on an all-zero record, which sound nothing", r.emptyRecordNotes);
  bool same = r.startState == r.endState && r.endSpeed == 2;
  s += same ? "the next pass starts with the same instruments, levels and speed\n"
            : "the next pass starts differently:\n";
  if (!same) {
    for (int k = 0; k < player::kChannels; ++k) {
      if (r.startState[k] == r.endState[k]) continue;
      std::snprintf(buf, sizeof buf,
                    "  channel %d: instrument %d->%d carrier %02X->%02X modulator %02X->%02X\n", k,
                    r.startState[k].instrument, r.endState[k].instrument,
                    r.startState[k].carrierLevel, r.endState[k].carrierLevel,
                    r.startState[k].modulatorLevel, r.endState[k].modulatorLevel);
      s += buf;
    }
    if (r.endSpeed != 2) s += "  speed " + std::to_string(r.endSpeed) + "\n";
  }
  return s;
}

}  // namespace songnotation
