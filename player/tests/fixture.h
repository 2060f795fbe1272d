// Test fixtures for the player: song modules built byte by byte, a decoded log of the
// register writes a recording device saw, and a test base that runs code as the program of a
// virtual PC with the recording device at the card's ports.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/tests/recording_device.h"
#include "platform/vpc/machine.h"
#include "player/player.h"
#include "player/tests/expected_writes.h"

namespace player::test {

// A song module: 128 instrument records, the order list, `patterns` patterns, all zero to
// start with (instrument k of the default set has recognisable bytes, see withInstruments).
class ModuleBuilder {
 public:
  explicit ModuleBuilder(int patterns = 2);
  // Instrument records 0-8 with bytes (k << 4) | i, levels 0x10 + k and 0x20 + k (no key-scale
  // bits), connection FM, fine tune 0: startSong's writes are easy to tell apart.
  ModuleBuilder& withInstruments();
  ModuleBuilder& instrument(int number, const std::array<uint8_t, 12>& bytes);
  ModuleBuilder& instrumentByte(int number, int byte, uint8_t value);
  ModuleBuilder& order(int position, uint8_t entry);
  ModuleBuilder& event(int pattern, int row, int channel, uint8_t note, uint8_t effect);
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* record(int number) const { return bytes_.data() + number * 12; }

 private:
  std::vector<uint8_t> bytes_;
};

// The register writes among a recording device's port writes at `base` (address) and
// base + 1 (data): a write is a data output after an address output.
std::vector<RegWrite> registerWrites(const vpc::RecordingDevice& device, uint16_t base = 0x388,
                                     size_t fromPortWrite = 0);

// Runs the player on a fresh virtual PC with a recording device at 0x388-0x389 and the player's
// state at its load values.
class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest();
  ~PlayerTest() override;

  // Runs `body` as the machine's program; returns the return code.
  uint8_t run(const std::function<void()>& body);
  // Inside run(): lets time pass up to the next tick and has it delivered, `n` times.
  void deliverTicks(int n = 1);
  // Inside run(): starts `module` through function 0.
  void start(const ModuleBuilder& module, uint8_t polling = 0, uint8_t chaining = 0);

  std::vector<RegWrite> writes(size_t fromPortWrite = 0) const {
    return registerWrites(chip, 0x388, fromPortWrite);
  }
  size_t portWrites() const { return chip.writes().size(); }

  vpc::Machine machine;
  vpc::RecordingDevice chip;
};

}  // namespace player::test
