#include "tools/songc/songanalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "opl2/opl2.h"
#include "player/instruments.h"
#include "player/player.h"
#include "songmodule/check.h"
#include "tools/songc/songnotation.h"
#include "tools/songc/songnotation_tables.h"
#include "vpcrun/play_run.h"

namespace songnotation {
namespace {

constexpr uint16_t kKeyOnBit = 0x2000;
// More than any pass can last: 51 positions of 64 rows of 16 ticks.
constexpr uint32_t kMostTicks = player::kOrderEntries * player::kPatternRows * 16 + 1;

ChannelSnapshot snapshot(const player::ChannelState& c) {
  return {c.instrument, c.carrierLevel, c.modulatorLevel, c.fineTune};
}

// A note struck in a pass: the tick (from 0), the channel, the note and what the channel holds
// after its row. Two passes that strike the same notes at the same ticks with the same
// instruments, levels and fine tunes play the same; what differs is at most the tail of a
// note from before.
struct Strike {
  std::uint32_t tick;
  int channel;
  std::uint8_t note;
  ChannelSnapshot holds;
  bool operator==(const Strike&) const = default;
};

// One pass of the player itself on our virtual PC, as fmplay runs it but with no card on the
// bus: every tick's callback reads the player's state and notes what the row it played did;
// then the next pass, held against it note for note.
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
    if (done_) return Command::kStop;  // both passes are over
    run.advanceToNextTick();
    return Command::kWait;
  }

  void onTick(const vpcrun::TickReport& r) override {
    const player::PlayerState& s = player::playerState();
    // The pass ends before the tick that would begin the next.
    const bool passEnds = run_.nextTickBeginsPass();
    if (inNextPass_) {
      nextPassTick(s, r, passEnds);
      done_ = passEnds || rep_.nextPassTicks >= kMostTicks;
      return;
    }
    ++rep_.ticks;
    if (r.rowPlayed) {
      takeRow(s, r);
      strikesOf(s, r, rep_.ticks - 1, strikes_);
    }
    if (r.enteredPosition) enteredAt_[r.orderPosition] = rep_.ticks - 1;
    std::copy(std::begin(s.channels), std::end(s.channels), before_);
    if (passEnds || rep_.ticks >= kMostTicks) {
      rep_.loopsToStart = passEnds && s.orderPosition == 0;
      rep_.loopTarget = s.orderPosition;
      for (int k = 0; k < player::kChannels; ++k) rep_.endState[k] = snapshot(s.channels[k]);
      rep_.endSpeed = s.speed;
      rep_.fromStartNs = run_.nextTickNs();
      // A pass that never came back to a position has no next pass to hold against it.
      inNextPass_ = passEnds;
      done_ = !passEnds;
      compareFrom_ = enteredAt_[s.orderPosition];
      while (nextStrike_ < strikes_.size() && strikes_[nextStrike_].tick < compareFrom_)
        ++nextStrike_;
    }
  }

  // The notes the row just played strikes, in channel order.
  void strikesOf(const player::PlayerState& s, const vpcrun::TickReport& r, std::uint32_t tick,
                 std::vector<Strike>& out) const {
    const std::uint8_t* events =
        player::rowEvents(module_.data() + player::kPatternDataOffset, s.currentPattern, r.row);
    for (int c = 0; c < player::kChannels; ++c) {
      const std::uint8_t note = player::eventAt(events, static_cast<uint8_t>(c)).note;
      if (note >= 1 && note <= player::kHighestNote)
        out.push_back({tick, c, note, snapshot(s.channels[c])});
    }
  }

  // The next pass plays as this one did when it strikes the same, as from where this pass
  // entered the position the next starts at, and ends after as many ticks.
  void nextPassTick(const player::PlayerState& s, const vpcrun::TickReport& r, bool passEnds) {
    const std::uint32_t tick = compareFrom_ + rep_.nextPassTicks++;
    if (!rep_.nextPassPlaysTheSame) return;
    std::vector<Strike> now;
    if (r.rowPlayed) strikesOf(s, r, tick, now);
    int differs = -2;  // the channel; -1 for the pass's length; -2 while the same
    for (const Strike& k : now) {
      if (nextStrike_ >= strikes_.size() || !(strikes_[nextStrike_] == k)) {
        differs = k.channel;
        break;
      }
      ++nextStrike_;
    }
    if (differs == -2 && nextStrike_ < strikes_.size() && strikes_[nextStrike_].tick <= tick)
      differs = strikes_[nextStrike_].channel;  // a note of the first pass is not struck
    if (differs == -2 && passEnds && rep_.nextPassTicks != rep_.ticks - compareFrom_) differs = -1;
    if (differs == -2) return;
    rep_.nextPassPlaysTheSame = false;
    rep_.nextPassDiffers = {r.orderPosition, r.pattern, r.row, differs, 0, {}};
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
          TuningSpread& t = rep_.tuning[now.fineTune & 15];
          const double cents = centsFromSemitoneAbove(e.note, now.fineTune);
          t.lowest = t.notes == 0 ? cents : std::min(t.lowest, cents);
          t.highest = t.notes == 0 ? cents : std::max(t.highest, cents);
          t.sum += cents;
          ++t.notes;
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
  std::vector<Strike> strikes_;                                   // the first pass's
  std::array<std::uint32_t, player::kOrderEntries> enteredAt_{};  // tick, from 0
  std::uint32_t compareFrom_ = 0;
  std::size_t nextStrike_ = 0;  // the first pass's strike the next one's next should equal
  bool inNextPass_ = false;
  bool done_ = false;
};

}  // namespace

double pitchHz(std::uint8_t note, int fineTune) {
  if (note < 2 || note > player::kHighestNote) return 0;
  const std::uint16_t word = player::noteTable.word[note - 1];
  const int block = (word >> 10) & 7;
  // The refresh adds the fine tune to the low byte alone, a carry dropped.
  const int fNumber = (word & 0x300) | (((word & 0xFF) + fineTune) & 0xFF);
  constexpr double kChipHz = double(opl2::kMasterClockHz) / opl2::kClocksPerSample;
  return fNumber * kChipHz * (1 << block) / (1 << 20);
}

double centsFromSemitoneAbove(std::uint8_t note, int fineTune) {
  if (note < 2 || note > player::kHighestNote) return 0;
  // MIDI numbering: C-4 is 60, A-4 is 69 at 440 Hz; one semitone above the name.
  const int heard = 12 * ((note - 2) / 12 + 1) + (note - 2) % 12 + 1;
  return 1200.0 * std::log2(pitchHz(note, fineTune) / (440.0 * std::exp2((heard - 69) / 12.0)));
}

PassReport analysePass(std::span<const std::uint8_t> module) {
  if (songmodule::firstFault(module)) return {};
  return PassRun(module).run();
}

namespace {

// The player's speed when a song starts (its rows take this many ticks until a speed command).
constexpr int kStartSpeed = 2;

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// "3:37.230", as fmplay gives lengths.
std::string clockText(double seconds) {
  const long long ms = std::llround(seconds * 1000);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
  return buf;
}

std::string signedCents(double c) { return (c >= 0 ? "+" : "") + fixed(c, 1); }

// The tuning of the notes struck, by fine tune: what a composer needs to know to pitch another
// part against the song.
std::string tuningText(const std::array<TuningSpread, 16>& tuning) {
  std::string s = "tuning: notes sound a semitone above their names (A-4 near A#4), and from that";
  bool any = false;
  for (int f = 15; f >= 0; --f) {
    const TuningSpread& t = tuning[f];
    if (t.notes == 0) continue;
    s += std::string(any ? ";" : "") + " with fineTune " + std::to_string(f) + " " +
         signedCents(t.sum / t.notes) + " cents on average (" + signedCents(t.lowest) + " to " +
         signedCents(t.highest) + ", " + std::to_string(t.notes) + " notes)";
    any = true;
  }
  return s + (any ? "\n" : " nothing: no note is struck\n");
}

}  // namespace

std::string describe(const PassReport& r) {
  std::string s;
  char buf[256];
  std::snprintf(buf, sizeof buf, "one pass: %u rows, %u ticks, then back to order position %d\n",
                r.rows, r.ticks, r.loopTarget);
  s += buf;
  // fmplay times a pass from the song's start; the first tick falls due a timer period after
  // it, so that figure is the ticks' time and one period more.
  s += "length: " + clockText(r.fromStartNs / 1e9) +
       " from the start, as fmplay times it: " + "the ticks take " + clockText(r.seconds) +
       ", and the first comes " + fixed(1000.0 / kTicksPerSecond, 1) + " ms after the start\n";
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
  s += "\neffects:";
  for (int e = 1; e < 256; ++e)
    if (r.effectBytes[e])
      s += " " + effectText(static_cast<std::uint8_t>(e)) + " x" + std::to_string(r.effectBytes[e]);
  s += "\n";
  s += tuningText(r.tuning);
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
  const bool same = r.startState == r.endState && r.endSpeed == kStartSpeed;
  s += same ? "the next pass starts with the same instruments, levels and speed"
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
    if (r.endSpeed != kStartSpeed)
      s += "  speed " + std::to_string(r.endSpeed) + " (the song starts at " +
           std::to_string(kStartSpeed) + ")\n";
  }
  if (r.nextPassTicks == 0) {
    s += same ? "\n" : "";
  } else if (r.nextPassPlaysTheSame) {
    s += std::string(same ? ", " : "  ") + "and it plays as this one did from position " +
         std::to_string(r.loopTarget) + (same ? "\n" : ": the difference changes nothing\n");
  } else {
    const SongSpot& d = r.nextPassDiffers;
    std::snprintf(buf, sizeof buf,
                  "%sand it plays otherwise from position %d pattern %d row %d channel %d on; "
                  "it lasts %u ticks, %s\n",
                  same ? ", " : "  ", d.position, d.pattern, d.row, d.channel, r.nextPassTicks,
                  clockText(r.nextPassTicks / kTicksPerSecond).c_str());
    s += buf;
  }
  return s;
}

}  // namespace songnotation
