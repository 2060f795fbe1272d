// One pass of a song module through the player itself, on our virtual PC: the rows and ticks
// it plays and the channel fields its events change, read from the player's state after every
// tick. It measures a song (length, tuning, what it uses) and finds the spots where a module
// plays something its writer may not have meant (a slide that wraps the F-number's low byte, a
// note that an instrument change sounds again, a note on an empty record, a next pass that
// plays otherwise than the first).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/timing.h"
#include "player/state.h"

namespace songnotation {

inline constexpr double kTicksPerSecond = double(vpc::kPitHz) / vpc::kPitDivisor;

struct ChannelSnapshot {
  std::uint8_t instrument = 0xFF;
  std::uint8_t carrierLevel = 0;
  std::uint8_t modulatorLevel = 0;
  std::uint8_t fineTune = 0;
  bool operator==(const ChannelSnapshot&) const = default;
};

struct SongSpot {
  int position = 0;
  int pattern = 0;
  int row = 0;
  int channel = 0;
  int record = 0;  // the instrument record the channel holds after the row
  std::string what;
};

// What a note sounds at on the chip with a fine tune, with the carrier's multiplier 1: the
// note table's F-number and block, the fine tune added to the F-number's low byte, and the
// chip's f = F-number * 2^block * 49716 Hz / 2^20.
double pitchHz(std::uint8_t note, int fineTune);
// How far that lies, in cents, from the equal-tempered pitch (A = 440 Hz) a semitone above the
// note's name: the note table starts a semitone above C, so C-4 sounds near C#4.
double centsFromSemitoneAbove(std::uint8_t note, int fineTune);

// The struck notes of one fine tune, in cents from a semitone above their names.
struct TuningSpread {
  std::uint32_t notes = 0;
  double lowest = 0, highest = 0, sum = 0;
};

struct PassReport {
  bool loopsToStart = false;  // play came back to order position 0 after the pass
  int loopTarget = 0;         // the position play came back to
  std::uint32_t rows = 0;
  std::uint32_t ticks = 0;
  double seconds = 0.0;           // the pass's ticks, each a timer period long
  std::uint64_t fromStartNs = 0;  // the song's start to the tick that begins the next pass: the
                                  // ticks and the wait for the first (as fmplay times a pass)
  std::vector<int> positions;     // order positions played, in order
  std::vector<int> patterns;      // the pattern played at each of them
  std::array<ChannelSnapshot, player::kChannels> startState{};
  std::array<ChannelSnapshot, player::kChannels> endState{};
  std::uint8_t endSpeed = 0;
  // Counted over the rows played in the pass (a pattern cut short by a break counts its
  // played rows only).
  std::array<std::uint32_t, 256> noteBytes{};
  std::array<std::uint32_t, 256> effectBytes{};  // events whose note byte is not 128
  std::array<std::uint32_t, 128> instrumentChanges{};
  std::array<std::uint32_t, player::kChannels> notesPerChannel{};
  std::vector<SongSpot> slideWraps;    // a slide carried or borrowed out of the low byte
  std::vector<SongSpot> tuneCarries;   // low byte + fineTune of a keyed note left 8 bits
  std::vector<SongSpot> resounds;      // an instrument change that sounds the old note again
  std::vector<SongSpot> speedChanges;  // with the new ticks per row in `what`
  // A note struck on a channel that holds an all-zero record (one the notation never
  // declares, or declares empty): its attack rate is 0, so it sounds nothing.
  std::vector<SongSpot> emptyRecordNotes;
  std::array<TuningSpread, 16> tuning{};  // by the channel's fine tune at each note struck
  // The next pass, played too and held against this one from the position it starts at: the
  // player's state (each channel's frequency, instrument, levels and fine tune, and the speed)
  // tick for tick.
  bool nextPassPlaysTheSame = true;
  SongSpot nextPassDiffers;  // the row where it first plays otherwise, when it does
  std::uint32_t nextPassTicks = 0;
};

// Plays from the start of the song until play comes back to a position it has played (the
// song's loop). A module that fails the checks (songmodule/check.h) gives an empty report.
PassReport analysePass(std::span<const std::uint8_t> module);

std::string describe(const PassReport& report);

}  // namespace songnotation
