// The OPL2 card on the port bus: writes act at their virtual time, the status follows the
// timers in virtual time, no synthesis without a sink, the write observer.
#include <gtest/gtest.h>

#include <vector>

#include "audio/sink.h"
#include "platform/vpc/opl2_card.h"
#include "platform/vpc/port_bus.h"

namespace {

using vpc::Nanos;
using vpc::Opl2Card;

struct Rig {
  explicit Rig(uint16_t base = 0x388) : card(base) {
    bus.attach(base, base + 1, &card);
    card.setSink(&sink);
  }
  // A register write as the player makes it: address, then data `gap` ns later.
  void write(Nanos t, uint8_t reg, uint8_t value, Nanos gap = 6000) {
    bus.out(card.basePort(), reg, t);
    bus.out(card.basePort() + 1, value, t + gap);
  }
  vpc::PortBus bus;
  Opl2Card card;
  audio::BufferSink sink;
};

// A full-level carrier on channel 0, keyed on by the last write (at `keyAt`).
void note(Rig& r, Nanos keyAt) {
  const uint8_t regs[][2] = {{0x40, 0x3f}, {0x23, 0x21}, {0x43, 0x00},
                             {0x63, 0xf0}, {0x83, 0x0f}, {0xa0, 0x44}};
  Nanos t = 0;
  for (auto& rv : regs) r.write(t += 30000, rv[0], rv[1]);
  ASSERT_LT(t + 30000, keyAt);
  r.write(keyAt - 6000, 0xb0, 0x32);  // data output at keyAt
}

size_t firstSound(const std::vector<int16_t>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] > 100 || v[i] < -100) return i;
  return v.size();
}

TEST(Opl2Card, SampleTimesRoundTrip) {
  // sampleTime rounds up, so a write one ns before it still lands at sample k.
  for (uint64_t k : {1ull, 1000ull, 49716ull, 3579545ull, 123456789ull}) {
    const Nanos t = Opl2Card::sampleTime(k);
    EXPECT_EQ(Opl2Card::sampleAtOrAfter(t - 1), k);
    const bool exact = (k * 72 * 1000000000ull) % opl2::kMasterClockHz == 0;
    EXPECT_EQ(Opl2Card::sampleAtOrAfter(t), exact ? k : k + 1) << k;
  }
  EXPECT_EQ(Opl2Card::sampleTime(3579545), 72'000'000'000ull);
  EXPECT_EQ(Opl2Card::sampleAtOrAfter(0), 0u);
}

TEST(Opl2Card, WriteActsFromTheFirstSampleAtOrAfterItsTime) {
  // A key-on acting before sample k sounds from sample k + 1 (envelope latency).
  const uint64_t k = 1000;
  for (Nanos delta : {Nanos(0), Nanos(1)}) {
    Rig r;
    const Nanos at = Opl2Card::sampleTime(k) - 1 + delta;  // at sample k's time, or 1 ns later
    note(r, at);                                           // the key-on data output lands at `at`
    r.card.advanceTo(Opl2Card::sampleTime(k + 100) - 1);
    EXPECT_EQ(r.sink.samples().size(), k + 100);
    EXPECT_EQ(firstSound(r.sink.samples()), (delta ? k + 1 : k) + 1) << "delta " << delta;
  }
}

TEST(Opl2Card, RendersUpToEachWriteBeforeActing) {
  Rig r;
  note(r, 5'000'000);
  // Rendered up to the write; the sink gets the samples in blocks, all of them by advanceTo.
  EXPECT_EQ(r.card.samplePosition(), Opl2Card::sampleAtOrAfter(5'000'000));
  EXPECT_LE(r.sink.samples().size(), r.card.samplePosition());
  r.card.advanceTo(10'000'000);
  EXPECT_EQ(r.sink.samples().size(), Opl2Card::sampleAtOrAfter(10'000'000));
  r.card.advanceTo(9'000'000);  // time never goes back
  EXPECT_EQ(r.sink.samples().size(), Opl2Card::sampleAtOrAfter(10'000'000));
}

TEST(Opl2Card, StatusFollowsTimerOneInVirtualTime) {
  Rig r(0x228);
  r.write(0, 0x04, 0x60);
  r.write(40000, 0x04, 0x80);
  EXPECT_EQ(r.bus.in(0x228, 80000) & 0xe0, 0x00);
  r.write(100000, 0x02, 0xff);
  r.write(140000, 0x04, 0x21);  // data output at 146000 ns
  const uint64_t start = Opl2Card::sampleAtOrAfter(146000);
  const Nanos due = Opl2Card::sampleTime(start + 4);  // one 80.46 us step
  EXPECT_EQ(r.bus.in(0x228, due - 1) & 0xe0, 0x00);
  EXPECT_EQ(r.bus.in(0x228, due) & 0xe0, 0xc0);
  EXPECT_EQ(r.bus.in(0x228, 14'000'000) & 0xe0, 0xc0);
  r.write(14'100'000, 0x04, 0x60);
  r.write(14'140'000, 0x04, 0x80);
  EXPECT_EQ(r.bus.in(0x228, 14'200'000) & 0xe0, 0x00);
  // Nothing at the default base: that is another card's port.
  EXPECT_EQ(r.bus.in(0x388, 14'200'000), 0xff);
}

TEST(Opl2Card, WithoutASinkItKeepsTimersButSynthesisesNothing) {
  for (bool nullSink : {false, true}) {
    vpc::PortBus bus;
    Opl2Card card;
    audio::NullSink discard;
    if (nullSink) card.setSink(&discard);
    bus.attach(0x388, 0x389, &card);
    bus.out(0x388, 0x02, 0);
    bus.out(0x389, 0x00, 1000);
    bus.out(0x388, 0x04, 2000);
    bus.out(0x389, 0x01, 3000);
    const uint64_t start = Opl2Card::sampleAtOrAfter(3000);
    const Nanos due = Opl2Card::sampleTime(start + 256 * 4);
    EXPECT_EQ(bus.in(0x388, due - 1) & 0xe0, 0x00);
    EXPECT_EQ(bus.in(0x388, due) & 0xe0, 0xc0);
    card.advanceTo(60'000'000'000ull);  // a minute: skipped, not rendered
    EXPECT_EQ(card.samplePosition(), Opl2Card::sampleAtOrAfter(60'000'000'000ull));
  }
}

TEST(Opl2Card, ObserverSeesEachRegisterWriteWithItsDataTime) {
  Rig r;
  std::vector<std::tuple<Nanos, uint8_t, uint8_t>> seen;
  r.card.setWriteObserver([&](Nanos t, uint8_t reg, uint8_t v) { seen.emplace_back(t, reg, v); });
  r.write(1000, 0x20, 0x01, 4000);
  r.bus.out(0x388, 0xa0, 9000);  // an address alone is no write
  r.write(20000, 0xb0, 0x2a, 3300);
  r.bus.out(0x389, 0x2b, 50000);  // data again: the register selected last
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_tuple(Nanos(5000), uint8_t(0x20), uint8_t(0x01)));
  EXPECT_EQ(seen[1], std::make_tuple(Nanos(23300), uint8_t(0xb0), uint8_t(0x2a)));
  EXPECT_EQ(seen[2], std::make_tuple(Nanos(50000), uint8_t(0xb0), uint8_t(0x2b)));
}

}  // namespace
