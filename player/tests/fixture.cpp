/*
 * Lays out song modules as one flat byte buffer, runs test code as the program of a virtual PC,
 * and turns the resulting port traffic back into register writes. A test fills a module first and
 * then calls run(); inside its body start() hands the player the module's bytes and deliverTicks()
 * moves time on. The player's state is global, so it is put back to its load values around each
 * test.
 */
#include "player/tests/fixture.h"

#include <ostream>

#include "player/module.h"

namespace player::test {

ModuleBuilder::ModuleBuilder(int patterns)
    : bytes_(kPatternDataOffset + static_cast<size_t>(patterns) * kPatternBytes, 0) {}

ModuleBuilder& ModuleBuilder::withInstruments() {
  for (int k = 0; k < 9; ++k) {
    std::array<uint8_t, 12> r{};
    for (int i = 0; i < 11; ++i) r[i] = static_cast<uint8_t>((k << 4) | i);
    // The levels replace the pattern bytes because (k << 4) | 2 sets key-scale bits from k = 4 on,
    // 0x42 for instance, while 0x14 has none.
    r[2] = static_cast<uint8_t>(0x10 + k);
    r[3] = static_cast<uint8_t>(0x20 + k);
    r[8] = static_cast<uint8_t>(k << 4);  // feedback k & 7, connection 0 (FM)
    r[11] = 0x00;
    instrument(k, r);
  }
  return *this;
}

ModuleBuilder& ModuleBuilder::instrument(int number, const std::array<uint8_t, 12>& bytes) {
  for (int i = 0; i < 12; ++i) bytes_[number * 12 + i] = bytes[i];
  return *this;
}

ModuleBuilder& ModuleBuilder::instrumentByte(int number, int byte, uint8_t value) {
  bytes_[number * 12 + byte] = value;
  return *this;
}

ModuleBuilder& ModuleBuilder::order(int position, uint8_t entry) {
  bytes_[kOrderListOffset + position] = entry;
  return *this;
}

ModuleBuilder& ModuleBuilder::event(int pattern, int row, int channel, uint8_t note,
                                    uint8_t effect) {
  const size_t at = kPatternDataOffset + static_cast<size_t>(pattern) * kPatternBytes +
                    row * kRowBytes + channel * kEventBytes;
  bytes_.at(at) = note;
  bytes_.at(at + 1) = effect;
  return *this;
}

std::vector<RegWrite> registerWrites(const vpc::RecordingDevice& device, uint16_t base,
                                     size_t fromPortWrite) {
  // The address stays latched, so one address output followed by two data outputs gives two writes
  // to the same register. A data output ahead of the first address in the range is dropped.
  std::vector<RegWrite> out;
  bool haveAddress = false;
  uint8_t reg = 0;
  const auto& all = device.writes();
  for (size_t i = fromPortWrite; i < all.size(); ++i) {
    if (all[i].port == base) {
      reg = all[i].value;
      haveAddress = true;
    } else if (all[i].port == base + 1 && haveAddress) {
      out.push_back({reg, all[i].value});
    }
  }
  return out;
}

namespace {
// The machine is given a plain function, which cannot carry a capture, so the body travels through
// this pointer. It is set only while run() is active, so calls cannot nest.
const std::function<void()>* g_body = nullptr;
void runBody() { (*g_body)(); }
}  // namespace

PlayerTest::PlayerTest() {
  restoreLoadState();
  machine.bus().attach(0x388, 0x389, &chip);
}

PlayerTest::~PlayerTest() { restoreLoadState(); }

uint8_t PlayerTest::run(const std::function<void()>& body) {
  g_body = &body;
  const uint8_t code = machine.run(&runBody);
  g_body = nullptr;
  return code;
}

void PlayerTest::deliverTicks(int n) {
  for (int i = 0; i < n; ++i) machine.advanceTo(machine.nextTickDue());
}

void PlayerTest::start(const ModuleBuilder& module, uint8_t polling, uint8_t chaining) {
  EntryArgs args;
  args.module = module.data();
  args.moduleBytes = module.size();
  args.pollingFlag = polling;
  args.chainingFlag = chaining;
  playerEntry(kStartSong, args);
}

}  // namespace player::test
